// The registry stand-in and the registrar that runs registration scripts against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <unistd.h>

#include "atl/registrar.h"
#include "morlib/swcharstring.h"
#include "win32/registry.h"

using Lines = std::vector<std::string>;

namespace {

// Each test starts from an empty tree with no refused path, and the refusal is lifted again
// afterwards, so a test that denies writes and then fails early does not leave later tests unable
// to write.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clear empties every root, so Dump results in each test hold only what that test wrote.
        Registry::Clear();
        // An empty path lifts any denied prefix; DeniedWritesFailAtAndBelowThePath shows writes
        // succeeding again after this call.
        Registry::DenyWritesUnder("");
    }
    void TearDown() override { Registry::DenyWritesUnder(""); }

    // Creates or opens the path below parent and records a non-fatal failure if that fails. The
    // default asks for full access, and the caller must close the returned key.
    static HKEY Create(HKEY parent, const std::u16string& path, REGSAM sam = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, sam, nullptr, &key, nullptr), ERROR_SUCCESS);
        return key;
    }
    static LONG SetString(HKEY key, const char16_t* name, const std::u16string& text) {
        // The byte count includes the terminating 0, so u"hello" is (5 + 1) * 2 = 12 bytes, which
        // QueryFollowsTheBufferRules expects back. A null name writes the key's default value.
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              DWORD((text.size() + 1) * sizeof(char16_t)));
    }
    static LONG SetDword(HKEY key, const char16_t* name, DWORD value) {
        // A REG_DWORD is always passed as exactly 4 bytes. The status is returned so tests can
        // check denials and stale handles.
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    }
    static std::string TempPath(const char* name) {
        // The process id in the name keeps test processes running side by side from sharing a
        // file; callers remove the file themselves.
        return (std::filesystem::temp_directory_path() /
                (std::string("caltests_") + std::to_string(::getpid()) + "_" + name))
            .string();
    }
};

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirFirstCase) {
    // The first spelling, "Software\\Korvane", is the case Dump must show later, even though every
    // later access uses other cases.
    HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Korvane");
    DWORD disposition = 0;
    HKEY again = nullptr;
    // Different case plus a trailing backslash must still find the same key, which the disposition
    // confirms as REG_OPENED_EXISTING_KEY rather than a new key.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\korvane\\", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(SetString(key, u"Name", u"first"), ERROR_SUCCESS);
    // "NAME" through the second handle overwrites the value stored as "Name"; the stored name
    // keeps its first case, as the Dump line "[Name] = \"second\"" shows.
    EXPECT_EQ(SetString(again, u"NAME", u"second"), ERROR_SUCCESS);
    // A null name targets the default value, which Dump prints without brackets and before the
    // named values.
    EXPECT_EQ(SetString(again, nullptr, u"default"), ERROR_SUCCESS);

    std::u16string text;
    EXPECT_TRUE(Registry::GetString(HKEY_CURRENT_USER, u"software\\KORVANE", u"name", text));
    EXPECT_EQ(text, u"second");
    EXPECT_TRUE(Registry::GetString(HKEY_CURRENT_USER, u"software\\KORVANE", u"", text));
    EXPECT_EQ(text, u"default");
    // Dump lists every key, including the intermediate Software that was never written to,
    // followed by its values.
    EXPECT_EQ(Registry::Dump(HKEY_CURRENT_USER),
              (Lines{"HKEY_CURRENT_USER\\Software", "HKEY_CURRENT_USER\\Software\\Korvane",
                     "HKEY_CURRENT_USER\\Software\\Korvane = \"default\"",
                     "HKEY_CURRENT_USER\\Software\\Korvane [Name] = \"second\""}));
    // The roots are separate trees.
    EXPECT_FALSE(Registry::KeyExists(HKEY_LOCAL_MACHINE, u"Software"));
    // Each create returned its own handle, so both are closed.
    RegCloseKey(key);
    RegCloseKey(again);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreNotFound) {
    HKEY key = Create(HKEY_CLASSES_ROOT, u"A");
    // The output is seeded with a non-null value to prove that a failed open writes nullptr back.
    HKEY out = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"A\\B", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(out, nullptr);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"x", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The default value is a value like any other: querying it before it is written is not found,
    // not an empty string.
    EXPECT_EQ(RegQueryValueExW(key, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND)
        << "a key has no default value until one is written";
    EXPECT_EQ(RegDeleteValueW(key, u"x"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"Nope"), ERROR_FILE_NOT_FOUND);
    // Deleting a missing key is not found for both the single-key and the tree delete.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"Nope"), ERROR_FILE_NOT_FOUND);
    // A failed GetString must leave its output untouched, so the seeded text is checked
    // afterwards.
    std::u16string text = u"unchanged";
    EXPECT_FALSE(Registry::GetString(HKEY_CLASSES_ROOT, u"A", u"x", text));
    EXPECT_EQ(text, u"unchanged");
    RegCloseKey(key);
}

TEST_F(RegistryTest, QueryFollowsTheBufferRules) {
    HKEY key = Create(HKEY_CLASSES_ROOT, u"A");
    ASSERT_EQ(SetString(key, u"s", u"hello"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"d", 0xFFFFFFFEu), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // With no data buffer the call reports only type and needed size: 12 bytes for "hello" with
    // its 0.
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 12u) << "five characters and the terminating 0";

    char16_t buffer[8] = {};
    // 6 bytes hold only three characters, so the call fails with ERROR_MORE_DATA and still writes
    // the needed 12 into size.
    size = 6;
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 12u);
    // sizeof buffer is 8 * 2 = 16 bytes, enough for the 12 needed; size comes back as the 12
    // actually copied.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(key, u"s", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(std::u16string(buffer), u"hello");

    DWORD number = 0;
    size = sizeof number;
    // "D" finds the value written as "d", because value names match case-insensitively.
    EXPECT_EQ(RegQueryValueExW(key, u"D", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, 0xFFFFFFFEu);
    std::u16string text;
    // GetString only accepts string-typed values, so the DWORD is refused.
    EXPECT_FALSE(Registry::GetString(HKEY_CLASSES_ROOT, u"A", u"d", text)) << "a number is not a string";

    // Text without its terminating 0 is stored the same; unsupported types are refused.
    std::u16string bare = u"abc";
    // 6 bytes are exactly three char16_t without a terminator; the read-back still gives "abc",
    // and REG_EXPAND_SZ counts as a string for GetString.
    EXPECT_EQ(RegSetValueExW(key, u"bare", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(bare.data()), 6),
              ERROR_SUCCESS);
    EXPECT_TRUE(Registry::GetString(HKEY_CLASSES_ROOT, u"A", u"bare", text));
    EXPECT_EQ(text, u"abc");
    // Type 3 is outside the types the store keeps and is refused outright.
    EXPECT_EQ(RegSetValueExW(key, u"bin", 0, 3 /* binary */, reinterpret_cast<const BYTE*>("x"), 1),
              ERROR_INVALID_PARAMETER);
    // A REG_DWORD needs 4 bytes; 1 byte is refused rather than padded.
    EXPECT_EQ(RegSetValueExW(key, u"short", 0, REG_DWORD, reinterpret_cast<const BYTE*>("x"), 1),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

// A path's parts are checked whole before any is looked for; opening and GetString agree.
TEST_F(RegistryTest, PathsAreOpenedAndReadAlike) {
    // The target key A\B gets the default value "b", which every case that opens must read back.
    HKEY made = Create(HKEY_CLASSES_ROOT, u"A\\B");
    ASSERT_EQ(SetString(made, nullptr, u"b"), ERROR_SUCCESS);
    RegCloseKey(made);
    // Each path carries the open result it must produce; GetString must succeed exactly when the
    // open does. A single trailing backslash is accepted, but leading, doubled or lone backslashes
    // are invalid. "X\\\\Y" is invalid even though X does not exist, so the syntax error wins over
    // not found.
    const struct {
        const char16_t* path;
        LONG opened;
    } cases[] = {
        {u"A\\B", ERROR_SUCCESS},       {u"a\\b\\", ERROR_SUCCESS},           {u"A\\X", ERROR_FILE_NOT_FOUND},
        {u"\\A\\B", ERROR_INVALID_PARAMETER}, {u"A\\\\B", ERROR_INVALID_PARAMETER}, {u"A\\B\\\\", ERROR_INVALID_PARAMETER},
        {u"\\", ERROR_INVALID_PARAMETER},     {u"X\\\\Y", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, c.path, 0, KEY_QUERY_VALUE, &key), c.opened)
            << MorLib400::Utf16ToUtf8(c.path);
        // Only a successful open hands back a key to close.
        if (key) RegCloseKey(key);
        std::u16string text;
        // GetString with an empty value name reads the default value, so on success the text must
        // be "b".
        EXPECT_EQ(Registry::GetString(HKEY_CLASSES_ROOT, c.path, u"", text), c.opened == ERROR_SUCCESS)
            << MorLib400::Utf16ToUtf8(c.path);
        if (c.opened == ERROR_SUCCESS) {
            EXPECT_EQ(text, u"b");
        }
    }
}

TEST_F(RegistryTest, DeleteKeyRefusesSubkeysAndDeleteTreeTakesAll) {
    HKEY key = Create(HKEY_CLASSES_ROOT, u"A\\B\\C");
    RegCloseKey(key);
    key = Create(HKEY_CLASSES_ROOT, u"A");
    ASSERT_EQ(SetString(key, u"v", u"1"), ERROR_SUCCESS);

    // A key that still has a subkey is refused by the single-key delete with ERROR_ACCESS_DENIED,
    // and nothing is removed.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"A\\B"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"A\\B\\C"), ERROR_SUCCESS);
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"A\\B\\C"));
    // Once C is gone, B is a leaf, and a lower-case path deletes it.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"a\\b"), ERROR_SUCCESS);

    // The subtree is rebuilt so the null-subkey tree delete has something below A to remove.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"A\\B\\C"));
    // Without a subkey name: everything below the key goes, the key itself stays.
    EXPECT_EQ(RegDeleteTreeW(key, nullptr), ERROR_SUCCESS);
    // The value v on A is gone too: only the key line for A is left.
    EXPECT_EQ(Registry::Dump(HKEY_CLASSES_ROOT), (Lines{"HKEY_CLASSES_ROOT\\A"}));

    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"A\\B\\C"));
    // With a subkey name the named key itself goes as well, so the root ends empty.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"A"), ERROR_SUCCESS);
    EXPECT_TRUE(Registry::Dump(HKEY_CLASSES_ROOT).empty());
    // This handle now refers to a deleted key; closing it is still allowed, as the next test
    // checks.
    RegCloseKey(key);
}

