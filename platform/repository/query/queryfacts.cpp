/*
 * Reduces one object, given either as its live property bag or as its stored node-tree rows, to
 * the facts the query copy searches: top-level scalar values under upper-cased names, the IDs in
 * the user-group and document collections, and (principal, right) pairs from the ACL. FactsFromBag
 * walks the bag with ListPropBag, at most three levels deep. FactsFromNodeTree rebuilds the same
 * shape from flat rows, remembering each nested bag node so that later rows can find their holder.
 * Both clear the output first and share the helpers for names, slots, values and IDs, so that both
 * sources classify entries the same way.
 */
#include "repository/query/queryfacts.h"

#include <cstring>
#include <map>

#include "atl/atlbase.h"
#include "morlib/swcharstring.h"
#include "repository/propbag/memorypropbag.h"
#include "repository/query/queryschema.h"

namespace repository {

using querysql::SqlValue;

namespace {

// Which part of the facts a nested bag feeds; the node-tree reader also uses Scalar to mark an ACL
// item bag, which has no slot of its own.
enum class Slot { Scalar, UserGroups, Documents, Acl, Other };

// The nested bags the copy reads; any other nested bag is left to the node tree.
Slot SlotOfNested(const std::string& upperName) {
    if (upperName == UpperName(kQueryUserGroupsProperty)) return Slot::UserGroups;
    if (upperName == UpperName(kQueryDocumentsProperty)) return Slot::Documents;
    if (upperName == UpperName(kQueryAclProperty)) return Slot::Acl;
    return Slot::Other;
}

// Items of a bag collection are named by their number.
bool IsItemName(const std::u16string& name) {
    // An empty name is not an item; any run of ASCII digits is, so "01" counts as well as "1".
    if (name.empty()) return false;
    for (char16_t c : name)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Integers of every width, error codes and booleans become 64-bit integers, floats and dates
// become doubles, and text becomes UTF-8; any other type gives no value, which AddScalar drops.
SqlValue ValueOfVariant(const VARIANT& v) {
    switch (v.vt) {
    case VT_I1: return sqlite3_int64(v.cVal);
    case VT_UI1: return sqlite3_int64(v.bVal);
    case VT_I2: return sqlite3_int64(v.iVal);
    case VT_UI2: return sqlite3_int64(v.uiVal);
    case VT_I4: case VT_INT: return sqlite3_int64(v.lVal);
    case VT_UI4: case VT_UINT: return sqlite3_int64(v.ulVal);
    case VT_I8: return sqlite3_int64(v.llVal);
    case VT_UI8: return sqlite3_int64(v.ullVal);
    case VT_ERROR: return sqlite3_int64(v.scode);
    // Any nonzero boolean, VARIANT_TRUE (-1) included, is stored as 1, so a search for 1 finds it.
    case VT_BOOL: return sqlite3_int64(v.boolVal ? 1 : 0);
    case VT_R4: return double(v.fltVal);
    case VT_R8: case VT_DATE: return v.dblVal;
    // A null BSTR reads as empty text, which is kept as a value rather than dropped as missing.
    case VT_BSTR:
        return MorLib400::Utf16ToUtf8(v.bstrVal ? std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))
                                                : std::u16string_view());
    default: return std::monostate{};
    }
}

// An ID item: a whole number that fits 32 bits.
bool IdOf(const SqlValue& value, LONG& id) {
    const auto* i = std::get_if<sqlite3_int64>(&value);
    // Only integers qualify: a double such as 3.0 is refused, and 5000000000 fails the round trip
    // through LONG.
    if (!i || *i != sqlite3_int64(LONG(*i))) return false;
    id = LONG(*i);
    return true;
}

void AddScalar(ObjectFacts& facts, std::string name, SqlValue value) {
    // No value adds nothing, so an earlier scalar of the same name stays as it was.
    if (std::holds_alternative<std::monostate>(value)) return;
    for (auto& [n, v] : facts.scalars)
        if (n == name) {  // names that differ only in letter case: the last one counts
            v = std::move(value);
            return;
        }
    facts.scalars.emplace_back(std::move(name), std::move(value));
}

void AddItem(ObjectFacts& facts, Slot slot, const SqlValue& value) {
    LONG id = 0;
    // An item that is not a 32-bit integer is dropped; duplicates are kept as they come.
    if (!IdOf(value, id)) return;
    (slot == Slot::UserGroups ? facts.userGroups : facts.documents).push_back(id);
}

std::u16string BlobText(sqlite3_stmt* s, int column) {
    const void* data = sqlite3_column_blob(s, column);
    const size_t bytes = size_t(sqlite3_column_bytes(s, column));
    // Two bytes per char16_t, so an odd trailing byte is left out; a NULL or empty blob gives
    // empty text.
    std::u16string text(bytes / sizeof(char16_t), u'\0');
    if (data && !text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
    return text;
}

// A stored value as the bag would hold it (see the node tree's writer).
SqlValue ValueOfNode(sqlite3_stmt* s, VARTYPE vt, int column) {
    const int type = sqlite3_column_type(s, column);
    if (type == SQLITE_NULL) return std::monostate{};
    switch (vt) {
    case VT_BOOL: return sqlite3_int64(sqlite3_column_int64(s, column) ? 1 : 0);
    case VT_R4: case VT_R8: case VT_DATE: return sqlite3_column_double(s, column);
    // Text is read only from a UTF-16 blob; text kept in any other storage class reads as empty.
    case VT_BSTR: return type == SQLITE_BLOB ? MorLib400::Utf16ToUtf8(BlobText(s, column)) : std::string();
    case VT_EMPTY: case VT_NULL: case VT_DISPATCH: return std::monostate{};
    // Integer types count only when the row holds an INTEGER.
    default: return type == SQLITE_INTEGER ? SqlValue(sqlite3_column_int64(s, column)) : SqlValue();
    }
}

}  // namespace

std::string UpperName(const std::u16string& name) {
    std::string utf8 = MorLib400::Utf16ToUtf8(name);
    // Only the bytes 'a' to 'z' change; multibyte UTF-8 letters are left alone, so "é" and "É"
    // stay distinct.
    for (char& c : utf8)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return utf8;
}

// Exact comparison, so the caller must pass the name already upper-cased, such as "QO_NAME".
const SqlValue* ObjectFacts::Find(const char* upperName) const {
    for (const auto& [n, v] : scalars)
        if (n == upperName) return &v;
    return nullptr;
}

HRESULT FactsFromBag(IPropBag* bag, ObjectFacts& facts) {
    // Cleared first, so an error return leaves only what was gathered before the failing
    // ListPropBag call.
    facts = {};
    std::vector<PropBagEntry> entries;
    HRESULT hr = ListPropBag(bag, entries);
    if (FAILED(hr)) return hr;
    for (PropBagEntry& entry : entries) {
        std::string name = UpperName(entry.name);
        if (!entry.nested) {
            // The mark of an object never committed is not stored, so it is not searched either.
            if (name != "QO_NEWOBJECT") AddScalar(facts, std::move(name), ValueOfVariant(entry.value));
            continue;
        }
        const Slot slot = SlotOfNested(name);
        if (slot == Slot::Other) continue;
        std::vector<PropBagEntry> items;
        if (FAILED(hr = ListPropBag(entry.nested, items))) return hr;
        for (PropBagEntry& item : items) {
            if (!IsItemName(item.name)) continue;
            // Group and document items are direct values; a nested item in these collections is
            // ignored.
            if (slot != Slot::Acl) {
                if (!item.nested) AddItem(facts, slot, ValueOfVariant(item.value));
                continue;
            }
            if (!item.nested) continue;
            std::vector<PropBagEntry> pair;
            if (FAILED(hr = ListPropBag(item.nested, pair))) return hr;
            LONG principal = 0, right = 0;
            bool hasPrincipal = false, hasRight = false;
            for (PropBagEntry& field : pair) {
                if (field.nested) continue;
                const std::string fieldName = UpperName(field.name);
                // If a field repeats, the later one decides, and a later non-ID value clears
                // hasPrincipal or hasRight.
                if (fieldName == UpperName(kQueryAclPrincipal))
                    hasPrincipal = IdOf(ValueOfVariant(field.value), principal);
                else if (fieldName == UpperName(kQueryAclRight))
                    hasRight = IdOf(ValueOfVariant(field.value), right);
            }
            // A grant needs both IDs; an item with only one of them is dropped.
            if (hasPrincipal && hasRight) facts.grants.emplace_back(principal, right);
        }
    }
    return S_OK;
}

HRESULT FactsFromNodeTree(sqlite3* db, LONG id, ObjectFacts& facts) {
    // Rows come in ascending node order; a value whose parent bag has not been recorded by then is
    // not attributed to any collection.
    facts = {};
    querysql::Statement read(db,
                             "SELECT node, parent_node, name, vt, value FROM properties "
                             "WHERE object_id = ?1 ORDER BY node");
    if (!read || !read.BindInt(1, id)) return querysql::SqlFailure(db, "Cannot read the node tree");
    struct Node {
        Slot slot;
        LONG parent;  // its bag's node (0: the object's own bag)
        bool itemName;
        std::string name;
    };
    // Every nested bag node seen so far, keyed by node number.
    std::map<LONG, Node> bags;  // nested bag nodes
    // An ACL item bag collects its two fields until the object is read.
    std::map<LONG, std::pair<std::pair<bool, LONG>, std::pair<bool, LONG>>> aclItems;
    int rc;
    while ((rc = read.Step()) == SQLITE_ROW) {
        sqlite3_stmt* s = read.get();
        const LONG node = LONG(read.Int(0));
        const LONG parent = LONG(read.Int(1));
        const std::u16string rawName = BlobText(s, 2);
        const VARTYPE vt = VARTYPE(read.Int(3));
        std::string name = UpperName(rawName);
        // VT_DISPATCH rows are nested bags, not values: only their node is recorded.
        if (vt == VT_DISPATCH) {
            Slot slot = Slot::Other;
            // Only top-level bags take a collection slot; a bag directly inside the top-level ACL
            // bag is marked as an ACL item, and deeper bags stay Other.
            if (parent == 0) slot = SlotOfNested(name);
            else if (auto p = bags.find(parent); p != bags.end() && p->second.slot == Slot::Acl && p->second.parent == 0)
                slot = Slot::Scalar;  // an ACL item bag
            bags[node] = Node{slot, parent, IsItemName(rawName), name};
            // Only ACL item bags with numeric names collect fields; values in other bags under the
            // ACL are ignored.
            if (slot == Slot::Scalar && IsItemName(rawName)) aclItems[node] = {};
            continue;
        }
        SqlValue value = ValueOfNode(s, vt, 4);
        if (parent == 0) {
            AddScalar(facts, std::move(name), std::move(value));
            continue;
        }
        auto bag = bags.find(parent);
        if (bag == bags.end()) continue;
        const Node& holder = bag->second;
        // Items count only in a top-level collection bag, as in the bag reader.
        if ((holder.slot == Slot::UserGroups || holder.slot == Slot::Documents) && holder.parent == 0) {
            if (IsItemName(rawName)) AddItem(facts, holder.slot, value);
        } else if (auto item = aclItems.find(parent); item != aclItems.end()) {
            LONG n = 0;
            // A field that is not a 32-bit integer leaves the item's earlier value for it
            // unchanged.
            if (!IdOf(value, n)) continue;
            if (name == UpperName(kQueryAclPrincipal)) item->second.first = {true, n};
            else if (name == UpperName(kQueryAclRight)) item->second.second = {true, n};
        }
    }
    if (rc != SQLITE_DONE) return querysql::SqlFailure(db, "Cannot read the node tree of object " + std::to_string(id));
    // Grants are formed only after all rows are read, since the two fields arrive as separate
    // rows; the map yields them in node order.
    for (const auto& [node, fields] : aclItems)
        if (fields.first.first && fields.second.first) facts.grants.emplace_back(fields.first.second, fields.second.second);
    return S_OK;
}

}  // namespace repository
