// HTML templates: lookup across modules and locales, the missing-ID assertion, echo mode, and the
// manifest kept in step with resources/html/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "morlib/morlib.h"
#include "morlib/sresstring.h"
#include "morlib/stimezone.h"
#include "test_support.h"
#include "win32/resources.h"

using MorLib400::SResManager;
using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {

const unsigned char kEnglish[] = "<p>%1 of %2</p>";
const unsigned char kGerman[] = "<p>%1 von %2 \xC3\xA4</p>";
// Registered under the test program's own module, beside the plug-in's tables.
const ResourceEntry kTestTemplates[] = {
    {u"HTML", 99001, 0x0409, kEnglish, sizeof kEnglish - 1},
    {u"HTML", 99001, 0x0407, kGerman, sizeof kGerman - 1},
};
// A namespace-scope object registers the two entries during static initialisation, before any test
// runs.
ResourceTableRegistration g_templates(kTestTemplates, 2);

class HtmlTemplates : public ::testing::Test {
protected:
    void SetUp() override { testsupport::ResetObservations(); }
    // Runs even when a test fails partway, so echo mode never carries into the next test.
    void TearDown() override { SResManager::SetEchoForTesting(false); }
};

TEST_F(HtmlTemplates, FoundAcrossModulesByLocaleWithEnglishFallback) {
    // 0x0807 has no entry of its own but shares primary language 0x07 (its low 10 bits) with
    // 0x0407, so the German text is chosen. 0x040C has no template and falls back to the 0x0409
    // English one.
    EXPECT_EQ(SResManager::LoadHTML(99001, 0x0409), SWCharString(u"<p>%1 of %2</p>"));
    EXPECT_EQ(SResManager::LoadHTML(99001, 0x0807), SWCharString(u"<p>%1 von %2 \u00e4</p>"));  // primary language
    EXPECT_EQ(SResManager::LoadHTML(99001, 0x040C), SWCharString(u"<p>%1 of %2</p>"));
    // With '%' as the marker, each << fills the next numbered slot: the int 3 fills %1 and the
    // string "5" fills %2.
    SResString filled(SResManager::LoadHTML(99001), u'%');
    filled << 3 << SWCharString(u"5");
    EXPECT_EQ(filled.ToString(), SWCharString(u"<p>3 of 5</p>"));
    EXPECT_TRUE(MorLib400::TakeAssertionReports().empty());
}

TEST_F(HtmlTemplates, MissingIdGivesEmptyTextAndAnAssertionNamingIt) {
    EXPECT_EQ(SResManager::LoadHTML(99999), SWCharString());
    // Exactly one report is expected, and its detail must contain the missing ID.
    auto reports = MorLib400::TakeAssertionReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].detail.find("99999"), std::string::npos);
}

// In echo mode, a loaded text renders as its ID: templates as [ID] and string-table texts as {ID}.
// Each value is appended after '|' verbatim, even "%2" or an empty one. The unknown ID 12345 is
// still echoed, and no assertion is reported.
TEST_F(HtmlTemplates, EchoModeRendersIdAndValues) {
    SResManager::SetEchoForTesting(true);
    struct Row {
        SWCharString loaded;
        std::vector<SWCharString> values;
        const char16_t* expected;
    };
    const Row rows[] = {
        {SResManager::LoadHTML(99001), {}, u"[99001]"},
        {SResManager::LoadHTML(99001), {u"a", u"%2", u""}, u"[99001|a|%2|]"},
        {SResManager::LoadHTML(12345), {u"x"}, u"[12345|x]"},  // no such template: still echoed
        {SResManager::LoadStringW(42508), {}, u"{42508}"},
        {SResManager::LoadStringW(42508), {u"v1", u"v2"}, u"{42508|v1|v2}"},
    };
    for (const Row& row : rows) {
        SResString text(row.loaded, u'%');
        for (const SWCharString& v : row.values) text << v;
        EXPECT_EQ(text.ToString(), SWCharString(row.expected));
    }
    // An SResString built from an ID alone echoes in the string-table form.
    SResString byId(42508);
    byId << 7;
    EXPECT_EQ(byId.ToString(), SWCharString(u"{42508|7}"));
    EXPECT_TRUE(MorLib400::TakeAssertionReports().empty());

    // With echo off, "[5]" holds no %1 marker, so the value has nowhere to go and the text is
    // unchanged.
    SResManager::SetEchoForTesting(false);  // an ordinary "[5]" text is left alone
    SResString plain(SWCharString(u"[5]"), u'%');
    plain << SWCharString(u"x");
    EXPECT_EQ(plain.ToString(), SWCharString(u"[5]"));
}

