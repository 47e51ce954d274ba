// The query copy: a store of the earlier schema is upgraded on open and answers queries from
// its node tree; the folder tree follows moves, parents written after their children, and
// removals.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "querylang_fixture.h"
#include "repository/sqliterepository.h"

namespace {

using querytest::CommittedObject;
using repository::QueryUser;

// A UTF-16 text as the node tree keeps it: a blob literal of its little-endian units.
std::string Blob(const std::u16string& text) {
    // Each UTF-16 unit becomes four hex digits, low byte first: u"A" (0x0041) gives X'4100'. A
    // surrogate pair is written as its two units.
    std::string sql = "X'";
    char hex[8];
    for (char16_t c : text) {
        // The buffer holds the four hex digits and the terminating NUL; c >> 8 fits two digits
        // because char16_t is 16 bits wide.
        std::snprintf(hex, sizeof hex, "%02X%02X", unsigned(c & 0xFF), unsigned(c >> 8));
        sql += hex;
    }
    return sql + "'";
}

// One row of the earlier property table. Node numbers count within one object, and parent 0 marks
// a top-level node; value is pasted into the SQL as it stands.
struct Node {
    LONG node, parent;
    std::u16string name;
    VARTYPE vt;
    std::string value;  // SQL literal
};

// One row of the earlier objects table together with the node rows stored for it.
struct OldObject {
    LONG id, parent;
    std::u16string progId, title;
    std::vector<Node> nodes;
};

std::string Text(const std::u16string& t) { return Blob(t); }

// Objects as the earlier schema kept them, with the bags the copy reads nested in the tree.
std::vector<OldObject> OldObjects() {
    // Every object gets nodes 1 to 4 at the top level, so each extra node below is numbered from 5
    // on.
    auto core = [](LONG id, LONG parent, const std::u16string& progId, const std::u16string& title) {
        return std::vector<Node>{{1, 0, u"QO_ID", VT_I4, std::to_string(id)},
                                 {2, 0, u"QO_PROGID", VT_BSTR, Text(progId)},
                                 {3, 0, u"QO_NAME", VT_BSTR, Text(title)},
                                 {4, 0, u"QO_PARENTID", VT_I4, std::to_string(parent)}};
    };
    std::vector<OldObject> objects{
        {22, 0, u"KorvaneEnterprise.Folder", u"Calendars", core(22, 0, u"KorvaneEnterprise.Folder", u"Calendars")},
        {30, 19, u"KorvaneEnterprise.User", u"editor", core(30, 19, u"KorvaneEnterprise.User", u"editor")},
        {45, 0, u"KorvaneEnterprise.Folder", u"Categories", core(45, 0, u"KorvaneEnterprise.Folder", u"Categories")},
        {70, 45, u"KorvaneEnterprise.Category", u"Alpha", core(70, 45, u"KorvaneEnterprise.Category", u"Alpha")},
        {101, 22, u"KorvaneEnterprise.Calendar", u"Business days",
         core(101, 22, u"KorvaneEnterprise.Calendar", u"Business days")},
        {102, 22, u"KorvaneEnterprise.Calendar", u"Hidden", core(102, 22, u"KorvaneEnterprise.Calendar", u"Hidden")},
    };
    objects[0].nodes.push_back({5, 0, u"QO_SYSTEM_OBJECT", VT_BOOL, "-1"});
    // QO_USERGROUPS: one group
    objects[1].nodes.insert(objects[1].nodes.end(), {{5, 0, u"QO_USERGROUPS", VT_DISPATCH, "NULL"},
                                                     {6, 5, u"QO_TOTAL", VT_I4, "1"},
                                                     {7, 5, u"1", VT_I4, "33"}});
    // The category (70) lists calendar 101 in its QO_DOCUMENTS bag; the PARENTS query below finds
    // the category through this entry.
    objects[3].nodes.insert(objects[3].nodes.end(), {{5, 0, u"QO_DOCUMENTS", VT_DISPATCH, "NULL"},
                                                     {6, 5, u"1", VT_I4, "101"}});
    // the calendar's rules, which the copy leaves to the node tree, then its grants
    objects[4].nodes.insert(objects[4].nodes.end(), {{5, 0, u"QO_TEMPLATE_DAYS", VT_DISPATCH, "NULL"},
                                                     {6, 5, u"1", VT_DISPATCH, "NULL"},
                                                     {7, 6, u"QO_GROUP_ID", VT_I4, "1"},
                                                     {8, 0, u"QO_ACL", VT_DISPATCH, "NULL"},
                                                     {9, 8, u"1", VT_DISPATCH, "NULL"},
                                                     {10, 9, u"QO_PRINCIPAL", VT_I4, "33"},
                                                     {11, 9, u"QO_RIGHT", VT_I4, "3"},
                                                     {12, 0, u"QO_RATING", VT_BSTR, Text(u"it's")}});
    return objects;
}

class QuerySchema : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable array
        // rather than a literal.
        char pattern[] = "/tmp/queryschemaXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_dir = pattern;
        m_path = m_dir + "/repository.db";
    }
    void TearDown() override {
        std::remove(m_path.c_str());
        rmdir(m_dir.c_str());
    }

    // A store of the earlier schema: the objects table without the copy's columns, the node tree,
    // and user_version 0.
    void WriteOldStore() {
        // Opening the store creates today's tables first. These are then dropped and objects is
        // made again without the copy's columns. The properties table is kept and takes the node
        // rows. user_version 0 makes the next open upgrade the store.
        sqlite3* db = nullptr;
        ASSERT_EQ(repository::OpenQueryDatabase(m_path, &db), S_OK);
        std::string sql =
            "DROP TABLE props; DROP TABLE ancestry; DROP TABLE acl; DROP TABLE relations; DROP TABLE objects;"
            "CREATE TABLE objects (id INTEGER PRIMARY KEY, progid TEXT NOT NULL, parent_id INTEGER NOT NULL,"
            " title TEXT NOT NULL, description TEXT NOT NULL, locale INTEGER NOT NULL);"
            "PRAGMA user_version = 0;";
        for (const OldObject& o : OldObjects()) {
            // Each object gets an empty description and locale 1033.
            sql += "INSERT INTO objects VALUES (" + std::to_string(o.id) + ", '" + MorLib400::Utf16ToUtf8(o.progId) +
                   "', " + std::to_string(o.parent) + ", '" + MorLib400::Utf16ToUtf8(o.title) + "', '', 1033);";
            for (const Node& n : o.nodes)
                sql += "INSERT INTO properties VALUES (" + std::to_string(o.id) + ", " + std::to_string(n.node) + ", " +
                       std::to_string(n.parent) + ", " + Blob(n.name) + ", 0, " + std::to_string(n.vt) + ", " +
                       n.value + ");";
        }
        EXPECT_TRUE(repository::querysql::Exec(db, sql.c_str()));
        repository::CloseQueryDatabase(db);
    }

    std::string m_dir, m_path;
};

