// The seeded demo store with what the object pages' store tests share: an object's page as a
// user sees it answering one request, and every row of the store to compare before and after.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "ObjectAdminPage.h"
#include "pages/basicpage_fixture.h"
#include "pages/store_fixture.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "test_text.h"

class ObjectPageStoreFixture : public DemoStoreFixture {
protected:
    // The demo's report "Sales by region" (not one of its runs).
    LONG Report() { return Id(u"QO_NAME = 'Sales by region' AND QO_INSTANCE = 0"); }
    LONG Id(const std::u16string& where) { return FirstId(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE " + where); }

    // Every row of every table of the store, sorted: what a refusal must leave alone. Without the ID
    // mark, the mark is left out: a new object (an instance) takes its ID from the store when it is
    // made, before a commit that may be refused.
    std::vector<std::string> Dump(bool withIdMark = true) {
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        EXPECT_EQ(host->Repository().Database(db), S_OK);
        if (!db) return rows;
        std::vector<std::string> tables;
        sqlite3_stmt* list = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                                     &list, nullptr),
                  SQLITE_OK);
        while (list && sqlite3_step(list) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
        sqlite3_finalize(list);
        for (const std::string& table : tables) {
            if (!withIdMark && table == "id_mark") continue;
            sqlite3_stmt* read = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &read, nullptr), SQLITE_OK);
            while (read && sqlite3_step(read) == SQLITE_ROW) {
                std::string row = table;
                for (int c = 0; c < sqlite3_column_count(read); ++c) {
                    const char* text = reinterpret_cast<const char*>(sqlite3_column_blob(read, c));
                    row += '|';
                    if (text) row.append(text, size_t(sqlite3_column_bytes(read, c)));
                }
                rows.push_back(std::move(row));
            }
            sqlite3_finalize(read);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The page on object `id` as `user` sees it, answering one request.
    std::u16string Run(const char16_t* user, LONG id, std::string_view query, std::string_view form) {
        CComPtr<ISInfoObjects> found;
        CComPtr<ISInfoObject> object;
        CComPtr<ISInfoStore> store = StoreOf(user);
        const std::u16string select = u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " + testtext::Decimal(id);
        if (store && SUCCEEDED(store->Query(CComBSTR(select.c_str()), &found)) && found)
            found->get_Item(CComVariant(LONG(1)), &object);
        EXPECT_TRUE(object) << testtext::Utf8(user) << " cannot open " << id;
        if (!object) return u"";
        kept.push_back(found);
        ResetRequest();
        request->SetQuery(query);
        request->SetForm(form);
        RefCountPtr<CObjectAdminPage> page(new CObjectAdminPage(object));
        page->HandleRequest(Request(), Sink());
        return request->WrittenText();
    }

};
