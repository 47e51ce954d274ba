// Pieces the repository's store code shares between its files: statements, error reports, and
// the mapping of property values to stored rows. Internal to platform/repository.
#pragma once
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "morlib/swcharstring.h"
#include "repository/repositoryerrors.h"
#include "repository/store/sqliterepository.h"
#include "uvohelper/propnames.h"

namespace repository::store {

inline constexpr LONG kFirstObjectId = 100;
inline constexpr int kBusyTimeoutMs = 5000;

// Nodes are numbered depth first in bag order, so reading them by ascending node rebuilds every
// bag in its order, each nested bag before what it holds. Parent node 0 is the object's own bag.
// Names and texts are kept as UTF-16 bytes so that they read back exactly as they were given.
inline constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS objects ("
    " id INTEGER PRIMARY KEY,"
    " progid TEXT NOT NULL,"
    " parent_id INTEGER NOT NULL,"
    " title TEXT NOT NULL,"
    " description TEXT NOT NULL,"
    " locale INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS properties ("
    " object_id INTEGER NOT NULL,"
    " node INTEGER NOT NULL,"
    " parent_node INTEGER NOT NULL,"
    " name BLOB NOT NULL,"
    " flags INTEGER NOT NULL,"
    " vt INTEGER NOT NULL,"
    " value,"
    " PRIMARY KEY (object_id, node));"
    // Raised by every commit of the object, so that a commit can tell whether the object was
    // committed by someone else since it was read.
    "CREATE TABLE IF NOT EXISTS object_versions ("
    " object_id INTEGER PRIMARY KEY,"
    " version INTEGER NOT NULL);";

inline std::u16string Text(const char* utf8) { return MorLib400::Utf8ToUtf16(utf8 ? utf8 : ""); }

// Sets the thread's error information to the message and returns hr.
inline HRESULT Report(HRESULT hr, const std::string& message) {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
        std::u16string source = u"Repository";
        std::u16string text = Text(message.c_str());
        create->SetSource(source.data());
        create->SetDescription(text.data());
        IErrorInfo* info = nullptr;
        if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
            SetErrorInfo(0, info);
            info->Release();
        }
        create->Release();
    }
    return hr;
}

// Keeps what the failing callee reported; reports the message only when it reported nothing.
inline HRESULT ReportUnlessSet(HRESULT hr, const std::string& message) {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        SetErrorInfo(0, info);
        info->Release();
        return hr;
    }
    return Report(hr, message);
}