TEST_F(QuerySchema, AStoreOfTheEarlierSchemaUpgradesReadsBackAndAnswersQueries) {
    WriteOldStore();
    sqlite3* db = nullptr;
    // This open finds user_version 0 and upgrades the store, building the copy from the node tree.
    ASSERT_EQ(repository::OpenQueryDatabase(m_path, &db), S_OK);
    QueryUser editor;
    ASSERT_EQ(repository::ResolveUser(db, 30, editor), S_OK);
    // The principals are Everyone (1), the user itself, and group 33, which is read from the
    // nested QO_USERGROUPS bag.
    EXPECT_EQ(editor.principals, (std::vector<LONG>{1, 30, 33}));
    auto ids = [&](const char16_t* text, const QueryUser* user) {
        repository::QueryResult result;
        EXPECT_EQ(repository::RunQuery(db, text, user, 1000, result), S_OK);
        return result.ids;
    };
    // With no user, nothing is filtered: both calendars under 22 are listed.
    EXPECT_EQ(ids(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_PARENTID = 22", nullptr),
              (std::vector<LONG>{101, 102}));
    // The editor sees 101 only through its QO_ACL entry, which grants right 3 to group 33; 102 has
    // no grant.
    EXPECT_EQ(ids(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_PARENTID = 22", &editor), std::vector<LONG>{101});
    // The doubled quote in the literal stands for the single quote of the QO_RATING value the copy
    // read from the node tree.
    EXPECT_EQ(ids(u"SELECT QO_ID FROM VY_SYSTEMOBJECTS WHERE QO_RATING = 'it''s'", nullptr), std::vector<LONG>{101});
    EXPECT_EQ(ids(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE PARENTS(\"QO_NAME='Category-Document'\", \"QO_ID=101\") "
                  u"AND QO_ANCESTOR = 45",
                  nullptr),
              std::vector<LONG>{70});
    // Folder 45 has parent 0, so its chain ends at the top folder 23; 45 and the category 70 below
    // it both count as under 23.
    EXPECT_EQ(ids(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = 23", nullptr), (std::vector<LONG>{45, 70}));
    repository::CloseQueryDatabase(db);

    // The node tree is untouched: the repository reads the calendar back whole.
    std::unique_ptr<repository::SqliteRepository> repository;
    // The repository reopens the same file after the copy is closed and reads the object from the
    // node tree, so the upgrade must have left that tree as it was.
    ASSERT_EQ(repository::SqliteRepository::Open(m_path, repository), S_OK);
    CComPtr<repository::RepositoryInfoObject> calendar;
    ASSERT_EQ(repository->OpenObject(101, calendar), S_OK);
    CComBSTR title;
    ASSERT_EQ(calendar->get_Title(&title), S_OK);
    EXPECT_EQ(std::u16string(title.m_str, title.Length()), u"Business days");
    CComVariant days;
    EXPECT_EQ(calendar->get_Property(CComBSTR(u"QO_TEMPLATE_DAYS"), &days), S_OK);
    // The nested QO_TEMPLATE_DAYS bag, which the copy leaves to the node tree, still comes back as
    // a dispatch value.
    EXPECT_EQ(days.vt, VT_DISPATCH);
}

class FolderTree : public querytest::QueryStoreTest {};

TEST_F(FolderTree, AncestryFollowsMovesLateParentsCyclesAndRemovals) {
    const char16_t* folder = u"KorvaneEnterprise.Folder";
    // C (302) sits under B (301) under A (300). D (303) grants right 3 to principal 31.
    PutAll({{300, 0, folder, u"A"}, {301, 300, folder, u"B"}, {302, 301, u"KorvaneEnterprise.Report", u"C"},
            {303, 0, folder, u"D", {}, {}, {}, {{31, 3}}}});
    const char16_t* underA = u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = 300";
    const char16_t* underD = u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = 303";
    EXPECT_EQ(Ids(underA), (std::vector<LONG>{301, 302}));

    QueryUser reader;
    ASSERT_EQ(repository::ResolveUser(db, 31, reader), S_OK);
    // No grant lies on 302 or on its ancestors 301 and 300, so the reader sees nothing.
    EXPECT_EQ(Ids(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = 302", &reader), std::vector<LONG>{});
    // Only B is written again, yet C's ancestry must follow; the grant on D then reaches 302.
    Put({301, 303, folder, u"B"});  // B moves below D, and C with it
    EXPECT_EQ(Ids(underA), std::vector<LONG>{});
    EXPECT_EQ(Ids(underD), (std::vector<LONG>{301, 302}));
    EXPECT_EQ(Ids(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = 302", &reader), std::vector<LONG>{302});

    // One commit writing a child before its new parent.
    PutAll({{305, 304, u"KorvaneEnterprise.Report", u"late child"}, {304, 300, folder, u"late parent"}});
    EXPECT_EQ(Ids(underA), (std::vector<LONG>{304, 305}));
    EXPECT_EQ(Ids(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = 23 AND QO_ID > 303"),
              (std::vector<LONG>{304, 305}));

    // Parents that lead back to each other end the chain without the top folder.
    PutAll({{306, 307, folder, u"X"}, {307, 306, folder, u"Y"}});
    EXPECT_EQ(Ids(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = 306"), std::vector<LONG>{307});
    EXPECT_EQ(Ids(u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ANCESTOR = 23 AND QO_ID > 305"), std::vector<LONG>{});

    // After the deletion, 305 drops out of the ancestry answers.
    ASSERT_EQ(repository::DeleteQueryCopy(db, 305), S_OK);
    EXPECT_EQ(Ids(underA), std::vector<LONG>{304});
}

}  // namespace
