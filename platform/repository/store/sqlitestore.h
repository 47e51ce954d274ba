// Pieces the repository's store code shares between its files: statements, error reports, and
// the mapping of property values to stored rows. Internal to platform/repository.
#pragma once
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "morlib/swcharstring.h"
#include "repository/query/queryschema.h"
#include "repository/query/querysql.h"
#include "repository/repositoryerrors.h"
#include "repository/sqliterepository.h"
#include "uvohelper/propnames.h"

namespace repository::store {

using querysql::kBusyTimeoutMs;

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

// The size the log's file is brought back to, when it grew larger, as it begins again from its start:
// 2,000 pages of 4 KiB with their frame headers, twice what SQLite's own checkpoint lets it reach.
inline constexpr const char* kLogSizeLimitSql = "PRAGMA journal_size_limit = 8240032";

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

using querysql::SqlFailure;

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : m_stmt(querysql::Prepare(db, sql)) {}
    // One of the connection's kept statements (querysql.h), for what every read runs.
    Statement(sqlite3* db, const char* sql, querysql::Prepared) : m_keptBy(db), m_keptSql(sql) {
        m_stmt = querysql::TakeStatement(db, m_keptSql);
        if (!m_stmt) m_keptBy = nullptr;
    }
    ~Statement() {
        if (m_keptBy)
            querysql::GiveBackStatement(m_keptBy, m_keptSql, m_stmt);
        else
            sqlite3_finalize(m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    int Step() {
        const int rc = querysql::StepRead(m_stmt, m_gaveRow);
        m_gaveRow = m_gaveRow || rc == SQLITE_ROW;
        return rc;
    }
    void Reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_gaveRow = false;
    }
    // Steps a lookup that is asked only whether a row comes (SQLITE_ROW or SQLITE_DONE), and resets
    // it, its values kept: a statement left on a row keeps its connection's read open, past the
    // COMMIT of the write it is part of, and SQLite cannot fold the log into the store meanwhile.
    int Probe() {
        const int rc = Step();
        sqlite3_reset(m_stmt);
        m_gaveRow = false;
        return rc;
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
        std::u16string text;
        ColumnUtf16(column, text);
        return text;
    }
    // The same into `text`, whose room is used again.
    void ColumnUtf16(int column, std::u16string& text) const {
        const void* data = sqlite3_column_blob(m_stmt, column);
        const size_t bytes = size_t(sqlite3_column_bytes(m_stmt, column));
        text.resize(bytes / sizeof(char16_t));
        if (data && !text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
    }
    // The same as a new BSTR (null when out of memory).
    BSTR ColumnBstr(int column) const {
        const void* data = sqlite3_column_blob(m_stmt, column);
        const size_t units = size_t(sqlite3_column_bytes(m_stmt, column)) / sizeof(char16_t);
        BSTR text = SysAllocStringLen(nullptr, UINT(units));
        if (text && data && units) std::memcpy(text, data, units * sizeof(char16_t));
        return text;
    }
    // The whole text, a NUL in it included.
    std::u16string ColumnText(int column) const {
        const char* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        if (!utf8) return std::u16string();
        return MorLib400::Utf8ToUtf16(std::string_view(utf8, size_t(sqlite3_column_bytes(m_stmt, column))));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    bool m_gaveRow = false;  // since it was last reset
    sqlite3* m_keptBy = nullptr;
    std::string m_keptSql;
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

// A 128-bit hash in two lanes, fed in 64-bit words: what the digest of an object is made of.
class DigestHasher {
public:
    void Word(uint64_t k) {
        a_ = Step(a_, k, 0x9E3779B97F4A7C15ull);
        b_ = Step(b_, k, 0xC6A4A7935BD1E995ull);
    }
    // Bytes, led by their count, so that no two runs of texts feed the same words.
    void Bytes(const void* data, size_t size) {
        Word(size);
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (; size >= 8; p += 8, size -= 8) {
            uint64_t k;
            std::memcpy(&k, p, 8);
            Word(k);
        }
        if (size) {
            uint64_t k = 0;
            std::memcpy(&k, p, size);
            Word(k);
        }
    }
    uint64_t A() const { return Final(a_); }
    uint64_t B() const { return Final(b_); }

private:
    static uint64_t Step(uint64_t h, uint64_t k, uint64_t m) {
        k *= m;
        k ^= k >> 47;
        k *= m;
        return (h ^ k) * m + 0x2545F4914F6CDD1Dull;
    }
    static uint64_t Final(uint64_t h) {
        h ^= h >> 30;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 27;
        h *= 0x94D049BB133111EBull;
        return h ^ (h >> 31);
    }
    uint64_t a_ = 0x243F6A8885A308D3ull, b_ = 0x13198A2E03707344ull;
};

// A row as the digest takes it: where it sits and the hash of its own part (name, flags, type and
// value).
struct DigestRow {
    LONG node = 0;    // numbered from 1, depth first: a bag's rows come after it
    LONG parent = 0;  // 0 for the top bag; below 0 for a row the digest leaves out
    bool bag = false;
    bool zeroCount = false;  // the count 0 of a list (QO_TOTAL)
    uint64_t a = 0, b = 0;
};

inline DigestRow DigestRowOf(LONG node, LONG parent, std::u16string_view name, LONG flags, VARTYPE vt,
                             const VARIANT& value) {
    DigestRow row;
    row.node = node;
    row.parent = parent;
    row.bag = vt == VT_DISPATCH;
    DigestHasher hasher;
    hasher.Word(row.bag ? 2 : 1);
    hasher.Bytes(name.data(), name.size() * sizeof(char16_t));
    hasher.Word(uint64_t(uint32_t(flags)));
    hasher.Word(vt);
    switch (StorageOf(vt)) {
    case Storage::Integer: {
        const sqlite3_int64 number = IntegerOf(value);
        hasher.Word(uint64_t(number));
        row.zeroCount = number == 0 && name == u"QO_TOTAL";
        break;
    }
    case Storage::Real: {
        const double d = vt == VT_R4 ? double(value.fltVal) : value.dblVal;
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        hasher.Word(bits);
        break;
    }
    case Storage::Text:
        hasher.Bytes(value.bstrVal, value.bstrVal ? SysStringLen(value.bstrVal) * sizeof(OLECHAR) : 0);
        break;
    default: break;
    }
    row.a = hasher.A();
    row.b = hasher.B();
    return row;
}

// What an object holds, to tell whether it changed since it was read: not where its views put it.
// The properties of a bag count in any order (a list's order is in its items' names): each bag is
// the sum of its entries' hashes. A nested bag that holds nothing, or a list that holds no item
// (only its count 0), is taken as absent: reading a part makes it empty. Fed row by row as the
// rows come, each bag after the bag that holds it; what it keeps is one sum per bag, none per
// plain value, so that reading a big object costs no second copy of its rows.
class DigestBuilder {
public:
    static constexpr LONG kTop = 0;

    // A plain value of the bag `parent` (kTop, or a number AddBag gave).
    void AddValue(LONG parent, const DigestRow& row) {
        Sum& sum = m_bags[size_t(parent)].sum;
        sum.count += 1;
        sum.a += row.a;
        sum.b += row.b;
        sum.onlyZeroCount = sum.onlyZeroCount && row.zeroCount;
    }
    // A nested bag of the bag `parent`, named `name`; the number its own rows name as their
    // parent. A bag left out of the digest (with all it holds) still tells whether it holds
    // anything.
    LONG AddBag(LONG parent, const DigestRow& row, std::u16string_view name = {}, bool inDigest = true) {
        m_bags.push_back(Bag{parent, inDigest, row.a, row.b, Sum{}, std::u16string(name)});
        return LONG(m_bags.size() - 1);
    }
    std::string Finish() {
        // Deepest bags first: a bag comes after the bag that holds it, so its sum is whole before
        // it is added to its holder's.
        for (size_t i = m_bags.size(); i-- > 1;) {
            const Bag& bag = m_bags[i];
            const Sum inner = Held(bag.sum);
            if (inner.count == 0 || !bag.inDigest) continue;
            DigestHasher hasher;
            for (uint64_t word : {bag.a, bag.b, inner.count, inner.a, inner.b}) hasher.Word(word);
            Sum& sum = m_bags[size_t(bag.parent)].sum;
            sum.count += 1;
            sum.a += hasher.A();
            sum.b += hasher.B();
            sum.onlyZeroCount = false;
        }
        const Sum& top = m_bags[0].sum;
        std::string text(sizeof(uint64_t) * 3, '\0');
        std::memcpy(&text[0], &top.count, 8);
        std::memcpy(&text[8], &top.a, 8);
        std::memcpy(&text[16], &top.b, 8);
        return text;
    }
    // After Finish: the nested bags that hold nothing (by the digest's rule: nothing but a list's
    // count 0 and bags that hold nothing; what Finish leaves a bag's sum saying), each by its path
    // of names from the top bag (each name after its length), as RowPaths gives it.
    std::set<std::u16string> EmptyParts() const {
        std::set<std::u16string> parts;
        for (size_t i = 1; i < m_bags.size(); ++i)
            if (m_bags[i].sum.onlyZeroCount) parts.insert(PathOf(i));
        return parts;
    }

private:
    struct Sum {
        uint64_t count = 0, a = 0, b = 0;
        bool onlyZeroCount = true;
    };
    struct Bag {
        LONG parent = 0;
        bool inDigest = true;
        uint64_t a = 0, b = 0;  // the bag's own row
        Sum sum;                // of what it holds
        std::u16string name;
    };
    static Sum Held(const Sum& sum) { return sum.onlyZeroCount ? Sum{} : sum; }
    std::u16string PathOf(size_t bag) const {
        std::u16string path = bag == 0 ? std::u16string() : PathOf(size_t(m_bags[bag].parent));
        if (bag == 0) return path;
        path += char16_t(m_bags[bag].name.size());
        path += m_bags[bag].name;
        return path;
    }

    std::vector<Bag> m_bags{Bag{}};  // 0 is the top bag
};

// The digest of rows numbered from 1 depth first, each naming its bag by that bag's number (0 for
// the top bag). A row below 0, or naming a bag that does not come before it, is left out.
inline std::string Digest(const std::vector<DigestRow>& rows) {
    DigestBuilder builder;
    std::vector<LONG> bagOfNode(rows.size() + 1, -1);  // the builder's number of each bag row
    bagOfNode[0] = DigestBuilder::kTop;
    for (const DigestRow& row : rows) {
        if (row.parent < 0 || row.parent >= row.node || size_t(row.parent) >= bagOfNode.size()) continue;
        const LONG parent = bagOfNode[size_t(row.parent)];
        if (parent < 0) continue;
        if (!row.bag) {
            builder.AddValue(parent, row);
            continue;
        }
        const LONG bag = builder.AddBag(parent, row);
        if (size_t(row.node) < bagOfNode.size()) bagOfNode[size_t(row.node)] = bag;
    }
    return builder.Finish();
}

inline std::string Digest(const std::vector<Row>& rows) {
    std::vector<DigestRow> digestRows;
    digestRows.reserve(rows.size());
    for (const Row& row : rows)
        digestRows.push_back(DigestRowOf(row.node, row.parent, row.name, row.flags, row.vt, row.value));
    return Digest(digestRows);
}

// The parts (nested bags) of an object that hold nothing by the digest's rule (nothing but a
// list's count 0 and parts that hold nothing), each by the path of names that leads to it from
// the top bag. An object remembers those it was stored with: a commit writes no other part that
// holds nothing, so that a part a read made empty is not written with the object's next change,
// while one another client stored empty stays as it was.
inline std::vector<bool> HoldsNothing(const std::vector<DigestRow>& rows) {
    // By node (1-based, depth first: a bag's rows come after it). A bag holds something when one
    // of its rows is a value other than a list's count 0, or a bag that holds something.
    std::vector<bool> holds(rows.size() + 1, false), empty(rows.size() + 1, false);
    for (size_t i = rows.size(); i-- > 0;) {
        const DigestRow& row = rows[i];
        if (row.node < 1 || size_t(row.node) > rows.size()) continue;
        const bool something = row.bag ? holds[size_t(row.node)] : !row.zeroCount;
        if (row.bag) empty[size_t(row.node)] = !something;
        if (something && row.parent > 0 && size_t(row.parent) < holds.size()) holds[size_t(row.parent)] = true;
    }
    return empty;
}

// Each row's path of names from the top bag, as one text (each name after its length).
inline std::vector<std::u16string> RowPaths(const std::vector<LONG>& parents, const std::vector<std::u16string>& names) {
    std::vector<std::u16string> paths(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const LONG parent = parents[i];
        std::u16string path = parent > 0 && size_t(parent) <= i ? paths[size_t(parent) - 1] : std::u16string();
        path += char16_t(names[i].size());
        path += names[i];
        paths[i] = std::move(path);
    }
    return paths;
}

// Of the rows (numbered from 1 as Flatten numbers them): whether each bag holds nothing, by
// node, and each row's path.
inline void PartsOfRows(const std::vector<Row>& rows, std::vector<bool>& empty, std::vector<std::u16string>& paths) {
    std::vector<DigestRow> digestRows;
    std::vector<LONG> parents;
    std::vector<std::u16string> names;
    for (const Row& row : rows) {
        digestRows.push_back(DigestRowOf(row.node, row.parent, row.name, row.flags, row.vt, row.value));
        parents.push_back(row.parent);
        names.push_back(row.name);
    }
    empty = HoldsNothing(digestRows);
    paths = RowPaths(parents, names);
}

inline std::set<std::u16string> EmptyParts(const std::vector<Row>& rows) {
    std::vector<bool> empty;
    std::vector<std::u16string> paths;
    PartsOfRows(rows, empty, paths);
    std::set<std::u16string> parts;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].vt == VT_DISPATCH && empty[size_t(rows[i].node)]) parts.insert(paths[i]);
    return parts;
}

// Leaves out of the rows to write every part that holds nothing and is not one of `stored`, with
// the rows below it; the rows left are numbered again, depth first as before.
inline void LeaveOutMadeParts(std::vector<Row>& rows, const std::set<std::u16string>& stored) {
    std::vector<bool> empty;
    std::vector<std::u16string> paths;
    PartsOfRows(rows, empty, paths);
    std::vector<LONG> renumbered(rows.size() + 1, 0);  // by old node; 0 for a row left out
    std::vector<Row> kept;
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& row = rows[i];
        const bool underLeftOut = row.parent > 0 && renumbered[size_t(row.parent)] == 0;
        if (underLeftOut || (row.vt == VT_DISPATCH && empty[size_t(row.node)] && !stored.count(paths[i]))) continue;
        renumbered[size_t(row.node)] = LONG(kept.size()) + 1;
        row.node = LONG(kept.size()) + 1;
        row.parent = row.parent > 0 ? renumbered[size_t(row.parent)] : 0;
        kept.push_back(std::move(row));
    }
    rows = std::move(kept);
}

struct Pending {
    CComPtr<ISDesktopPlugin> plugin;
    CComPtr<RepositoryInfoObject> object;
    std::vector<Row> rows;
    std::u16string progId, title, description;
    LONG parentId = 0;
    LONG locale = 0;
    std::vector<LONG> named;  // the IDs its rows name, ascending (IdsNamedInRows)
};

}  // namespace repository::store
