// The base library's text helpers: paths, tokenizer, strict number reading, replacement, COM
// error texts.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "console/requestinterfaces.h"
#include "morlib/comerror.h"
#include "morlib/spath.h"
#include "morlib/sstringhelper.h"
#include "morlib/sstrtok.h"

using namespace MorLib400;

namespace {

// The drive is the text up to a colon. The directory runs to the last separator of either kind and
// keeps it. The extension starts at the last dot of the name.
TEST(SplitPath, EitherSlashEndsTheDirectory) {
    struct Row {
        const char16_t* path;
        const char16_t *drive, *dir, *name, *ext;
    };
    // In "/a\\b/c.d.e" both slash kinds end the directory and only the last dot starts the
    // extension, so the name is "c.d".
    const Row rows[] = {
        {u"/adm/cal", u"", u"/adm/", u"cal", u""},
        {u"/adm/", u"", u"/adm/", u"", u""},
        {u"C:\\web\\page.tzq", u"C:", u"\\web\\", u"page", u".tzq"},
        {u"/a\\b/c.d.e", u"", u"/a\\b/", u"c.d", u".e"},
        {u"file.txt", u"", u"", u"file", u".txt"},
        {u"", u"", u"", u"", u""},
    };
    for (const Row& row : rows) {
        SWCharString drive, dir, name, ext;
        SplitPath(SWCharString(row.path), &drive, &dir, &name, &ext, u'\\');
        EXPECT_EQ(drive, SWCharString(row.drive)) << SWCharString(row.path).ToUtf8();
        EXPECT_EQ(dir, SWCharString(row.dir)) << SWCharString(row.path).ToUtf8();
        EXPECT_EQ(name, SWCharString(row.name)) << SWCharString(row.path).ToUtf8();
        EXPECT_EQ(ext, SWCharString(row.ext)) << SWCharString(row.path).ToUtf8();
    }
    // No length limit: a directory far beyond 260 characters comes out whole.
    const std::u16string longDir = u"/" + std::u16string(1000, u'x') + u"/";
    SWCharString dir;
    // Null outputs are skipped, so only the directory is asked for here.
    SplitPath(SWCharString(longDir + u"page"), nullptr, &dir, nullptr, nullptr);
    EXPECT_EQ(dir.str(), longDir);
}

TEST(SplitPath, SlashHelpers) {
    SWCharString path(u"a\\b/c\\");
    UnifyAllSlashes(path, u'/');
    EXPECT_EQ(path, SWCharString(u"a/b/c/"));
    // A slash is added only when the text does not already end in either kind. An empty directory
    // stays empty.
    for (auto [in, out] : std::vector<std::pair<const char16_t*, const char16_t*>>{
             {u"dir", u"dir/"}, {u"dir/", u"dir/"}, {u"dir\\", u"dir\\"}, {u"", u""}}) {
        SWCharString d(in);
        AppendSlashToDir(d);
        EXPECT_EQ(d, SWCharString(out));
    }
}

// Calls LeftStr the given number of times. Each call takes the piece up to the next separator, so
// calls past the end show what an exhausted tokenizer gives.
std::vector<std::u16string> Tokens(const char16_t* text, const char16_t* separators, int calls) {
    SStrTok tok{SWCharString(text), SWCharString(separators)};
    std::vector<std::u16string> out;
    for (int i = 0; i < calls; ++i) out.push_back(tok.LeftStr().str());
    return out;
}

TEST(SStrTok, EmptyPiecesBetweenAndAfterSeparators) {
    using V = std::vector<std::u16string>;
    EXPECT_EQ(Tokens(u"1+2+3", u"+", 5), (V{u"1", u"2", u"3", u"", u""}));
    // Two separators in a row give an empty piece between them. Once the text is used up, further
    // calls give empty pieces.
    EXPECT_EQ(Tokens(u"1++3", u"+", 4), (V{u"1", u"", u"3", u""}));
    EXPECT_EQ(Tokens(u"+1", u"+", 3), (V{u"", u"1", u""}));
    EXPECT_EQ(Tokens(u"1+", u"+", 3), (V{u"1", u"", u""}));
    // Every character of the separator text separates on its own.
    EXPECT_EQ(Tokens(u"a;b,c", u";,", 4), (V{u"a", u"b", u"c", u""}));
    EXPECT_EQ(Tokens(u"", u"+", 2), (V{u"", u""}));
}

// FromString accepts only a whole text: an optional sign, then digits of the radix. Nothing before
// or after is allowed, and the number must fit the target type.
TEST(SWCharStringConv, StrictWholeTextInRange) {
    struct Row {
        const char16_t* text;
        int radix;
        bool ok;
        long value;
    };
    // The limit rows assume a 64-bit long, so the row ending in 808 is one past LONG_MAX and is
    // refused.
    const Row rows[] = {
        {u"42", 10, true, 42},          {u"-17", 10, true, -17},         {u"+5", 10, true, 5},
        {u"0", 10, true, 0},            {u"", 10, false, 0},             {u"-", 10, false, 0},
        {u" 1", 10, false, 0},          {u"1 ", 10, false, 0},           {u"12abc", 10, false, 0},
        {u"1.5", 10, false, 0},         {u"ff", 16, true, 255},          {u"FF", 16, true, 255},
        {u"9223372036854775807", 10, true, LONG_MAX},
        {u"-9223372036854775808", 10, true, LONG_MIN},
        {u"9223372036854775808", 10, false, 0},
        {u"99999999999999999999", 10, false, 0},
    };
    for (const Row& row : rows) {
        // The sentinel 77 shows whether a failed read left the value untouched.
        long value = 77;
        EXPECT_EQ(SWCharStringConv::FromString(SWCharString(row.text), value, row.radix), row.ok)
            << SWCharString(row.text).ToUtf8();
        EXPECT_EQ(value, row.ok ? row.value : 77) << SWCharString(row.text).ToUtf8();  // untouched on failure
    }
    // The int overload checks the range of int, not of long.
    int small = 1;
    EXPECT_TRUE(SWCharStringConv::FromString(SWCharString(u"-2147483648"), small));
    EXPECT_EQ(small, INT_MIN);
    EXPECT_FALSE(SWCharStringConv::FromString(SWCharString(u"2147483648"), small));
    EXPECT_EQ(small, INT_MIN);
    EXPECT_EQ(SWCharStringConv::ToString(-305L), SWCharString(u"-305"));
}

TEST(SStringHelper, ReplacesEveryOccurrenceInOnePass) {
    struct Row {
        const char16_t *text, *find, *with, *out;
        int count;
    };
    const Row rows[] = {
        {u"%QO_NAME% and %QO_NAME%", u"%QO_NAME%", u"Cal", u"Cal and Cal", 2},
        {u"aaa", u"a", u"aa", u"aaaaaa", 3},  // the replacement is not searched again
        {u"abc", u"x", u"y", u"abc", 0},
        {u"abc", u"", u"y", u"abc", 0},
        {u"%ID%", u"%ID%", u"", u"", 1},
    };
    for (const Row& row : rows) {
        SWCharString text(row.text);
        // The return value is the number of replacements. An empty search text replaces nothing
        // and returns 0.
        EXPECT_EQ(SStringHelper::replaceSubString(text, SWCharString(row.find), SWCharString(row.with)), row.count);
        EXPECT_EQ(text, SWCharString(row.out));
    }
}

// Known codes map to fixed texts and the repository's codes come from its table. Any other code
// becomes "Error 0x" followed by eight uppercase hex digits.
TEST(GetCOMError, TextPerCodeElseTheNumber) {
    EXPECT_EQ(GetCOMError(E_FAIL), SWCharString(u"Unspecified error."));
    EXPECT_EQ(GetCOMError(E_INVALIDARG), SWCharString(u"The parameter is incorrect."));
    EXPECT_EQ(GetCOMError((HRESULT)0x80042A32), SWCharString(u"A value is not valid."));
    EXPECT_EQ(GetCOMError(CONSOLE_E_NOTPRESENT), SWCharString(u"The request holds no such value."));
    EXPECT_FALSE(GetCOMError((HRESULT)0x80041E01).empty());  // the repository's, from its table
    EXPECT_NE(GetCOMError((HRESULT)0x80041E01).str().find(u"denied"), std::u16string::npos);
    EXPECT_EQ(GetCOMError((HRESULT)0x8ABC0001), SWCharString(u"Error 0x8ABC0001"));
}

}  // namespace