TEST_F(RegistryTest, HandlesToDeletedOrClosedKeysFailSafely) {
    HKEY parent = Create(HKEY_CLASSES_ROOT, u"A");
    // The child is opened relative to the parent handle, so both handles point into the subtree
    // deleted next.
    HKEY child = Create(parent, u"B\\C");
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"A"), ERROR_SUCCESS);

    DWORD size = 0;
    // A handle to a deleted key reports ERROR_BADKEY, unlike a closed handle, which reports
    // ERROR_INVALID_HANDLE below.
    EXPECT_EQ(SetString(child, u"v", u"x"), ERROR_BADKEY);
    EXPECT_EQ(RegQueryValueExW(parent, u"v", nullptr, nullptr, nullptr, &size), ERROR_BADKEY);
    HKEY sub = nullptr;
    // Creating through a stale parent must fail, or it would bring back a detached branch; the
    // next check confirms A stays absent.
    EXPECT_EQ(RegCreateKeyExW(parent, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_BADKEY);
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"A")) << "a stale handle must not bring the key back";
    // Closing a stale handle still succeeds and releases it.
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);

    // A second close finds no such handle, and any use of it afterwards is ERROR_INVALID_HANDLE.
    EXPECT_EQ(RegCloseKey(parent), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetString(parent, u"v", u"x"), ERROR_INVALID_HANDLE);

    // Clearing the tree invalidates open keys the same way.
    HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software");
    // Clear detaches every key, so the open Software handle turns stale just as after a delete.
    Registry::Clear();
    EXPECT_EQ(SetString(key, u"v", u"x"), ERROR_BADKEY);
    RegCloseKey(key);
}

