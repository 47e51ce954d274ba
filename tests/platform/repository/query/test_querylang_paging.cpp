// Keyset paging as the list pages do it (conditions on name and ID, quoted values prepared
// for the literal) over 2,500 objects, 40 of them sharing one name, with the batch limit
// cutting every page: forward and backward, every object comes once and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "morlib/querystring.h"
#include "querylang_fixture.h"
#include "test_text.h"

namespace {

using querytest::CommittedObject;
using testtext::Decimal;

constexpr LONG kFolder = 500;
constexpr LONG kFirstId = 1000;

// The order the repository promises for texts: ASCII letters folded, then code points.
bool QoTextLess(const std::string& a, const std::string& b) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : int(c); };
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]);
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::u16string Quoted(const std::u16string& value) {
    MorLib400::SWCharString prepared(value);
    MorLib400::SInfoQueryString::ValidateAStringValue(prepared);
    return u"'" + prepared.str() + u"'";
}

// The two-key seek condition the pages append: name, then ID (always quoted).
std::u16string Seek(const std::u16string& name, LONG id, bool forward, bool inclusive) {
    const std::u16string strict = forward ? u">" : u"<";
    const std::u16string last = inclusive ? strict + u"=" : strict;
    const std::u16string idText = MorLib400::Utf8ToUtf16(std::to_string(id));
    return u" AND (QO_NAME " + strict + u" " + Quoted(name) + u" OR (QO_NAME = " + Quoted(name) + u" AND (QO_ID " + last +
           u" " + Quoted(idText) + u")))";
}

class KeysetPaging : public querytest::QueryStoreTest {
protected:
    void SetUp() override {
        QueryStoreTest::SetUp();
        std::vector<CommittedObject> objects{{kFolder, 0, u"KorvaneEnterprise.Folder", u"Big folder"}};
        for (LONG i = 0; i < 2500; ++i) {
            std::u16string name;
            if (i % 60 == 7 && i < 2400) name = u"Shared 'name'";  // 40 of them
            else if (i % 3 == 0) name = u"item " + Decimal(i % 997);
            else if (i % 3 == 1) name = u"ITEM " + Decimal(i % 997);
            else name = u"Ärger " + Decimal(i);
            objects.push_back({kFirstId + i, kFolder, u"KorvaneEnterprise.Report", name});
        }
        // Scramble the IDs among the names so that ID order is not name order.
        std::mt19937 random(7);
        std::vector<std::u16string> names;
        for (size_t i = 1; i < objects.size(); ++i) names.push_back(objects[i].name);
        std::shuffle(names.begin(), names.end(), random);
        for (size_t i = 1; i < objects.size(); ++i) objects[i].name = names[i - 1];
        PutAll(objects);
        for (size_t i = 1; i < objects.size(); ++i) {
            m_names[objects[i].id] = objects[i].name;
            m_expected.push_back(objects[i].id);
        }
        std::sort(m_expected.begin(), m_expected.end(), [&](LONG a, LONG b) {
            const std::string x = MorLib400::Utf16ToUtf8(m_names[a]), y = MorLib400::Utf16ToUtf8(m_names[b]);
            if (x != y) return QoTextLess(x, y);
            return a < b;
        });
    }


    // Reads every page in one direction, each page starting after the last row of the one before.
    std::vector<LONG> ReadAll(bool forward, size_t& pages) {
        const std::u16string head = u"SELECT TOP 1500 QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = 500";
        const std::u16string order = forward ? u" ORDER BY QO_NAME, QO_ID" : u" ORDER BY QO_NAME DESC, QO_ID DESC";
        std::vector<LONG> all;
        std::u16string condition;
        for (pages = 0; pages < 10; ++pages) {
            LONG count = 0;
            const std::vector<LONG> page = Ids(head + condition + order, nullptr, 1000, &count);
            if (page.empty()) break;
            EXPECT_LE(page.size(), 1000u);
            EXPECT_EQ(count, LONG(2500 - all.size())) << "the rows after the boundary";
            all.insert(all.end(), page.begin(), page.end());
            condition = Seek(m_names[page.back()], page.back(), forward, false);
        }
        if (!forward) std::reverse(all.begin(), all.end());
        return all;
    }

    std::map<LONG, std::u16string> m_names;
    std::vector<LONG> m_expected;
};

TEST_F(KeysetPaging, ForwardAndBackwardEveryObjectOnceInOrder) {
    ASSERT_EQ(m_expected.size(), 2500u);
    size_t pages = 0;
    EXPECT_EQ(ReadAll(true, pages), m_expected);
    EXPECT_EQ(pages, 3u);
    EXPECT_EQ(ReadAll(false, pages), m_expected);
    EXPECT_EQ(pages, 3u);
}

TEST_F(KeysetPaging, AnInclusiveStartRowOpensThePageAtThatRow) {
    for (size_t at : {size_t(0), size_t(977), size_t(1234), size_t(2499)}) {
        const LONG id = m_expected[at];
        const std::vector<LONG> page =
            Ids(u"SELECT TOP 50 QO_ID FROM VY_INFOOBJECTS WHERE QO_PARENTID = 500" + Seek(m_names[id], id, true, true) +
                u" ORDER BY QO_NAME, QO_ID");
        const size_t end = std::min(at + 50, m_expected.size());
        EXPECT_EQ(page, std::vector<LONG>(m_expected.begin() + long(at), m_expected.begin() + long(end)));
    }
}

}  // namespace