inline HRESULT SqlFailure(sqlite3* db, const std::string& what) {
    return Report(E_FAIL, what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) m_stmt = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    int Step() { return sqlite3_step(m_stmt); }
    void Reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    bool BindInt(int index, sqlite3_int64 value) { return sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK; }
    bool BindText(int index, const std::u16string& text) {
        const std::string utf8 = MorLib400::Utf16ToUtf8(text);
        return sqlite3_bind_text(m_stmt, index, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool BindUtf16(int index, const char16_t* data, size_t length) {
        if (length == 0) return sqlite3_bind_zeroblob(m_stmt, index, 0) == SQLITE_OK;
        return sqlite3_bind_blob64(m_stmt, index, data, sqlite3_uint64(length * sizeof(char16_t)),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool BindNull(int index) { return sqlite3_bind_null(m_stmt, index) == SQLITE_OK; }

    std::u16string ColumnUtf16(int column) const {
        const void* data = sqlite3_column_blob(m_stmt, column);
        const size_t bytes = size_t(sqlite3_column_bytes(m_stmt, column));
        std::u16string text(bytes / sizeof(char16_t), u'\0');
        if (data && !text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
        return text;
    }
    std::u16string ColumnText(int column) const {
        return Text(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Runs fixed SQL without values (transaction control, the schema).
inline bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// ---- values ----------------------------------------------------------------------------------

enum class Storage { Null, Integer, Real, Text, Bag, Unsupported };

inline Storage StorageOf(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY: case VT_NULL: return Storage::Null;
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8: case VT_ERROR: case VT_BOOL: case VT_CY: return Storage::Integer;
    case VT_R4: case VT_R8: case VT_DATE: return Storage::Real;
    case VT_BSTR: return Storage::Text;
    case VT_DISPATCH: return Storage::Bag;
    default: return Storage::Unsupported;
    }
}

inline sqlite3_int64 IntegerOf(const VARIANT& v) {
    switch (v.vt) {
    case VT_I1: return v.cVal;
    case VT_UI1: return v.bVal;
    case VT_I2: return v.iVal;
    case VT_UI2: return v.uiVal;
    case VT_I4: case VT_INT: return v.lVal;
    case VT_UI4: case VT_UINT: return v.ulVal;
    case VT_ERROR: return v.scode;
    case VT_BOOL: return v.boolVal;
    case VT_UI8: return sqlite3_int64(v.ullVal);  // kept bit for bit
    default: return v.llVal;                      // VT_I8, VT_CY
    }
}

// Whether a stored integer fits the type it is stored as; anything else is damage (it would
// otherwise be cut to another value).
inline bool FitsInteger(VARTYPE vt, sqlite3_int64 n) {
    auto within = [n](sqlite3_int64 low, sqlite3_int64 high) { return n >= low && n <= high; };
    switch (vt) {
    case VT_I1: return within(-128, 127);
    case VT_UI1: return within(0, 255);
    case VT_I2: case VT_BOOL: return within(-32768, 32767);
    case VT_UI2: return within(0, 65535);
    case VT_I4: case VT_INT: case VT_ERROR: return within(INT32_MIN, INT32_MAX);
    case VT_UI4: case VT_UINT: return within(0, UINT32_MAX);
    default: return true;  // 64-bit types are kept bit for bit
    }
}

inline void SetInteger(VARIANT& v, VARTYPE vt, sqlite3_int64 n) {
    VariantInit(&v);
    v.vt = vt;
    switch (vt) {
    case VT_I1: v.cVal = char(n); break;
    case VT_UI1: v.bVal = BYTE(n); break;
    case VT_I2: v.iVal = SHORT(n); break;
    case VT_UI2: v.uiVal = USHORT(n); break;
    case VT_I4: case VT_INT: v.lVal = LONG(n); break;
    case VT_UI4: case VT_UINT: v.ulVal = ULONG(n); break;
    case VT_ERROR: v.scode = SCODE(n); break;
    case VT_BOOL: v.boolVal = VARIANT_BOOL(n); break;
    case VT_UI8: v.ullVal = ULONGLONG(n); break;
    default: v.llVal = n; break;
    }
}

// One stored property.
struct Row {
    LONG node = 0;
    LONG parent = 0;
    std::u16string name;
    LONG flags = 0;
    VARTYPE vt = VT_EMPTY;
    CComVariant value;  // empty for a nested bag
};

inline std::string Utf8(const std::u16string& text) { return MorLib400::Utf16ToUtf8(text); }

inline CComPtr<IUnknown> Identity(IUnknown* object) {
    CComPtr<IUnknown> identity;
    if (object) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    return identity;
}

// Flattens a bag and its nested bags into rows; `path` holds the bags being walked, so that a
// bag that holds itself is refused instead of walked for ever.
inline HRESULT Flatten(IPropBag* bag, LONG parent, bool top, std::vector<Row>& rows, std::vector<IUnknown*>& path) {
    std::vector<PropBagEntry> entries;
    HRESULT hr = ListPropBag(bag, entries);
    if (FAILED(hr)) return ReportUnlessSet(hr, "A property bag could not be read");
    for (PropBagEntry& entry : entries) {
        // The mark of an object that was never committed does not survive its commit, nor do the
        // properties computed when an object is read.
        if (top && (entry.name == WP_QO_NEWOBJECT_W || entry.name == WP_QO_PATH_W)) continue;
        Row row;
        row.node = LONG(rows.size()) + 1;
        row.parent = parent;
        row.name = entry.name;
        row.flags = entry.flags;
        if (entry.nested) {
            CComPtr<IUnknown> identity = Identity(entry.nested);
            if (std::find(path.begin(), path.end(), identity.p) != path.end())
                return Report(E_INVALIDARG, "The nested bag " + Utf8(entry.name) + " holds itself");
            row.vt = VT_DISPATCH;
            rows.push_back(std::move(row));
            path.push_back(identity.p);
            hr = Flatten(entry.nested, rows.back().node, false, rows, path);
            path.pop_back();
            if (FAILED(hr)) return hr;
            continue;
        }
        const Storage storage = StorageOf(entry.value.vt);
        if (storage == Storage::Unsupported || storage == Storage::Bag)
            return Report(DISP_E_BADVARTYPE, "The property " + Utf8(entry.name) + " holds a value of type " +
                                                 std::to_string(entry.value.vt) +
                                                 ", which the repository cannot store");
        row.vt = entry.value.vt;
        row.value = entry.value;
        rows.push_back(std::move(row));
    }
    return S_OK;
}

// A property of the top bag as a number or a text; false when it is missing or does not convert.
inline bool TopValue(IPropBag* bag, const OLECHAR* name, VARTYPE vt, CComVariant& out) {
    CComVariant key(name);
    CComPtr<IPropBagProperty> property;
    if (FAILED(bag->get_Item(key, &property)) || !property) return false;
    CComVariant value;
    if (FAILED(property->get_Value(&value))) return false;
    return SUCCEEDED(VariantChangeType(&out, &value, 0, vt));
}

inline std::u16string TopText(IPropBag* bag, const OLECHAR* name) {
    CComVariant v;
    return TopValue(bag, name, VT_BSTR, v) && v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal))
                                                        : std::u16string();
}

inline LONG TopNumber(IPropBag* bag, const OLECHAR* name, LONG fallback) {
    CComVariant v;
    return TopValue(bag, name, VT_I4, v) ? v.lVal : fallback;
}

inline HRESULT PutTop(IPropBag* bag, const OLECHAR* name, const VARIANT& value) {
    CComBSTR key(name);
    return bag->Add(key, value, 0, nullptr);
}

// One row's own part of the digest: its name, flags, type and value.
inline std::string DigestOfRow(const std::u16string& name, LONG flags, VARTYPE vt, const VARIANT& value) {
    std::string out = Utf8(name) + ',' + std::to_string(flags) + ',' + std::to_string(vt) + ':';
    switch (StorageOf(vt)) {
    case Storage::Integer: out += std::to_string(IntegerOf(value)); break;
    case Storage::Real: {
        const double d = vt == VT_R4 ? double(value.fltVal) : value.dblVal;
        out.append(reinterpret_cast<const char*>(&d), sizeof d);
        break;
    }
    case Storage::Text:
        out += std::to_string(value.bstrVal ? SysStringLen(value.bstrVal) : 0) + '#';
        if (value.bstrVal)
            out.append(reinterpret_cast<const char*>(value.bstrVal), SysStringLen(value.bstrVal) * 2);
        break;
    default: break;
    }
    return out;
}

// A row as the digest takes it: where it sits and its own part.
struct DigestRow {
    LONG node = 0;    // numbered from 1, depth first: a bag's rows come after it
    LONG parent = 0;  // 0 for the top bag
    bool bag = false;
    bool zeroCount = false;  // the count 0 of a list (QO_TOTAL)
    std::string own;
};

inline DigestRow DigestRowOf(LONG node, LONG parent, const std::u16string& name, LONG flags, VARTYPE vt,
                             const VARIANT& value) {
    DigestRow row;
    row.node = node;
    row.parent = parent;
    row.bag = vt == VT_DISPATCH;
    row.zeroCount = !row.bag && name == u"QO_TOTAL" && StorageOf(vt) == Storage::Integer && IntegerOf(value) == 0;
    row.own = DigestOfRow(name, flags, vt, value);
    return row;
}

// The rows of a bag as one text, to tell whether an object changed since it was read: what the
// object holds, not where its views put it. The properties of each bag are taken in the order of
// their names (a list's order is in its items' names), and a nested bag that holds nothing, or a
// list that holds no item (only its count 0), is taken as absent: reading a part makes it empty.
inline std::string Digest(std::vector<DigestRow> rows) {
    std::vector<std::vector<size_t>> children(rows.size() + 1);  // by node; 0 is the top bag
    for (size_t i = 0; i < rows.size(); ++i) {
        const DigestRow& row = rows[i];
        if (row.parent >= 0 && size_t(row.parent) < children.size()) children[size_t(row.parent)].push_back(i);
    }
    // Deepest bags first: nodes are numbered depth first, so every child's node is above its bag's.
    std::vector<std::string> bags(rows.size() + 1);
    for (size_t node = rows.size() + 1; node-- > 0;) {
        std::vector<std::string> entries;
        entries.reserve(children[node].size());
        bool onlyZeroCount = true;
        for (size_t i : children[node]) {
            DigestRow& row = rows[i];
            if (!row.bag) {
                onlyZeroCount = onlyZeroCount && row.zeroCount;
                entries.push_back(std::move(row.own) + '\n');
                continue;
            }
            const size_t child = size_t(row.node) < bags.size() ? size_t(row.node) : 0;
            std::string held = child ? std::move(bags[child]) : std::string();
            if (held.empty()) continue;
            onlyZeroCount = false;
            entries.push_back(std::move(row.own) + '{' + held + "}\n");
        }
        // A list without items holds its count (QO_TOTAL, as the bag views keep it) alone.
        if (node != 0 && onlyZeroCount) entries.clear();
        std::sort(entries.begin(), entries.end());
        size_t length = 0;
        for (const std::string& entry : entries) length += entry.size();
        std::string text;
        text.reserve(length);
        for (const std::string& entry : entries) text += entry;
        bags[node] = std::move(text);
    }
    return std::move(bags[0]);
}

inline std::string Digest(const std::vector<Row>& rows) {
    std::vector<DigestRow> digestRows;
    digestRows.reserve(rows.size());
    for (const Row& row : rows)
        digestRows.push_back(DigestRowOf(row.node, row.parent, row.name, row.flags, row.vt, row.value));
    return Digest(std::move(digestRows));
}

struct Pending {
    CComPtr<ISDesktopPlugin> plugin;
    CComPtr<RepositoryInfoObject> object;
    std::vector<Row> rows;
    std::u16string progId, title, description;
    LONG parentId = 0;
    LONG locale = 0;
};

}  // namespace repository::store