TEST_F(RegistryTest, HandleRightsLimitWhatItMayDo) {
    // Software is given a subkey so the enumeration through the read handle has an item at index
    // 0.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Software\\Sub"));
    HKEY read = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &read), ERROR_SUCCESS);
    // A KEY_READ handle may not set values or create subkeys.
    EXPECT_EQ(SetString(read, u"v", u"x"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(read, u"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    char16_t name[16];
    DWORD cch = 16;
    // Enumerating subkeys counts as reading and is allowed.
    EXPECT_EQ(RegEnumKeyExW(read, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);

    HKEY write = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_WRITE, &write), ERROR_SUCCESS);
    EXPECT_EQ(SetString(write, u"v", u"x"), ERROR_SUCCESS);
    DWORD size = 0;
    // The rights cut both ways: a KEY_WRITE handle may write but may not query.
    EXPECT_EQ(RegQueryValueExW(write, u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    RegCloseKey(read);
    RegCloseKey(write);
}

TEST_F(RegistryTest, EnumerationFollowsStoredOrder) {
    HKEY key = Create(HKEY_CLASSES_ROOT, u"E");
    // The subkeys are created in non-alphabetical order to show that enumeration keeps creation
    // order rather than sorting.
    for (const char16_t* name : {u"zeta", u"Alpha", u"mid"}) RegCloseKey(Create(key, name));
    ASSERT_EQ(SetString(key, u"second", u"2"), ERROR_SUCCESS);
    // The default value is written between the two named ones, and it is enumerated in that same
    // place.
    ASSERT_EQ(SetString(key, nullptr, u"default"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"Third", 3), ERROR_SUCCESS);

    std::vector<std::u16string> keys;
    char16_t name[32];
    DWORD index = 0;
    LONG err;
    for (;; ++index) {
        DWORD cch = 32;
        // cch goes in as the buffer size in characters and comes back as the name length without
        // its 0, which the next check compares.
        err = RegEnumKeyExW(key, index, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (err != ERROR_SUCCESS) break;
        EXPECT_EQ(cch, std::u16string(name).size());
        keys.emplace_back(name);
    }
    // The loop ends at the first index past the last subkey, which reports ERROR_NO_MORE_ITEMS
    // rather than some other error.
    EXPECT_EQ(err, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));
    DWORD small = 4;  // "zeta" needs 5 with its 0
    // A 4-character buffer cannot hold "zeta" plus its 0, so index 0 fails with ERROR_MORE_DATA.
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &small, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    std::vector<std::u16string> values;
    for (index = 0;; ++index) {
        DWORD cch = 32, type = 0, size = 0;
        // Data is null, so only the name, type and size are filled.
        err = RegEnumValueW(key, index, name, &cch, nullptr, &type, nullptr, &size);
        if (err != ERROR_SUCCESS) break;
        values.emplace_back(name);
    }
    EXPECT_EQ(err, ERROR_NO_MORE_ITEMS);
    // The default value is enumerated under an empty name.
    EXPECT_EQ(values, (std::vector<std::u16string>{u"second", u"", u"Third"}));

    DWORD subKeys = 0, maxSubKey = 0, count = 0, maxName = 0, maxData = 0;
    EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &count, &maxName,
                               &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    // Lengths are in characters without the 0: the longest subkey is "Alpha", 5.
    EXPECT_EQ(maxSubKey, 5u);
    EXPECT_EQ(count, 3u);
    // The longest value name is "second", 6.
    EXPECT_EQ(maxName, 6u);
    // maxData is in bytes: "default" is (7 + 1) * 2 = 16, more than "2" at 4 bytes or the DWORD at
    // 4.
    EXPECT_EQ(maxData, 16u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DumpIsSortedAndEscaped) {
    HKEY key = Create(HKEY_CLASSES_ROOT, u"beta");
    ASSERT_EQ(SetString(key, u"Zed", u"say \"hi\" C:\\dir"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"count", 42), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, nullptr, u"Gr\u00FC\u00DFe \u65E5"), ERROR_SUCCESS);
    RegCloseKey(key);
    // Keys are created out of order and with mixed case so the expected Dump shows the sorting
    // rule.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"Alpha\\x"));
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"alpha.more"));
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"Alpha\\W"));
    // Siblings sort by name case-insensitively and each key's children follow it directly, so
    // Alpha\W and Alpha\x come before alpha.more. Values follow their key, with the default first,
    // then count before Zed regardless of case. Quotes and backslashes are escaped with a
    // backslash, non-ASCII text is written as UTF-8, and DWORDs appear in decimal.
    EXPECT_EQ(Registry::Dump(HKEY_CLASSES_ROOT),
              (Lines{"HKEY_CLASSES_ROOT\\Alpha", "HKEY_CLASSES_ROOT\\Alpha\\W", "HKEY_CLASSES_ROOT\\Alpha\\x",
                     "HKEY_CLASSES_ROOT\\alpha.more", "HKEY_CLASSES_ROOT\\beta",
                     "HKEY_CLASSES_ROOT\\beta = \"Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\"",
                     "HKEY_CLASSES_ROOT\\beta [count] = 42",
                     "HKEY_CLASSES_ROOT\\beta [Zed] = \"say \\\"hi\\\" C:\\\\dir\""}));
    // A root with nothing in it dumps as an empty list.
    EXPECT_TRUE(Registry::Dump(HKEY_LOCAL_MACHINE).empty());
}

