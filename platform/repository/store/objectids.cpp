/*
 * Decides which stored values name objects by their IDs and finds the highest ID a store names.
 * One fixed set of property names and list names drives two paths. IdsNamedInRows walks an
 * object's flattened rows before they are written, joining list items to their bag by node number.
 * HighestIdNamed reads the same names back from SQLite, first from the tables that hold IDs as
 * columns, then from the properties table. Both go through IdNamedBy, so a value counts as an ID
 * the same way before and after it is stored.
 */
#include "repository/store/objectids.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "repository/queriedproperties.h"
#include "repository/services/schedulingprops.h"
#include "repository/store/sqlitestore.h"

namespace repository::store {

namespace {

// HighestIdNamed binds these names in array order, properties first and lists second, so this
// order sets the query's parameter numbers.
const char16_t* const kIdProperties[] = {WP_QO_PARENTID_W, WP_QO_OWNERID_W, kSchedCalendarTemplate, kSchedServerGroup,
                                         kQueryAclPrincipal};
const char16_t* const kIdLists[] = {kPropDocuments,  kPropRequiredItems, WP_QO_USERGROUPS_W, kSchedDependencies,
                                    kSchedDependants, kSchedMultiPass,    kOptSendList};

bool Among(const char16_t* const* first, const char16_t* const* last, std::u16string_view name) {
    return std::any_of(first, last, [&](const char16_t* known) { return name == known; });
}

// The name as the node tree keeps it: UTF-16 bytes.
std::string StoredName(std::u16string_view name) {
    // Copies the raw code units, so the result has twice as many bytes as characters, matching the
    // blobs the names are bound as.
    return std::string(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(char16_t));
}

// The value of a stored row as the bag reads it back; false for a row that holds no plain value
// (a bag, or one whose stored value does not fit its type: damage, named by the check).
bool StoredValue(sqlite3_stmt* row, int vtColumn, int valueColumn, CComVariant& value) {
    const sqlite3_int64 vtNumber = sqlite3_column_int64(row, vtColumn);
    const VARTYPE vt = VARTYPE(vtNumber);
    // VARTYPE is 16 bits wide; a stored number that does not survive the narrowing, such as 70000,
    // names no type, so the row is refused rather than read as another type.
    if (vtNumber != vt) return false;
    const int type = sqlite3_column_type(row, valueColumn);
    switch (StorageOf(vt)) {
    case Storage::Integer: {
        const sqlite3_int64 n = sqlite3_column_int64(row, valueColumn);
        if (type != SQLITE_INTEGER || !FitsInteger(vt, n)) return false;
        value.Clear();
        SetInteger(value, vt, n);
        return true;
    }
    case Storage::Real:
        // A whole number held in an integer column is read as a real too; VT_R4 is narrowed to
        // float on the way.
        if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return false;
        value.Clear();
        value.vt = vt;
        if (vt == VT_R4) value.fltVal = float(sqlite3_column_double(row, valueColumn));
        else value.dblVal = sqlite3_column_double(row, valueColumn);
        return true;
    case Storage::Text: {
        if (type != SQLITE_BLOB) return false;
        const void* data = sqlite3_column_blob(row, valueColumn);
        // The byte count is halved, rounding down: a 7-byte blob gives 3 code units and drops its
        // odd last byte; an empty blob gives empty text, and the copy is skipped because data may
        // be null.
        const size_t units = size_t(sqlite3_column_bytes(row, valueColumn)) / sizeof(char16_t);
        std::u16string text(units, u'\0');
        if (data && units) std::memcpy(text.data(), data, units * sizeof(char16_t));
        value = CComVariant(text.c_str());
        return true;
    }
    default: return false;
    }
}

struct Highest {
    sqlite3_int64 id = 0;
    std::string where;
    void Take(sqlite3_int64 candidate, const std::string& place) {
        // Only a strictly greater candidate replaces the current one, so a tie keeps the place
        // found first; since id starts at 0, a candidate of 0 or below is never taken.
        if (candidate <= id) return;
        id = candidate;
        where = place;
    }
};

}  // namespace

bool NamesObjectId(std::u16string_view name) { return Among(std::begin(kIdProperties), std::end(kIdProperties), name); }

bool ListsObjectIds(std::u16string_view name) { return Among(std::begin(kIdLists), std::end(kIdLists), name); }

bool IsListItemName(std::u16string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

bool IdNamedBy(const VARIANT& value, LONG& id) {
    CComVariant number;
    // Interfaces are refused before any conversion. Anything else must convert to VT_I4 and be
    // above 0, so the text "139" names 139, while "0", "-5" or "abc" name nothing.
    if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN ||
        FAILED(VariantChangeType(&number, const_cast<VARIANT*>(&value), 0, VT_I4)) || number.lVal <= 0)
        return false;
    id = number.lVal;
    return true;
}

std::vector<LONG> IdsNamedInRows(const std::vector<Row>& rows) {
    // Whether each bag row (by node) is a list of IDs, as HighestIdNamed joins an item to its list.
    std::vector<bool> idList(rows.size() + 1, false);
    std::vector<LONG> ids;
    for (const Row& row : rows) {
        // Nodes run from 1 to rows.size(); a row outside that range can be neither marked nor
        // looked up, so it is passed over.
        if (row.node < 1 || size_t(row.node) > rows.size()) continue;
        if (row.vt == VT_DISPATCH) {
            // Depth-first numbering puts a list's bag row before its items, so this mark is
            // already set when they are read.
            idList[size_t(row.node)] = ListsObjectIds(row.name);
            continue;
        }
        // An item needs a marked parent and a digits-only name, which leaves out the list's count;
        // an ID property counts at any depth.
        const bool item = row.parent > 0 && size_t(row.parent) < idList.size() && idList[size_t(row.parent)] &&
                          IsListItemName(row.name);
        LONG id = 0;
        if ((item || NamesObjectId(row.name)) && IdNamedBy(row.value, id)) ids.push_back(id);
    }
    // Sorted and deduplicated, so IDs 9, 4, 9 come out as 4, 9.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

HRESULT HighestIdNamed(sqlite3* db, sqlite3_int64& highest, std::string& where) {
    highest = 0;
    where.clear();
    Highest found;
    const auto what = [&] { return SqlFailure(db, "Cannot read the IDs the repository names"); };
    // The tables that hold IDs as such: (SQL giving the ID and the object it belongs to, words).
    const struct {
        const char* sql;
        const char* words;  // before the object's ID
    } columns[] = {
        {"SELECT id, id FROM objects ORDER BY id DESC LIMIT 1", "the ID of object "},
        {"SELECT parent_id, id FROM objects ORDER BY parent_id DESC LIMIT 1", "the parent of object "},
        {"SELECT owner_id, id FROM objects WHERE owner_id IS NOT NULL ORDER BY owner_id DESC LIMIT 1",
         "the owner of object "},
        {"SELECT object_id, object_id FROM object_versions ORDER BY object_id DESC LIMIT 1", "the version of object "},
        {"SELECT id, id FROM retired_ids ORDER BY id DESC LIMIT 1", "the ID of the deleted object "},
        {"SELECT principal_id, object_id FROM acl ORDER BY principal_id DESC LIMIT 1", "a grant on object "},
        {"SELECT parent_id, child_id FROM relations ORDER BY parent_id DESC LIMIT 1", "a relation of object "},
        {"SELECT child_id, parent_id FROM relations ORDER BY child_id DESC LIMIT 1", "a relation of object "},
    };
    for (const auto& column : columns) {
        Statement read(db, column.sql);
        if (!read) return what();
        const int rc = read.Step();
        // Each query yields at most the top of its column; a top value that is not an integer is
        // skipped, while any step error ends the whole read.
        if (rc == SQLITE_ROW && sqlite3_column_type(read.get(), 0) == SQLITE_INTEGER)
            found.Take(sqlite3_column_int64(read.get(), 0),
                       column.words + std::to_string(sqlite3_column_int64(read.get(), 1)));
        else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return what();
    }
    // The values of the properties that name IDs, and the items of the lists of IDs, whatever
    // type they are stored as.
    std::vector<std::string> names;
    std::string properties, lists;
    // Each name adds one placeholder and one entry in names, in the same order, so parameter i + 1
    // binds names[i]: five property placeholders, then seven list ones.
    for (const char16_t* name : kIdProperties) {
        properties += properties.empty() ? "?" : ", ?";
        names.push_back(StoredName(name));
    }
    for (const char16_t* name : kIdLists) {
        lists += lists.empty() ? "?" : ", ?";
        names.push_back(StoredName(name));
    }
    // The first half returns ID properties with NULL in the last column. The second returns every
    // row whose parent node is named as a list, carrying that list's name, which marks the row as
    // an item.
    const std::string sql =
        "SELECT p.object_id, p.name, p.vt, p.value, NULL FROM properties p WHERE p.name IN (" + properties +
        ") UNION ALL SELECT p.object_id, p.name, p.vt, p.value, l.name FROM properties p JOIN properties l"
        " ON l.object_id = p.object_id AND l.node = p.parent_node WHERE l.name IN (" + lists + ")";
    Statement rows(db, sql.c_str());
    bool ready = bool(rows);
    for (size_t i = 0; ready && i < names.size(); ++i)
        ready = sqlite3_bind_blob(rows.get(), int(i + 1), names[i].data(), int(names[i].size()), SQLITE_TRANSIENT) ==
                SQLITE_OK;
    if (!ready) return what();
    int rc;
    std::u16string name, list;
    while ((rc = rows.Step()) == SQLITE_ROW) {
        const bool item = sqlite3_column_type(rows.get(), 4) != SQLITE_NULL;
        rows.ColumnUtf16(1, name);
        if (item && !IsListItemName(name)) continue;  // the list's count
        CComVariant value;
        LONG id = 0;
        // A row whose value cannot be read back, or that names no ID, is skipped rather than
        // reported.
        if (!StoredValue(rows.get(), 2, 3, value) || !IdNamedBy(value, id)) continue;
        // Checked before the list's name is read and the place string built, so only a new highest
        // pays for that work.
        if (id <= found.id) continue;
        if (item) rows.ColumnUtf16(4, list);
        found.Take(id, Utf8(item ? list : name) + " of object " + std::to_string(sqlite3_column_int64(rows.get(), 0)));
    }
    // Anything but SQLITE_DONE means the walk stopped on an error; highest and where then stay as
    // cleared at the start.
    if (rc != SQLITE_DONE) return what();
    highest = found.id;
    where = found.where;
    return S_OK;
}

}  // namespace repository::store