TEST_F(HtmlTemplates, StringTablesOfEveryModuleAreSearched) {
    // The platform's own table and the plug-in's messages, in the same lookup.
    EXPECT_EQ(SResManager::LoadStringW(MorLib400::STimeZone::kUtcNameId), SWCharString(u"UTC"));
    // Asked for 0x0407, this ID still answers in English.
    EXPECT_EQ(SResManager::LoadStringW(MorLib400::STimeZone::kLocalNameId, 0x0407), SWCharString(u"Local"));
    EXPECT_FALSE(SResManager::LoadStringW(42508).empty());
    // ID 1 is in no module's table, so the text comes back empty.
    EXPECT_TRUE(SResManager::LoadStringW(1).empty());
}

TEST_F(HtmlTemplates, AStringTableOfOneLanguageAnswersOnlyInThatLanguage) {
    static const unsigned char kFrench[] = "42508\tTexte fran\xc3\xa7" "ais\n";
    const ResourceEntry french[] = {{u"STRINGS", 1, 0x040C, kFrench, sizeof kFrench - 1}};
    ResourceTableRegistration registration(french, 1);
    // The French-only table answers 42508 for 0x040C. The loop below shows that the other locales,
    // including 0, never get the French text.
    EXPECT_EQ(SResManager::LoadStringW(42508, 0x040C), SWCharString(u"Texte fran\u00e7ais"));
    for (LCID other : {0x0409u, 0x0407u, 0u})
        EXPECT_NE(SResManager::LoadStringW(42508, other), SWCharString(u"Texte fran\u00e7ais")) << other;
}

// Every "HTML" line names html/ID.html of its own ID and that file exists; every file in
// resources/html/ is listed once.
TEST(HtmlResourceManifest, ListAndFolderInStep) {
    namespace fs = std::filesystem;
    const fs::path resources = fs::path(CAL_SOURCE_DIR) / "resources";
    std::ifstream list(resources / "resources.list");
    ASSERT_TRUE(list) << (resources / "resources.list");
    std::set<std::string> listed;
    // An HTML line must read exactly like "HTML 99001 html/99001.html 0x0409". The two captured
    // IDs are compared so that the file name matches its ID.
    const std::regex htmlLine(R"(^HTML\s+(\d+)\s+html/(\d+)\.html\s+0x0409\s*$)");
    std::string line;
    while (std::getline(list, line)) {
        // rfind at position 0 is a prefix test; lines of other resource kinds are skipped.
        if (line.rfind("HTML", 0) != 0) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, htmlLine)) << "malformed: " << line;
        EXPECT_EQ(m[1].str(), m[2].str()) << line;
        // insert reports false as its second member when the file name is already in the set,
        // which marks a duplicate line.
        EXPECT_TRUE(listed.insert(m[2].str() + ".html").second) << "listed twice: " << line;
        EXPECT_TRUE(fs::is_regular_file(resources / "html" / (m[2].str() + ".html"))) << "no file for: " << line;
    }
    // Without the folder there is nothing to check in reverse; every listed file would already
    // have failed the file-exists check.
    if (!fs::is_directory(resources / "html")) return;
    for (const auto& entry : fs::directory_iterator(resources / "html")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(listed.count(name)) << "resources/html/" << name << " is not in resources.list";
    }
}

// Each message ID has one text in each string table file: with two, which one a page shows would
// depend on the order of the lines.
TEST(HtmlResourceManifest, EachStringIdOnceInItsTable) {
    namespace fs = std::filesystem;
    const fs::path resources = fs::path(CAL_SOURCE_DIR) / "resources";
    for (const auto& entry : fs::directory_iterator(resources)) {
        const std::string name = entry.path().filename().string();
        // Only files named "strings.*" are string tables. Their text lines are ID, tab, text, and
        // any other line is ignored.
        if (name.rfind("strings.", 0) != 0) continue;
        std::ifstream table(entry.path());
        std::set<std::string> ids;
        const std::regex textLine(R"(^(\d+)\t.*$)");
        std::string line;
        while (std::getline(table, line)) {
            std::smatch m;
            if (std::regex_match(line, m, textLine)) {
                EXPECT_TRUE(ids.insert(m[1].str()).second) << name << " lists " << m[1].str() << " twice";
            }
        }
        // A table with no ID lines fails, which catches an empty file or one whose lines are not
        // ID, tab, text.
        EXPECT_FALSE(ids.empty()) << name;
    }
}

}  // namespace