TEST_F(RegistryTest, SaveAndLoadRoundTripAnyText) {
    // The default value mixes newlines, tabs, quotes, backslashes, brackets, an equals sign, a %
    // sequence, a non-BMP character and a control character, all of which the file format must
    // carry unchanged.
    const std::u16string nasty = u"line1\nline2\r\n\t\"quoted\" back\\slash ] [x] = \u00E9\U0001F600 %MODULE% \x01";
    // An unpaired surrogate has no UTF-8 form, yet it must still survive the save and load
    // exactly.
    std::u16string loneSurrogate = u"a";
    loneSurrogate += char16_t(0xD800);
    loneSurrogate += u"b";

    // The key name itself contains quotes and a bracket, so names are escaped as well as data.
    HKEY key = Create(HKEY_CLASSES_ROOT, u"First Key\\with \"quotes\" and ] brackets");
    ASSERT_EQ(SetString(key, nullptr, nasty), ERROR_SUCCESS);
    // The value name contains a newline.
    ASSERT_EQ(SetString(key, u"name with\nnewline", loneSurrogate), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"max", 0xFFFFFFFFu), ERROR_SUCCESS);
    std::u16string expand = u"%PATH%";
    // The REG_EXPAND_SZ type has to survive the file; the reloaded query checks it.
    ASSERT_EQ(RegSetValueExW(key, u"exp", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand.c_str()),
                             DWORD((expand.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"zz"));
    // aa is created after zz; Dump sorts them, so the stored order is checked separately at the
    // end.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"aa"));  // stored after zz
    // A key with no values must also be written and reloaded.
    key = Create(HKEY_LOCAL_MACHINE, u"Empty");
    RegCloseKey(key);
    // A value set directly on a root handle must round-trip too.
    ASSERT_EQ(SetString(HKEY_CURRENT_USER, u"rootValue", u"r"), ERROR_SUCCESS);

    // The snapshot covers all three roots, one Dump each.
    Lines before[3] = {Registry::Dump(HKEY_CLASSES_ROOT), Registry::Dump(HKEY_CURRENT_USER),
                       Registry::Dump(HKEY_LOCAL_MACHINE)};
    std::string path = TempPath("roundtrip.reg");
    ASSERT_TRUE(Registry::SaveToFile(path));
    // The tree is cleared before loading, so the comparisons prove that the load rebuilt it.
    Registry::Clear();
    ASSERT_TRUE(Registry::LoadFromFile(path));
    std::remove(path.c_str());

    EXPECT_EQ(Registry::Dump(HKEY_CLASSES_ROOT), before[0]);
    EXPECT_EQ(Registry::Dump(HKEY_CURRENT_USER), before[1]);
    EXPECT_EQ(Registry::Dump(HKEY_LOCAL_MACHINE), before[2]);
    std::u16string text;
    EXPECT_TRUE(Registry::GetString(HKEY_CLASSES_ROOT, u"First Key\\with \"quotes\" and ] brackets", u"", text));
    EXPECT_EQ(text, nasty);
    // The upper-case name still finds the value, so name matching is case-insensitive after a
    // reload too.
    EXPECT_TRUE(Registry::GetString(HKEY_CLASSES_ROOT, u"First Key\\with \"quotes\" and ] brackets",
                                    u"NAME WITH\nNEWLINE", text));
    EXPECT_EQ(text, loneSurrogate);
    HKEY loaded = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"First Key\\with \"quotes\" and ] brackets", 0, KEY_READ, &loaded),
              ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(loaded, u"exp", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    RegCloseKey(loaded);
    char16_t name[8];
    DWORD cch = 8;
    // The root's subkeys in stored order are "First Key", zz and aa, so index 1 must be zz; the
    // 8-character buffer is enough for it.
    ASSERT_EQ(RegEnumKeyExW(HKEY_CLASSES_ROOT, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"zz") << "stored order survives a reload";
}

TEST_F(RegistryTest, LoadFailuresKeepTheTree) {
    // Kept is the content every failed load must leave untouched.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"Kept"));
    const Lines kept{"HKEY_CLASSES_ROOT\\Kept"};

    std::string path = TempPath("broken.reg");
    // Each file is broken in a different way: no header line, a value before any key, an unknown
    // root, an unterminated string, a dword one past 32 bits (4294967296), and an unknown escape
    // \q.
    for (const char* content : {"not a registry file\n", "calendar-registry 1\nvalue \"x\" sz \"no key yet\"\n",
                                "calendar-registry 1\nkey \"HKEY_NOWHERE\" \"A\"\n",
                                "calendar-registry 1\nkey \"HKEY_CLASSES_ROOT\" \"A\"\nvalue \"x\" sz \"open\n",
                                "calendar-registry 1\nkey \"HKEY_CLASSES_ROOT\" \"A\"\nvalue \"x\" dword 4294967296\n",
                                "calendar-registry 1\nkey \"HKEY_CLASSES_ROOT\" \"A\"\nvalue \"x\" sz \"\\q\"\n"}) {
        // The temporary stream is flushed and closed at the end of the statement, before the load
        // reads the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        EXPECT_FALSE(Registry::LoadFromFile(path)) << content;
        EXPECT_EQ(Registry::Dump(HKEY_CLASSES_ROOT), kept) << content;
    }
    // A directory cannot be loaded and is reported as a failure, not as a missing file.
    EXPECT_FALSE(Registry::LoadFromFile(std::filesystem::temp_directory_path().string())) << "a directory";
    // Saving into a directory that does not exist fails.
    EXPECT_FALSE(Registry::SaveToFile(TempPath("no_such_dir/x.reg")));
    std::remove(path.c_str());

    // A missing file is an empty registry.
    EXPECT_TRUE(Registry::LoadFromFile(TempPath("missing.reg")));
    EXPECT_TRUE(Registry::Dump(HKEY_CLASSES_ROOT).empty());
}

// Keys go 512 levels deep at most: a deeper key in a file makes the file malformed, and a caller
// cannot make one, so saving and dumping never walk deeper than that.
TEST_F(RegistryTest, KeysDeeperThanTheBoundAreRefused) {
    std::u16string path512;
    // One "k" followed by 511 "\\k" parts gives exactly 512 levels.
    for (int i = 0; i < 512; ++i) path512 += i ? u"\\k" : u"k";
    HKEY deepest = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path512.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deepest,
                              nullptr),
              ERROR_SUCCESS);
    HKEY tooDeep = nullptr;
    // A 513th level is refused with ERROR_INVALID_PARAMETER, and the output stays nullptr.
    EXPECT_EQ(RegCreateKeyExW(deepest, u"one", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &tooDeep, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(tooDeep, nullptr);
    RegCloseKey(deepest);
    // 512 keys with no values give 512 Dump lines.
    EXPECT_EQ(Registry::Dump(HKEY_CLASSES_ROOT).size(), 512u);

    const std::string file = TempPath("deep.reg");
    ASSERT_TRUE(Registry::SaveToFile(file));
    // The saved deep tree is loaded back over itself, showing that 512 is within what the loader
    // accepts.
    ASSERT_TRUE(Registry::LoadFromFile(file)) << "512 levels are a sound file";

    // 200,000 levels: refused as malformed, the tree kept.
    {
        // The file is written by hand because the API cannot create a key this deep: a header,
        // then one key line naming the root and 200,000 parts.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << "calendar-registry 1\nkey \"HKEY_CLASSES_ROOT\"";
        for (int i = 0; i < 200000; ++i) out << " \"k\"";
        out << "\n";
    }
    EXPECT_FALSE(Registry::LoadFromFile(file));
    EXPECT_EQ(Registry::Dump(HKEY_CLASSES_ROOT).size(), 512u);
    std::remove(file.c_str());
}

TEST_F(RegistryTest, DeniedWritesFailAtAndBelowThePath) {
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\Inner"));
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"CLSID\\{X}y"));
    // The denied path is spelled in different case from the stored keys and names its root in
    // full, so matching is case-insensitive.
    Registry::DenyWritesUnder("HKEY_CLASSES_ROOT\\clsid\\{x}");

    HKEY key = nullptr;
    // Both new levels would sit below the denied path, so the create fails and the check below
    // shows that no intermediate key was made.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\New\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\New")) << "nothing half-made";
    // Opening with full access is not a write, so it succeeds even on the denied key.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{X}", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS)
        << "reading stays allowed";
    EXPECT_EQ(SetString(key, nullptr, u"x"), ERROR_ACCESS_DENIED);
    // Deleting a subkey counts as a write inside the denied path.
    EXPECT_EQ(RegDeleteKeyW(key, u"Inner"), ERROR_ACCESS_DENIED);
    // Deleting an ancestor tree would remove the denied key, so it is refused and nothing goes, as
    // the next check shows.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID"), ERROR_ACCESS_DENIED) << "the refused key is below";
    EXPECT_TRUE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\Inner"));
    // A sibling whose name merely starts the same is not covered.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{X}y"), ERROR_SUCCESS);

    // The second argument picks the error code the refused write reports.
    Registry::DenyWritesUnder("HKEY_CLASSES_ROOT\\CLSID", ERROR_OUTOFMEMORY);
    EXPECT_EQ(SetString(key, nullptr, u"x"), ERROR_OUTOFMEMORY);
    Registry::DenyWritesUnder("");
    // An empty path lifts every denial, so the same write now succeeds.
    EXPECT_EQ(SetString(key, nullptr, u"x"), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, ConcurrentWritersKeepEveryKeyAndReadersSeeWhole) {
    // Four writers each create 100 keys, each holding one DWORD.
    constexpr int kThreads = 4, kKeys = 100;
    std::vector<std::thread> threads;
    // Readers beside the writers: a key they find holds the value written to it, or none yet;
    // a key deleted under a reader's open handle answers ERROR_BADKEY.
    std::atomic<int> wrong{0};
    std::atomic<bool> writing{true};
    // The two readers are started first, so they sit at threads[0] and threads[1], which the join
    // order below relies on.
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            while (writing) {
                // Readers sample every seventh key of writer T1 while it is still being written.
                for (int i = 0; i < kKeys; i += 7) {
                    const std::u16string path = MorLib400::Utf8ToUtf16("Load\\T1\\K" + std::to_string(i));
                    HKEY key = nullptr;
                    // A key not created yet is skipped; only keys that exist are checked.
                    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
                    DWORD value = 0, size = sizeof value, type = 0;
                    const LONG read = RegQueryValueExW(key, u"i", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
                    // A read that succeeds must give the key's own index; otherwise only not found
                    // is allowed, meaning the key exists but its value is not written yet.
                    if (read == ERROR_SUCCESS ? value != DWORD(i) : read != ERROR_FILE_NOT_FOUND) ++wrong;
                    RegCloseKey(key);
                }
                HKEY gone = nullptr;
                // Both readers create and delete the same Gone tree, so a handle may still see a
                // live key with no value (not found) or a deleted one (bad key); anything else
                // counts as wrong.
                if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Gone\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &gone,
                                    nullptr) == ERROR_SUCCESS) {
                    RegDeleteTreeW(HKEY_CURRENT_USER, u"Gone");
                    DWORD size = 0;
                    const LONG read = RegQueryValueExW(gone, u"i", nullptr, nullptr, nullptr, &size);
                    if (read != ERROR_BADKEY && read != ERROR_FILE_NOT_FOUND) ++wrong;
                    RegCloseKey(gone);
                }
            }
        });
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kKeys; ++i) {
                std::u16string path =
                    MorLib400::Utf8ToUtf16("Load\\T" + std::to_string(t) + "\\K" + std::to_string(i));
                HKEY key = nullptr;
                if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr) == ERROR_SUCCESS) {
                    // The status is not checked here; the final Dump count shows whether every
                    // value landed.
                    SetDword(key, u"i", DWORD(i));
                    RegCloseKey(key);
                }
            }
        });
    // The writers, from index 2 on, are joined first, and only then are readers told to stop, so
    // the readers overlap the whole write phase.
    for (size_t t = 2; t < threads.size(); ++t) threads[t].join();
    writing = false;
    threads[0].join();
    threads[1].join();
    EXPECT_EQ(wrong, 0);
    // Removes any Gone tree left behind so the count below covers only the Load subtree.
    RegDeleteTreeW(HKEY_CURRENT_USER, u"Gone");
    // "Load", the thread keys, and each key with its value.
    EXPECT_EQ(Registry::Dump(HKEY_CURRENT_USER).size(), size_t(1 + kThreads + 2 * kThreads * kKeys));
}

