// No value reaches the SQL text: queries of one shape with random literals translate to the
// same SQL and match exactly the objects holding the value. Also the two value helpers the
// pages prepare literals with.
#include <gtest/gtest.h>

#include <random>

#include "morlib/querystring.h"
#include "querylang_fixture.h"

namespace {

using MorLib400::SInfoQueryString;
using MorLib400::SQueryString;
using MorLib400::SWCharString;
using querytest::CommittedObject;

// ValidateAStringValue doubles each quote and leaves %, _ and the backslash alone, while
// WrapWildCardCharsFromString puts a backslash before %, _ and the backslash and leaves quotes
// alone. Neither helper makes a character the other one rewrites, so both orders give the same
// text: "it's" becomes "it''s" in either order, and "a_b" becomes "a\_b".
TEST(QueryStringValues, QuotesAreDoubledAndWildcardsEscapedInEitherOrder) {
    const std::u16string raw = u"it's 100% a_b\\c ''";
    SWCharString validated(raw);
    EXPECT_TRUE(SInfoQueryString::ValidateAStringValue(validated));
    EXPECT_EQ(validated.str(), u"it''s 100% a_b\\c ''''");
    SWCharString wrapped(raw);
    SQueryString::WrapWildCardCharsFromString(wrapped);
    EXPECT_EQ(wrapped.str(), u"it's 100\\% a\\_b\\\\c ''");

    SWCharString wrapFirst(raw), validateFirst(raw);
    SQueryString::WrapWildCardCharsFromString(wrapFirst);
    SInfoQueryString::ValidateAStringValue(wrapFirst);
    SInfoQueryString::ValidateAStringValue(validateFirst);
    SQueryString::WrapWildCardCharsFromString(validateFirst);
    EXPECT_EQ(wrapFirst.str(), validateFirst.str());

    // The length 3 is given so that the string keeps the NUL and "b" instead of ending at the NUL;
    // ValidateAStringValue must refuse such a value.
    SWCharString withNul(std::u16string(u"a\0b", 3));
    EXPECT_FALSE(SInfoQueryString::ValidateAStringValue(withNul));
}

// Random texts made of what breaks naive query building: quotes, comment and statement marks,
// wildcards, escapes, blanks, letters of both cases, and characters beyond ASCII.
std::u16string RandomText(std::mt19937& random, size_t maxLength) {
    static const std::u16string pieces[] = {u"'", u"''", u"\"", u"--", u";", u"%", u"_", u"\\", u" ", u"a", u"A",
                                            u"z", u"7", u"é", u"É", u"漢", u"😀", u"\u00a0", u"/*", u")"};
    std::uniform_int_distribution<size_t> length(0, maxLength), piece(0, std::size(pieces) - 1);
    std::u16string text;
    // The drawn length may be 0, so an empty text can come out too.
    for (size_t n = length(random); n > 0; --n) text += pieces[piece(random)];
    return text;
}

// Only A–Z are folded, so "É" and "é" stay different. The bytes of multi-byte UTF-8 sequences are
// all 0x80 or above and never change.
std::string AsciiFolded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

class RandomLiterals : public querytest::QueryStoreTest {};

TEST_F(RandomLiterals, TranslateToOneTextAndMatchExactlyTheirObjects) {
    // A fixed seed gives the same values on every run, so a failure can be reproduced.
    std::mt19937 random(20260214);
    std::vector<std::u16string> values;
    // Forty short values, then one of up to 3000 pieces, a copy of values[3] so that one literal
    // matches two objects, and the empty value.
    for (int i = 0; i < 40; ++i) values.push_back(RandomText(random, 12));
    values.push_back(RandomText(random, 3000));
    values.push_back(values[3]);  // two objects share a value
    values.push_back(u"");
    std::vector<CommittedObject> objects;
    for (size_t i = 0; i < values.size(); ++i)
        objects.push_back({LONG(200 + i), 101, u"KorvaneEnterprise.Report", values[i], {{u"QO_TAG", CComVariant(values[i].c_str())}}});
    PutAll(objects);

    // For LIKE the wildcards are escaped first, so a % or _ in the value matches only itself; the
    // first test shows the order does not change the text.
    auto quoted = [](std::u16string value, bool like) {
        SWCharString prepared(std::move(value));
        if (like) SQueryString::WrapWildCardCharsFromString(prepared);
        SInfoQueryString::ValidateAStringValue(prepared);
        return prepared.str();
    };
    const struct {
        const char16_t* before;
        const char16_t* after;
        bool like;
        bool alsoX;  // the list holds 'x' too
    } shapes[] = {
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_NAME = '", u"'", false, false},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_TAG = '", u"' ORDER BY QO_TAG", false, false},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 101 AND QO_NAME LIKE '%", u"%'", true, false},
        {u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_TAG IN ('", u"', 'x')", false, true},
    };
    for (const auto& shape : shapes) {
        std::string sql;
        for (const std::u16string& value : values) {
            // The first value's translation fixes the SQL text, and every later value of the same
            // shape must give exactly that text. A literal that leaked into the SQL would make the
            // texts differ.
            const std::u16string query = shape.before + quoted(value, shape.like) + shape.after;
            // Only the first 300 units go into the trace, so the 3000-piece value does not flood
            // the failure message.
            SCOPED_TRACE(MorLib400::Utf16ToUtf8(query.substr(0, 300)));
            repository::QueryTranslation translation;
            ASSERT_EQ(repository::TranslateQuery(query, translation), S_OK);
            if (sql.empty()) sql = translation.selectSql;
            EXPECT_EQ(translation.selectSql, sql);

            std::vector<LONG> expected;
            // LIKE '%value%' is expected to match any object whose value holds this one, folding
            // only ASCII letters. An empty value is found at position 0 of every text, so it
            // matches all the objects.
            const std::string wanted = AsciiFolded(MorLib400::Utf16ToUtf8(value));
            for (size_t i = 0; i < values.size(); ++i) {
                const std::string held = MorLib400::Utf16ToUtf8(values[i]);
                const bool match = shape.like ? AsciiFolded(held).find(wanted) != std::string::npos
                                              : values[i] == value || (shape.alsoX && values[i] == u"x");
                // The loop runs in index order, so the expected IDs are ascending, and the copy of
                // values[3] adds both of its IDs.
                if (match) expected.push_back(LONG(200 + i));
            }
            EXPECT_EQ(Ids(query), expected);
        }
    }
}

}  // namespace
