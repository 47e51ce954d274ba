// Paging through more than one page of recipients on the recipient list and the add/remove page:
// the bounds (the IDs of the rows at a page's edge) stand in strings of the pages' scripts and come
// back as the script posts them, so every recipient is listed exactly once whatever characters
// the names at a page's edge hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "adminhelperManagedPages.h"
#include "destlib_fixture.h"
#include "pages/echo_values.h"
#include "test_text.h"

using MorLib400::SWCharString;
using testtext::Utf8;

namespace {

// What a script reads from `literal` placed between double quotes in a script element; a text
// that would end the element or the string early fails the test.
std::u16string ScriptStringValue(const std::u16string& literal) {
    std::u16string lower;
    for (char16_t c : literal) lower += (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    EXPECT_EQ(lower.find(u"</script"), std::u16string::npos) << Utf8(literal);
    EXPECT_EQ(lower.find(u"<!--"), std::u16string::npos) << Utf8(literal);
    std::u16string value;
    for (size_t i = 0; i < literal.size(); ++i) {
        const char16_t c = literal[i];
        if (c == u'"' || c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) {
            ADD_FAILURE() << "ends the string early: " << Utf8(literal);
            return value;
        }
        if (c != u'\\') {
            value += c;
            continue;
        }
        if (++i == literal.size()) {
            ADD_FAILURE() << "escapes the closing quote: " << Utf8(literal);
            return value;
        }
        switch (literal[i]) {
            case u'n': value += u'\n'; break;
            case u'r': value += u'\r'; break;
            case u't': value += u'\t'; break;
            case u'u':
                if (i + 4 >= literal.size()) {
                    ADD_FAILURE() << "a cut \\u escape: " << Utf8(literal);
                    return value;
                }
                value += char16_t(std::stoi(Utf8(literal.substr(i + 1, 4)), nullptr, 16));
                i += 4;
                break;
            default: value += literal[i]; break;
        }
    }
    return value;
}

// The ids of the option rows "[11228|id|name|]" in order.
std::vector<LONG> RowIds(const std::u16string& rows) {
    std::vector<LONG> ids;
    const std::u16string row = u"[11228|";
    for (size_t at = rows.find(row); at != std::u16string::npos; at = rows.find(row, at + 1)) {
        const size_t from = at + row.size();
        ids.push_back(std::stol(Utf8(rows.substr(from, rows.find(u'|', from) - from))));
    }
    return ids;
}

std::u16string Joined(const std::vector<LONG>& ids) {
    std::u16string text;
    for (LONG id : ids) text += (text.empty() ? u"" : u",") + MorLib400::Utf8ToUtf16(std::to_string(id));
    return text;
}

class RecipientPaging : public destlibtest::DestLibRepository {
protected:
    // 999 users named a000..a998 and, for each pair of edge names, two users who sort after them:
    // the first ends a full page of 1,000, the second begins the next.
    void SetUp() override {
        DestLibRepository::SetUp();
        if (HasFatalFailure()) return;
        std::vector<NewObject> users;
        for (int k = 0; k < 999; ++k) {
            char name[8];
            std::snprintf(name, sizeof name, "a%03d", k);
            users.push_back({u"KorvaneEnterprise.User", MorLib400::Utf8ToUtf16(name), 19});
        }
        for (const auto& pair : kEdges) {
            users.push_back({u"KorvaneEnterprise.User", pair.first, 19});
            users.push_back({u"KorvaneEnterprise.User", pair.second, 19});
        }
        const std::vector<LONG> ids = Store(users);
        ASSERT_EQ(ids.size(), users.size());
        plain.assign(ids.begin(), ids.begin() + 999);
        edges.assign(ids.begin() + 999, ids.end());
        store = StoreOf(Logon(u"Administrator"));
    }

    // One page: the given posted fields, the rows and the four bounds as the script reads them.
    struct Page {
        std::vector<LONG> rows;
        std::u16string previousName, previousKind, nextName, nextKind;
    };
    Page RecipientList(const std::u16string& users, const std::map<std::u16string, std::u16string>& posted) {
        ResetRequest();
        request->AddPostValue(u"grouplist", u"");
        request->AddPostValue(u"userlist", users);
        for (const auto& field : posted) request->AddPostValue(field.first, field.second);
        SWCharString html, message;
        EXPECT_EQ(LoadDestManagedSendListHTML(store, SWCharString(), SWCharString(u"/adm/"), SWCharString(u"/p"),
                                              SWCharString(u"/l"), Face<IClientData>(), Sink(), html, message, false),
                  S_OK);
        const std::vector<std::u16string> v = EchoValues(html.str());
        if (v.size() != 13u) {
            ADD_FAILURE() << Utf8(html.str());
            return {};
        }
        return {RowIds(v[4]), ScriptStringValue(v[6]), ScriptStringValue(v[7]), ScriptStringValue(v[8]),
                ScriptStringValue(v[9])};
    }
    Page AddRemove(const std::u16string& users, const std::map<std::u16string, std::u16string>& posted) {
        ResetRequest();
        request->AddPostValue(u"uorgselect", u"rem_users");
        request->AddPostValue(u"grouplist", u"");
        request->AddPostValue(u"userlist", users);
        for (const auto& field : posted) request->AddPostValue(field.first, field.second);
        SWCharString html, message;
        EXPECT_EQ(LoadDestManagedAddRemoveHTML(store, SWCharString(u"/adm/"), SWCharString(u"A"), SWCharString(u"B"),
                                               SWCharString(u"C"), Face<IClientData>(), Sink(), true, html, message,
                                               false),
                  S_OK);
        const std::vector<std::u16string> outer = EchoValues(html.str());
        const std::vector<std::u16string> v = outer.size() == 12u ? EchoValues(outer[2]) : outer;
        if (v.size() != 13u) {
            ADD_FAILURE() << Utf8(html.str());
            return {};
        }
        return {RowIds(v[6]), ScriptStringValue(v[9]), u"User", ScriptStringValue(v[10]), u"User"};
    }

    // The edge names: HTML's special characters, an entity's text, quotes of both kinds, a
    // closing script tag, and a backslash at the end.
    inline static const std::vector<std::pair<std::u16string, std::u16string>> kEdges = {
        {u"b & <i>\"x\" 'y'", u"c\\"},
        {u"b </script><!--", u"c &amp; \\\"'"},
    };
    std::vector<LONG> plain, edges;
    CComPtr<ISInfoStore> store;
};

TEST_F(RecipientPaging, EveryRecipientOnceForwardAndBackWhateverTheNamesAtThePageEdge) {
    for (size_t pair = 0; pair < kEdges.size(); ++pair) {
        std::vector<LONG> listed = plain;
        listed.push_back(edges[2 * pair]);
        listed.push_back(edges[2 * pair + 1]);
        std::vector<LONG> expected = listed;
        std::sort(expected.begin(), expected.end());
        const std::u16string users = Joined(listed);
        for (const bool list : {true, false}) {
            auto read = [&](const std::map<std::u16string, std::u16string>& posted) {
                return list ? RecipientList(users, posted) : AddRemove(users, posted);
            };
            const Page first = read({});
            ASSERT_EQ(first.rows.size(), 1000u) << pair << list;
            EXPECT_EQ(first.previousName, u"");
            // The bounds are the edge rows' IDs, whatever their names hold.
            EXPECT_EQ(first.nextName, testtext::Decimal(edges[2 * pair])) << pair << list;
            EXPECT_EQ(first.rows.back(), edges[2 * pair]);

            std::map<std::u16string, std::u16string> forward = {{u"startWith", first.nextName}};
            if (list) forward[u"startKind"] = first.nextKind;
            const Page second = read(forward);
            EXPECT_EQ(second.rows, std::vector<LONG>{edges[2 * pair + 1]}) << pair << list;
            EXPECT_EQ(second.previousName, testtext::Decimal(edges[2 * pair + 1])) << pair << list;
            EXPECT_EQ(second.nextName, u"");

            std::vector<LONG> seen = first.rows;
            seen.insert(seen.end(), second.rows.begin(), second.rows.end());
            std::sort(seen.begin(), seen.end());
            EXPECT_EQ(seen, expected) << "each recipient exactly once: " << pair << list;

            // Back from the second page: the first again, in the same order.
            std::map<std::u16string, std::u16string> backward = {{u"endWith", second.previousName}};
            if (list) backward[u"endKind"] = second.previousKind;
            const Page back = read(backward);
            EXPECT_EQ(back.rows, first.rows) << pair << list;
            EXPECT_EQ(back.previousName, u"") << pair << list;
        }
    }
    EXPECT_TRUE(request->Reports().empty());
}

}  // namespace