// ---- the registrar ------------------------------------------------------------------------------

const std::u16string kThingScript = uR"(
HKCR
{
    Test.Thing.1 = s 'Thing Class'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
    }
    NoRemove CLSID
    {
        ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Thing Class'
        {
            ProgID = s 'Test.Thing.1'
            VersionIndependentProgID = s 'Test.Thing'
            ForceRemove 'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            'TypeLib' = s '{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}'
        }
    }
}
)";

// Replacement names are matched case-insensitively: the script's %MODULE% finds the entry named
// "Module".
const RegistrarReplacements kModule{{u"Module", u"/opt/cal/libcalendarplugin.so"},
                                    {u"Module_Raw", u"/opt/cal/libcalendarplugin.so"}};

// This is the exact Dump after registering kThingScript with kModule. Keys that set no value, such
// as Programmable, have only their key line, and the val inside InprocServer32 appears as a named
// value.
const Lines kThingLines{
    "HKEY_CLASSES_ROOT\\CLSID",
    "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}",
    "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555} = \"Thing Class\"",
    "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32",
    "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32 = "
    "\"/opt/cal/libcalendarplugin.so\"",
    "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32 [ThreadingModel] = \"Both\"",
    "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\ProgID",
    "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\ProgID = \"Test.Thing.1\"",
    "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\Programmable",
    "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\TypeLib",
    "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\TypeLib = "
    "\"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\"",
    "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\VersionIndependentProgID",
    "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\VersionIndependentProgID = \"Test.Thing\"",
    "HKEY_CLASSES_ROOT\\Test.Thing.1",
    "HKEY_CLASSES_ROOT\\Test.Thing.1 = \"Thing Class\"",
    "HKEY_CLASSES_ROOT\\Test.Thing.1\\CLSID",
    "HKEY_CLASSES_ROOT\\Test.Thing.1\\CLSID = \"{11111111-2222-3333-4444-555555555555}\"",
};

// This is the class key's path relative to HKEY_CLASSES_ROOT, used to add foreign content below
// it.
constexpr const char16_t* kThingKey = u"CLSID\\{11111111-2222-3333-4444-555555555555}";

// It reuses the registry fixture, so every registrar test starts from an empty tree with no denied
// paths.
class RegistrarTest : public RegistryTest {};

TEST_F(RegistrarTest, RegistersKeysAndValues) {
    // true registers and false unregisters; the replacement map fills %MODULE% in the script.
    ASSERT_EQ(RegistrarRunScript(kThingScript, true, kModule), S_OK);
    EXPECT_EQ(Registry::Dump(HKEY_CLASSES_ROOT), kThingLines);
    // Registering twice changes nothing.
    ASSERT_EQ(RegistrarRunScript(kThingScript, true, kModule), S_OK);
    EXPECT_EQ(Registry::Dump(HKEY_CLASSES_ROOT), kThingLines);
}

TEST_F(RegistrarTest, UnregistrationKeepsNoRemoveAndForeignContent) {
    // A pre-existing class under CLSID is foreign content that unregistration must leave alone.
    HKEY key = Create(HKEY_CLASSES_ROOT, u"CLSID\\{OTHER}");
    RegCloseKey(key);
    ASSERT_EQ(RegistrarRunScript(kThingScript, true, kModule), S_OK);
    // Foreign content: a value in the ProgID key and a subkey below the ForceRemove class key.
    key = Create(HKEY_CLASSES_ROOT, u"Test.Thing.1");
    ASSERT_EQ(SetString(key, u"Foreign", u"keep me"), ERROR_SUCCESS);
    RegCloseKey(key);
    // A foreign subkey is placed below the ForceRemove class key.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, std::u16string(kThingKey) + u"\\Foreign"));

    // The ForceRemove class key goes with its foreign subkey. Test.Thing.1 has no mark and holds a
    // foreign value, so it stays with its own default value, while its script subkey CLSID is
    // removed. The NoRemove CLSID stays.
    ASSERT_EQ(RegistrarRunScript(kThingScript, false, kModule), S_OK);
    EXPECT_EQ(Registry::Dump(HKEY_CLASSES_ROOT),
              (Lines{"HKEY_CLASSES_ROOT\\CLSID", "HKEY_CLASSES_ROOT\\CLSID\\{OTHER}", "HKEY_CLASSES_ROOT\\Test.Thing.1",
                     "HKEY_CLASSES_ROOT\\Test.Thing.1 = \"Thing Class\"",
                     "HKEY_CLASSES_ROOT\\Test.Thing.1 [Foreign] = \"keep me\""}));

    // Without foreign content everything of the script goes except the NoRemove key.
    ASSERT_EQ(RegistrarRunScript(kThingScript, true, kModule), S_OK);
    // Create opens the existing key, so the foreign value can be dropped.
    key = Create(HKEY_CLASSES_ROOT, u"Test.Thing.1");
    ASSERT_EQ(RegDeleteValueW(key, u"Foreign"), ERROR_SUCCESS);
    RegCloseKey(key);
    // With the foreign value gone, Test.Thing.1 is removed entirely, leaving only the NoRemove key
    // and the other class.
    ASSERT_EQ(RegistrarRunScript(kThingScript, false, kModule), S_OK);
    EXPECT_EQ(Registry::Dump(HKEY_CLASSES_ROOT), (Lines{"HKEY_CLASSES_ROOT\\CLSID", "HKEY_CLASSES_ROOT\\CLSID\\{OTHER}"}));

    // Unregistering what is not there is fine.
    Registry::Clear();
    // Unregistering from an empty tree still returns S_OK and writes nothing.
    EXPECT_EQ(RegistrarRunScript(kThingScript, false, kModule), S_OK);
    EXPECT_TRUE(Registry::Dump(HKEY_CLASSES_ROOT).empty());
}

TEST_F(RegistrarTest, UnmarkedKeyWithForeignDefaultOrSubkeyStays) {
    // The script makes an unmarked key Plain holding a DWORD value Mine and a subkey Inner, with
    // nothing marked NoRemove or ForceRemove.
    const std::u16string script = u"HKCU { Plain { val Mine = d '1' Inner } }";
    struct Row {
        const char* what;
        std::function<void()> addForeign;
        Lines expected;
    } rows[] = {
        {"nothing foreign", [] {}, {}},
        {"a default value the script did not write",
         [] {
             HKEY k = Create(HKEY_CURRENT_USER, u"Plain");
             SetString(k, nullptr, u"theirs");
             RegCloseKey(k);
         },
         {"HKEY_CURRENT_USER\\Plain", "HKEY_CURRENT_USER\\Plain = \"theirs\""}},
        {"a subkey below the script's subkey",
         [] { RegCloseKey(Create(HKEY_CURRENT_USER, u"Plain\\Inner\\Theirs")); },
         {"HKEY_CURRENT_USER\\Plain", "HKEY_CURRENT_USER\\Plain\\Inner", "HKEY_CURRENT_USER\\Plain\\Inner\\Theirs"}},
    };
    for (const auto& row : rows) {
        Registry::Clear();
        // The script has no % sequences, so an empty replacement map is enough.
        ASSERT_EQ(RegistrarRunScript(script, true, {}), S_OK) << row.what;
        row.addForeign();
        ASSERT_EQ(RegistrarRunScript(script, false, {}), S_OK) << row.what;
        EXPECT_EQ(Registry::Dump(HKEY_CURRENT_USER), row.expected) << row.what;
    }
}

TEST_F(RegistrarTest, ForceRemoveClearsStaleContentOnRegistration) {
    ASSERT_EQ(RegistrarRunScript(kThingScript, true, kModule), S_OK);
    // A stale branch two levels deep and a stale value are placed under the ForceRemove class key
    // after a first registration.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, std::u16string(kThingKey) + u"\\Stale\\Deeper"));
    HKEY key = Create(HKEY_CLASSES_ROOT, kThingKey);
    ASSERT_EQ(SetString(key, u"StaleValue", u"old"), ERROR_SUCCESS);
    RegCloseKey(key);

    // Registering again clears everything below the ForceRemove key before writing, so the Dump
    // matches kThingLines exactly with no stale lines.
    ASSERT_EQ(RegistrarRunScript(kThingScript, true, kModule), S_OK);
    EXPECT_EQ(Registry::Dump(HKEY_CLASSES_ROOT), kThingLines);
}

TEST_F(RegistrarTest, DeniedWriteStopsTheScript) {
    Registry::DenyWritesUnder("HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32");
    // The Win32 error of the refused write comes back wrapped with HRESULT_FROM_WIN32.
    EXPECT_EQ(RegistrarRunScript(kThingScript, true, kModule), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    // What came before stays; nothing after the refused key was written.
    EXPECT_TRUE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"Test.Thing.1\\CLSID"));
    // Programmable comes before InprocServer32 in the script, so it was written; TypeLib comes
    // after and was not.
    EXPECT_TRUE(Registry::KeyExists(HKEY_CLASSES_ROOT, std::u16string(kThingKey) + u"\\Programmable"));
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, std::u16string(kThingKey) + u"\\InprocServer32"));
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, std::u16string(kThingKey) + u"\\TypeLib"));

    Registry::DenyWritesUnder("");
    ASSERT_EQ(RegistrarRunScript(kThingScript, true, kModule), S_OK);
    // The Test.Thing.1 block comes before the CLSID block in the script, so a refusal here is hit
    // before the class key is reached.
    Registry::DenyWritesUnder("HKEY_CLASSES_ROOT\\Test.Thing.1\\CLSID");
    EXPECT_EQ(RegistrarRunScript(kThingScript, false, kModule), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Registry::KeyExists(HKEY_CLASSES_ROOT, kThingKey)) << "the walk stopped at the refused key";
}

TEST_F(RegistrarTest, MalformedScriptWritesNothing) {
    // Each row holds a script that is well formed until one error. Its earlier keys, such as Good,
    // must not be written either, so the whole script is checked before any write.
    struct Row {
        const char* what;
        const char16_t* script;
    } rows[] = {
        {"missing closing brace", u"HKCR { Good = s 'x' { Inner }"},
        {"stray closing brace", u"HKCR { Good } }"},
        {"unknown root", u"HKCR { Good } HKXX { Bad }"},
        {"unterminated quote", u"HKCR { Good = s 'x }"},
        {"unknown value type", u"HKCR { Good = b '01' }"},
        {"equals without data", u"HKCR { Good = }"},
        {"val without equals", u"HKCR { Good { val Name s 'x' } }"},
        {"unknown replacement", u"HKCR { Good = s '%NOPE%' }"},
        {"unterminated replacement", u"HKCR { Good = s '50%' }"},
        {"number out of range", u"HKCR { Good { val N = d '4294967296' } }"},
        {"not a number", u"HKCR { Good { val N = d '12abc' } }"},
        {"key name with a backslash", u"HKCR { 'A\\B' }"},
        {"empty key name", u"HKCR { '' }"},
        {"mark without a name", u"HKCR { Good NoRemove }"},
    };
    for (const auto& row : rows) {
        // The tree is cleared for every row, so the empty Dump proves that this row wrote nothing.
        Registry::Clear();
        // Every parse error reports DISP_E_EXCEPTION.
        EXPECT_EQ(RegistrarRunScript(row.script, true, kModule), DISP_E_EXCEPTION) << row.what;
        EXPECT_TRUE(Registry::Dump(HKEY_CLASSES_ROOT).empty()) << row.what;
    }
}

TEST_F(RegistrarTest, QuotesReplacementsNumbersAndDelete) {
    // Old and its subkey exist beforehand so the script's Delete line has a whole tree to remove.
    RegCloseKey(Create(HKEY_LOCAL_MACHINE, u"Old\\Below"));
    // A doubled single quote stands for one quote and %% for a literal %. The replaced text is not
    // scanned again, so its %x% stays as it is. A quoted 'NoRemove' is a value name, not a mark.
    // The DWORD values show hex, and -1 wrapping to 4294967295. The long root name
    // HKEY_CURRENT_USER works like HKCU.
    const std::u16string script = uR"(
HKLM
{
    Delete Old
    'It''s' = s '100%% %module%'
    {
        val 'NoRemove' = s '%Module_Raw%'
        val Dec = d '42'
        val Hex = d '0xFFFFFFFF'
        val Neg = d '-1'
    }
}
HKEY_CURRENT_USER { Other = s "bare" }
)";
    // The map keys differ in case from %module% and %Module_Raw% in the script, and they still
    // match.
    const RegistrarReplacements quotey{{u"Module", u"/tmp/o'neil/%x%.so"}, {u"MODULE_RAW", u"raw"}};
    ASSERT_EQ(RegistrarRunScript(script, true, quotey), S_OK);
    EXPECT_EQ(Registry::Dump(HKEY_LOCAL_MACHINE),
              (Lines{"HKEY_LOCAL_MACHINE\\It's", "HKEY_LOCAL_MACHINE\\It's = \"100% /tmp/o'neil/%x%.so\"",
                     "HKEY_LOCAL_MACHINE\\It's [Dec] = 42", "HKEY_LOCAL_MACHINE\\It's [Hex] = 4294967295",
                     "HKEY_LOCAL_MACHINE\\It's [Neg] = 4294967295", "HKEY_LOCAL_MACHINE\\It's [NoRemove] = \"raw\""}));
    // Double quotes are not quote marks in a script, so the value keeps them and Dump escapes
    // them.
    EXPECT_EQ(Registry::Dump(HKEY_CURRENT_USER),
              (Lines{"HKEY_CURRENT_USER\\Other", "HKEY_CURRENT_USER\\Other = \"\\\"bare\\\"\""}))
        << "double quotes are not quotes in a script";

    // Unregistering removes both script keys; Old was deleted during registration and is not
    // brought back, so both roots end empty.
    ASSERT_EQ(RegistrarRunScript(script, false, quotey), S_OK);
    EXPECT_TRUE(Registry::Dump(HKEY_LOCAL_MACHINE).empty());
    EXPECT_TRUE(Registry::Dump(HKEY_CURRENT_USER).empty());
}

TEST_F(RegistrarTest, ThePluginsOwnScriptsRegisterAndUnregister) {
    // CAL_SOURCE_DIR comes from the build; every .rgs file in resources is run.
    const auto dir = std::filesystem::path(CAL_SOURCE_DIR) / "resources";
    size_t scripts = 0;
    // A foreign class under CLSID must be the only thing left besides CLSID after each script is
    // unregistered.
    RegCloseKey(Create(HKEY_CLASSES_ROOT, u"CLSID\\{OTHER}"));
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".rgs") continue;
        ++scripts;
        std::ifstream in(entry.path(), std::ios::binary);
        // The whole file is read as bytes and converted from UTF-8 before it is run.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::u16string script = MorLib400::Utf8ToUtf16(text);
        EXPECT_EQ(RegistrarRunScript(script, true, kModule), S_OK) << entry.path();
        const Lines lines = Registry::Dump(HKEY_CLASSES_ROOT);
        // Every script must write an InprocServer32 default holding the path replaced from
        // kModule.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("\\InprocServer32 = \"/opt/cal/libcalendarplugin.so\"") != std::string::npos;
        }))
            << entry.path();
        EXPECT_EQ(RegistrarRunScript(script, false, kModule), S_OK) << entry.path();
        // After each script is unregistered, the tree must be back to its starting state before
        // the next script runs.
        EXPECT_EQ(Registry::Dump(HKEY_CLASSES_ROOT), (Lines{"HKEY_CLASSES_ROOT\\CLSID", "HKEY_CLASSES_ROOT\\CLSID\\{OTHER}"}))
            << entry.path();
    }
    // The count pins the number of scripts at five, so adding or removing a script means changing
    // this number.
    EXPECT_EQ(scripts, 5u);
}

}  // namespace
