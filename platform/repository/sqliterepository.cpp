/*
 * Stores InfoObjects in an SQLite file across three tables: each object's head fields in one, its
 * property bag flattened into rows in another, and a version counter per object in a third. Open
 * attaches only to a file that already exists, and only after an integrity check passes; the first
 * Commit creates the file and the schema. NewObject hands out an in-memory object with the next
 * free ID. OpenObject rebuilds a bag from its rows inside one read transaction. Commit flattens
 * every given object first, then, in one immediate transaction, checks versions, rewrites rows and
 * raises versions, so either all objects are written or none are.
 */
#include "repository/sqliterepository.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "com/errorinfo.h"
#include "repository/repositoryerrors.h"
#include "morlib/swcharstring.h"
#include "uvohelper/propnames.h"

namespace repository {

namespace {

// Object IDs start here: NextFreeId begins from one below this value, so the first new object in
// an empty store gets 100.
constexpr LONG kFirstObjectId = 100;
// How long a statement waits for a lock held by another connection before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// Nodes are numbered depth first in bag order, so reading them by ascending node rebuilds every
// bag in its order, each nested bag before what it holds. Parent node 0 is the object's own bag.
// Names and texts are kept as UTF-16 bytes so that they read back exactly as they were given.
constexpr const char* kSchema =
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

// A null column pointer reads as empty text, so a NULL TEXT column gives "" instead of failing.
std::u16string Text(const char* utf8) { return MorLib400::Utf8ToUtf16(utf8 ? utf8 : ""); }

// Sets the thread's error information to the message and returns hr.
HRESULT Report(HRESULT hr, const std::string& message) {
    // The source is always "Repository". If the error object cannot be made, hr is still returned
    // unchanged and no message is set.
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
HRESULT ReportUnlessSet(HRESULT hr, const std::string& message) {
    // GetErrorInfo takes the error object off the thread, so it must be put back with
    // SetErrorInfo, or the callee's message would be lost.
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        SetErrorInfo(0, info);
        info->Release();
        return hr;
    }
    return Report(hr, message);
}

// Always E_FAIL, with the connection's last library message appended to the given context.
HRESULT SqlFailure(sqlite3* db, const std::string& what) {
    return Report(E_FAIL, what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// Owns one prepared statement. A failed prepare leaves it null, which every caller tests through
// operator bool before binding. Finalizing a null statement does nothing.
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
    // Clearing the bindings as well means a reused statement never carries a value over from the
    // previous row.
    void Reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    bool BindInt(int index, sqlite3_int64 value) { return sqlite3_bind_int64(m_stmt, index, value) == SQLITE_OK; }
    // Used for the head columns, which are stored as UTF-8 TEXT. SQLITE_TRANSIENT makes SQLite
    // copy the bytes, which is needed because utf8 is destroyed on return.
    bool BindText(int index, const std::u16string& text) {
        const std::string utf8 = MorLib400::Utf16ToUtf8(text);
        return sqlite3_bind_text(m_stmt, index, utf8.data(), int(utf8.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    // Names and text values are stored as raw UTF-16 bytes. Empty text becomes a zero-length BLOB
    // rather than NULL, so an empty name still passes OpenObject's BLOB type check.
    bool BindUtf16(int index, const char16_t* data, size_t length) {
        if (length == 0) return sqlite3_bind_zeroblob(m_stmt, index, 0) == SQLITE_OK;
        return sqlite3_bind_blob64(m_stmt, index, data, sqlite3_uint64(length * sizeof(char16_t)),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    }
    bool BindNull(int index) { return sqlite3_bind_null(m_stmt, index) == SQLITE_OK; }

    // The length is the byte count divided by two, so a stray odd byte is dropped. A NULL or empty
    // column gives empty text.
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
bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// ---- values ----------------------------------------------------------------------------------

enum class Storage { Null, Integer, Real, Text, Bag, Unsupported };

// Chooses the column class for a VARIANT type. VT_DATE is a double, so it goes to Real. VT_CY is
// 64-bit, so it goes to Integer. VT_DISPATCH marks a nested-bag row. Every other type is refused.
Storage StorageOf(VARTYPE vt) {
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

// Widens to 64 bits. A VT_UI8 value above the signed range is stored as a negative number with the
// same bits, and SetInteger turns it back. VARIANT_TRUE is stored as -1.
sqlite3_int64 IntegerOf(const VARIANT& v) {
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
bool FitsInteger(VARTYPE vt, sqlite3_int64 n) {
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

// Called only after FitsInteger has passed, so none of these narrowing casts changes the value.
void SetInteger(VARIANT& v, VARTYPE vt, sqlite3_int64 n) {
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

std::string Utf8(const std::u16string& text) { return MorLib400::Utf16ToUtf8(text); }

// Querying for IUnknown gives the COM identity, so one bag reached through different interfaces
// compares equal. The result is null when object is null or the query fails.
CComPtr<IUnknown> Identity(IUnknown* object) {
    CComPtr<IUnknown> identity;
    if (object) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    return identity;
}

// Flattens a bag and its nested bags into rows; `path` holds the bags being walked, so that a
// bag that holds itself is refused instead of walked for ever.
HRESULT Flatten(IPropBag* bag, LONG parent, bool top, std::vector<Row>& rows, std::vector<IUnknown*>& path) {
    std::vector<PropBagEntry> entries;
    HRESULT hr = ListPropBag(bag, entries);
    if (FAILED(hr)) return ReportUnlessSet(hr, "A property bag could not be read");
    for (PropBagEntry& entry : entries) {
        // The mark of an object that was never committed does not survive its commit.
        if (top && entry.name == WP_QO_NEWOBJECT_W) continue;
        Row row;
        // One count spans every nesting level, so node numbers are unique across the whole object.
        row.node = LONG(rows.size()) + 1;
        row.parent = parent;
        row.name = entry.name;
        row.flags = entry.flags;
        if (entry.nested) {
            CComPtr<IUnknown> identity = Identity(entry.nested);
            // The caller seeds path with the top bag, so a nested bag that holds itself or any of
            // its ancestors is caught here.
            if (std::find(path.begin(), path.end(), identity.p) != path.end())
                return Report(E_INVALIDARG, "The nested bag " + Utf8(entry.name) + " holds itself");
            row.vt = VT_DISPATCH;
            // The bag's row is pushed before recursing. Its contents therefore get higher node
            // numbers, and OpenObject, reading by ascending node, has made the parent before any
            // child needs it.
            rows.push_back(std::move(row));
            path.push_back(identity.p);
            hr = Flatten(entry.nested, rows.back().node, false, rows, path);
            // Only ancestors stay on the path. The same bag nested under two siblings is flattened
            // twice, not refused.
            path.pop_back();
            if (FAILED(hr)) return hr;
            continue;
        }
        const Storage storage = StorageOf(entry.value.vt);
        // Storage::Bag here means a VT_DISPATCH value that was not given as a nested bag.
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
bool TopValue(IPropBag* bag, const OLECHAR* name, VARTYPE vt, CComVariant& out) {
    CComVariant key(name);
    CComPtr<IPropBagProperty> property;
    if (FAILED(bag->get_Item(key, &property)) || !property) return false;
    CComVariant value;
    if (FAILED(property->get_Value(&value))) return false;
    return SUCCEEDED(VariantChangeType(&out, &value, 0, vt));
}

// Returns empty text when the property is missing or cannot be converted.
std::u16string TopText(IPropBag* bag, const OLECHAR* name) {
    CComVariant v;
    return TopValue(bag, name, VT_BSTR, v) && v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal))
                                                        : std::u16string();
}

LONG TopNumber(IPropBag* bag, const OLECHAR* name, LONG fallback) {
    CComVariant v;
    return TopValue(bag, name, VT_I4, v) ? v.lVal : fallback;
}

// Writes a top-level property with no flags, keyed by a BSTR name.
HRESULT PutTop(IPropBag* bag, const OLECHAR* name, const VARIANT& value) {
    CComBSTR key(name);
    return bag->Add(key, value, 0, nullptr);
}

// One object to commit: its plug-in when it was given as one, the object itself, and its rows and
// head fields, all read from the bag before the transaction starts.
struct Pending {
    CComPtr<ISDesktopPlugin> plugin;
    CComPtr<RepositoryInfoObject> object;
    std::vector<Row> rows;
    std::u16string progId, title, description;
    LONG parentId = 0;
    LONG locale = 0;
};

}  // namespace

// ---- SqliteRepository ---------------------------------------------------------------------------

HRESULT SqliteRepository::Open(const std::string& path, std::unique_ptr<SqliteRepository>& repository) {
    // Clearing first means any failure leaves the caller with null. A missing file is not an
    // error: the repository then has no database and reads as empty until the first Commit creates
    // one.
    repository.reset();
    std::unique_ptr<SqliteRepository> made(new SqliteRepository(path));
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        HRESULT hr = made->OpenDatabase(false);
        if (FAILED(hr)) return hr;
    }
    repository = std::move(made);
    return S_OK;
}

// sqlite3_close on a null handle does nothing, so a repository that never opened a database is
// fine to destroy.
SqliteRepository::~SqliteRepository() { sqlite3_close(m_db); }

// Does nothing once a database is open. Only Commit passes create, so reads never create a file.
HRESULT SqliteRepository::OpenDatabase(bool create) {
    if (m_db) return S_OK;
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(m_path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        HRESULT hr = SqlFailure(db, "Cannot open the repository " + m_path);
        sqlite3_close(db);
        return hr;
    }
    // Another process committing at the same time makes this connection wait rather than fail at
    // once.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The check runs only when opening an existing file; the create path skips it.
    if (!create) {
        // Damage that reads as valid-looking values must be found before anything is read.
        std::string problem;
        HRESULT hr = QuickCheck(db, problem);
        if (FAILED(hr) || !problem.empty()) {
            hr = FAILED(hr) ? hr : Report(E_FAIL, "The repository " + m_path + " is damaged: " + problem);
            sqlite3_close(db);
            return hr;
        }
    }
    // The schema statements use IF NOT EXISTS, so they run harmlessly on an existing store and
    // build the tables in a new one. A file that is not an SQLite database fails here.
    if (!Exec(db, kSchema)) {
        HRESULT hr = SqlFailure(db, "Cannot use " + m_path + " as a repository");
        sqlite3_close(db);
        return hr;
    }
    // m_db is set only after every step has succeeded, so a failed open leaves the repository
    // closed and a later call can try again.
    m_db = db;
    return S_OK;
}

// The first problem `PRAGMA quick_check` finds; empty when the store is sound.
HRESULT SqliteRepository::QuickCheck(sqlite3* db, std::string& problem) {
    problem.clear();
    Statement check(db, "PRAGMA quick_check(1)");
    if (!check || check.Step() != SQLITE_ROW) return SqlFailure(db, "Cannot check the repository " + m_path);
    const char* answer = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (!answer || std::strcmp(answer, "ok") != 0) problem = answer ? answer : "no answer";
    return S_OK;
}

// Returns one more than the largest of 99, the last ID handed out in this process, and the largest
// stored ID. Example: stored max 140 and last new 150, not yet committed, gives 151. This keeps
// two uncommitted new objects from sharing an ID.
HRESULT SqliteRepository::NextFreeId(LONG& id) {
    sqlite3_int64 highest = std::max<sqlite3_int64>(kFirstObjectId - 1, m_lastNewId);
    if (m_db) {
        Statement max(m_db, "SELECT MAX(id) FROM objects");
        if (!max || max.Step() != SQLITE_ROW) return SqlFailure(m_db, "Cannot read the repository's object IDs");
        if (sqlite3_column_type(max.get(), 0) != SQLITE_NULL)
            highest = std::max<sqlite3_int64>(highest, sqlite3_column_int64(max.get(), 0));
    }
    // IDs are LONG, so the largest possible 32-bit ID leaves no next one.
    if (highest >= 0x7FFFFFFF) return Report(E_FAIL, "The repository has no free object ID left");
    id = LONG(highest + 1);
    return S_OK;
}

// Builds the head properties in a memory bag and marks the object as new. Nothing is written until
// Commit. m_lastNewId is updated only once the bag is complete.
HRESULT SqliteRepository::NewObject(const std::u16string& progId, const std::u16string& title,
                                    CComPtr<RepositoryInfoObject>& object) {
    object.Release();
    LONG id = 0;
    HRESULT hr = NextFreeId(id);
    if (FAILED(hr)) return hr;
    CComPtr<MemoryPropBag> bag = MemoryPropBag::Create();
    const struct {
        const OLECHAR* name;
        CComVariant value;
    } fields[] = {
        {kPropObjectId, CComVariant(id)},
        {kPropProgId, CComVariant(progId.c_str())},
        {kPropTitle, CComVariant(title.c_str())},
        {kPropDescription, CComVariant(u"")},
        {kPropParentId, CComVariant(LONG(0))},
        {kPropLocale, CComVariant(LONG(kDefaultObjectLocale))},
    };
    for (const auto& field : fields)
        if (FAILED(hr = PutTop(bag, field.name, field.value)))
            return ReportUnlessSet(hr, "Cannot make the new object's properties");
    m_lastNewId = id;
    object = new RepositoryInfoObject(this, id, true, bag);
    return S_OK;
}

// Fails with PROPBAG_E_NOT_FOUND when there is no database or no such object. Every check of the
// stored rows reports damage instead of guessing a value.
HRESULT SqliteRepository::OpenObject(LONG id, CComPtr<RepositoryInfoObject>& object) {
    object.Release();
    const std::string notFound = "There is no object with ID " + std::to_string(id);
    if (!m_db) return Report(PROPBAG_E_NOT_FOUND, notFound);
    // One read transaction, so that a commit of another process cannot come between the two reads.
    if (!Exec(m_db, "BEGIN")) return SqlFailure(m_db, "Cannot read the repository");
    // Ends the read transaction on every return path, failures included.
    struct EndRead {
        sqlite3* db;
        ~EndRead() { Exec(db, "COMMIT"); }
    } endRead{m_db};

    Statement find(m_db, "SELECT 1 FROM objects WHERE id = ?1");
    if (!find || !find.BindInt(1, id)) return SqlFailure(m_db, "Cannot read the repository");
    int rc = find.Step();
    if (rc == SQLITE_DONE) return Report(PROPBAG_E_NOT_FOUND, notFound);
    if (rc != SQLITE_ROW) return SqlFailure(m_db, "Cannot read object " + std::to_string(id));

    Statement read(m_db,
                   "SELECT node, parent_node, name, flags, vt, value FROM properties "
                   "WHERE object_id = ?1 ORDER BY node");
    if (!read || !read.BindInt(1, id)) return SqlFailure(m_db, "Cannot read the repository");
    CComPtr<MemoryPropBag> root = MemoryPropBag::Create();
    // Maps each node to its bag, seeded with 0 for the root. A nested-bag row registers its node
    // here, so later rows naming it as parent can find it.
    std::map<sqlite3_int64, CComPtr<MemoryPropBag>> bags{{0, root}};
    const std::string damaged = "The stored properties of object " + std::to_string(id) + " are damaged";
    while ((rc = read.Step()) == SQLITE_ROW) {
        sqlite3_stmt* s = read.get();
        const sqlite3_int64 node = sqlite3_column_int64(s, 0);
        auto parent = bags.find(sqlite3_column_int64(s, 1));
        // A parent that has not been built yet, or a name not stored as a BLOB, can only come from
        // damage, since Flatten always writes parents first.
        if (parent == bags.end() || sqlite3_column_type(s, 2) != SQLITE_BLOB) return Report(E_FAIL, damaged);
        CComBSTR name(read.ColumnUtf16(2));
        const sqlite3_int64 flagsNumber = sqlite3_column_int64(s, 3);
        // Flags must be an integer that fits in 32 bits.
        if (sqlite3_column_type(s, 3) != SQLITE_INTEGER || !FitsInteger(VT_I4, flagsNumber))
            return Report(E_FAIL, damaged);
        const LONG flags = LONG(flagsNumber);
        const sqlite3_int64 vtNumber = sqlite3_column_int64(s, 4);
        const int type = sqlite3_column_type(s, 5);
        const VARTYPE vt = VARTYPE(vtNumber);
        // The type must fit in 16 bits. Example: 65544 would shrink to 8, so it is refused.
        if (vtNumber != vt) return Report(E_FAIL, damaged);
        CComVariant value;
        switch (StorageOf(vt)) {
        // Only the type is set, which keeps VT_EMPTY and VT_NULL apart.
        case Storage::Null:
            value.vt = vt;
            break;
        case Storage::Integer:
            if (type != SQLITE_INTEGER || !FitsInteger(vt, sqlite3_column_int64(s, 5)))
                return Report(E_FAIL, damaged);
            SetInteger(value, vt, sqlite3_column_int64(s, 5));
            break;
        case Storage::Real:
            // An INTEGER column is also accepted and read as the same number. VT_R4 was widened
            // exactly on write, so narrowing it back here restores the original float.
            if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return Report(E_FAIL, damaged);
            value.vt = vt;
            if (vt == VT_R4)
                value.fltVal = float(sqlite3_column_double(s, 5));
            else
                value.dblVal = sqlite3_column_double(s, 5);
            break;
        case Storage::Text:
            value.vt = VT_BSTR;
            // A NULL column came from a null BSTR and reads back as VT_BSTR with a null string. An
            // empty BLOB reads back as an empty, non-null string.
            if (type == SQLITE_BLOB) {
                const std::u16string text = read.ColumnUtf16(5);
                value.bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
                if (!value.bstrVal) return E_OUTOFMEMORY;
            } else if (type != SQLITE_NULL) {
                return Report(E_FAIL, damaged);
            }
            break;
        case Storage::Bag: {
            // The nested bag is added empty and filled by the rows that follow, all of which have
            // higher node numbers.
            CComPtr<MemoryPropBag> nested = MemoryPropBag::Create();
            value = CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(nested.p)));
            bags[node] = nested;
            break;
        }
        case Storage::Unsupported:
            return Report(E_FAIL, damaged);
        }
        // The stored flags are passed back to Add so each property regains them.
        HRESULT hr = parent->second->Add(name, value, flags, nullptr);
        if (FAILED(hr)) return ReportUnlessSet(hr, "Cannot rebuild the properties of object " + std::to_string(id));
    }
    if (rc != SQLITE_DONE) return SqlFailure(m_db, "Cannot read object " + std::to_string(id));
    sqlite3_int64 version = 0;
    // The version is read inside the same transaction, so it matches the rows just read.
    HRESULT hr = StoredVersion(id, version);
    if (FAILED(hr)) return hr;
    // The ID is the object's identity, whatever its bag was told.
    hr = PutTop(root, kPropObjectId, CComVariant(id));
    if (FAILED(hr)) return ReportUnlessSet(hr, "Cannot rebuild the properties of object " + std::to_string(id));
    // Not new, so Commit will check the stored version against m_version before writing.
    object = new RepositoryInfoObject(this, id, false, root);
    object->m_version = version;
    return S_OK;
}

// Needs an open database; both callers check m_db first.
HRESULT SqliteRepository::StoredVersion(LONG id, sqlite3_int64& version) {
    version = 0;  // never committed since versions were kept
    Statement read(m_db, "SELECT version FROM object_versions WHERE object_id = ?1");
    if (!read || !read.BindInt(1, id)) return SqlFailure(m_db, "Cannot read the version of object " + std::to_string(id));
    const int rc = read.Step();
    if (rc == SQLITE_ROW) version = sqlite3_column_int64(read.get(), 0);
    else if (rc != SQLITE_DONE) return SqlFailure(m_db, "Cannot read the version of object " + std::to_string(id));
    return S_OK;
}

// An empty ProgID lists every object. Only head fields are read, in ascending ID order. Without a
// database the list is empty.
HRESULT SqliteRepository::ListObjects(const std::u16string& progId, std::vector<StoredObject>& objects) {
    objects.clear();
    if (!m_db) return S_OK;
    Statement list(m_db, progId.empty()
                             ? "SELECT id, parent_id, progid, title FROM objects ORDER BY id"
                             : "SELECT id, parent_id, progid, title FROM objects WHERE progid = ?1 ORDER BY id");
    if (!list || (!progId.empty() && !list.BindText(1, progId)))
        return SqlFailure(m_db, "Cannot list the repository's objects");
    int rc;
    while ((rc = list.Step()) == SQLITE_ROW) {
        StoredObject o;
        o.id = LONG(sqlite3_column_int64(list.get(), 0));
        o.parentId = LONG(sqlite3_column_int64(list.get(), 1));
        o.progId = list.ColumnText(2);
        o.title = list.ColumnText(3);
        objects.push_back(std::move(o));
    }
    if (rc != SQLITE_DONE) return SqlFailure(m_db, "Cannot list the repository's objects");
    return S_OK;
}

// Each entry may be a plug-in, whose inner InfoObject is committed, or an object of this
// repository. Anything else refuses the whole commit before anything is written.
HRESULT SqliteRepository::Commit(const std::vector<IUnknown*>& objects) {
    std::vector<Pending> pending;
    for (IUnknown* given : objects) {
        Pending p;
        // The query's result is ignored: when the object is not a plug-in, p.plugin stays null and
        // the object is taken directly.
        if (given) given->QueryInterface(IID_ISDesktopPlugin, reinterpret_cast<void**>(&p.plugin));
        RepositoryInfoObject* object = nullptr;
        if (p.plugin) {
            CComPtr<ISInfoObject> inner;
            if (SUCCEEDED(p.plugin->GetInfoObject(&inner))) object = RepositoryInfoObject::From(inner);
        } else {
            object = RepositoryInfoObject::From(given);
        }
        if (!object || object->m_owner != this)
            return Report(E_INVALIDARG, "Only objects of this repository can be committed to it");
        p.object = object;
        // An object given twice, or once directly and once through its plug-in, is committed once,
        // and the first entry is kept.
        const bool twice = std::any_of(pending.begin(), pending.end(),
                                       [&](const Pending& q) { return q.object.p == object; });
        if (!twice) pending.push_back(std::move(p));
    }

    // The plug-ins prepare their objects before anything is read for writing.
    for (Pending& p : pending) {
        if (!p.plugin) continue;
        // Plug-ins run before Flatten, so whatever they write into the bag is what gets stored. A
        // failure stops the commit before the database is touched.
        HRESULT hr = p.plugin->PrepareForCommit(0);
        if (FAILED(hr))
            return ReportUnlessSet(hr, "The plug-in of object " + std::to_string(p.object->Id()) +
                                           " could not prepare it for the commit");
    }
    for (Pending& p : pending) {
        IPropBag* bag = p.object->Bag();
        // Seeding the path with the top bag lets Flatten catch a nested bag that holds the top
        // bag.
        std::vector<IUnknown*> path{Identity(bag).p};
        HRESULT hr = Flatten(bag, 0, true, p.rows, path);
        if (FAILED(hr)) return hr;
        p.progId = TopText(bag, kPropProgId);
        p.title = TopText(bag, kPropTitle);
        p.description = TopText(bag, kPropDescription);
        p.parentId = TopNumber(bag, kPropParentId, 0);
        p.locale = TopNumber(bag, kPropLocale, LONG(kDefaultObjectLocale));
    }

    // The first commit creates the file and the schema.
    HRESULT hr = OpenDatabase(true);
    if (FAILED(hr)) return hr;
    // IMMEDIATE takes the write lock now, so no other writer can come between the version check
    // and the writes. A held lock is waited on for up to the busy timeout.
    if (!Exec(m_db, "BEGIN IMMEDIATE")) return SqlFailure(m_db, "Cannot start the commit");
    // Every failure after BEGIN goes through this, so nothing half-written is ever committed.
    auto rollback = [this](HRESULT failure) {
        Exec(m_db, "ROLLBACK");
        return failure;
    };

    Statement insertNew(m_db,
                        "INSERT INTO objects (id, progid, parent_id, title, description, locale) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    Statement upsert(m_db,
                     "INSERT INTO objects (id, progid, parent_id, title, description, locale) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (id) DO UPDATE SET progid = excluded.progid, "
                     "parent_id = excluded.parent_id, title = excluded.title, "
                     "description = excluded.description, locale = excluded.locale");
    Statement clear(m_db, "DELETE FROM properties WHERE object_id = ?1");
    Statement insertRow(m_db,
                        "INSERT INTO properties (object_id, node, parent_node, name, flags, vt, value) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    Statement exists(m_db, "SELECT 1 FROM objects WHERE id = ?1");
    Statement setVersion(m_db, "INSERT OR REPLACE INTO object_versions (object_id, version) VALUES (?1, ?2)");
    // All statements are prepared before anything is written, so a prepare failure writes nothing.
    if (!insertNew || !upsert || !clear || !insertRow || !exists || !setVersion)
        return rollback(SqlFailure(m_db, "Cannot prepare the commit"));

    // Nothing is written when another commit changed or deleted an object since it was read.
    for (Pending& p : pending) {
        // New objects have no stored version to compare. A clash over their ID is caught by
        // insertNew's constraint instead.
        if (p.object->IsNew()) continue;
        const LONG id = p.object->Id();
        exists.Reset();
        if (!exists.BindInt(1, id)) return rollback(SqlFailure(m_db, "Cannot prepare the commit"));
        const int rc = exists.Step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rollback(SqlFailure(m_db, "Cannot read object " + std::to_string(id)));
        sqlite3_int64 stored = 0;
        HRESULT hr = StoredVersion(id, stored);
        if (FAILED(hr)) return rollback(hr);
        // Example: an object read at version 3 that another process has since committed finds 4
        // stored, so the whole commit is refused, including every other object in it.
        if (rc == SQLITE_DONE || stored != p.object->m_version)
            return rollback(Report(REPOSITORY_E_CHANGED_MEANWHILE,
                                   "Object " + std::to_string(id) + " was " + (rc == SQLITE_DONE ? "deleted" : "changed") +
                                       " by another commit since it was read; nothing was committed"));
    }

    for (Pending& p : pending) {
        const LONG id = p.object->Id();
        const std::string what = "Cannot write object " + std::to_string(id);
        setVersion.Reset();
        // The stored version becomes m_version + 1. The in-memory version is raised only after
        // COMMIT succeeds, so a rolled-back commit leaves it unchanged and the commit can be
        // retried.
        if (!setVersion.BindInt(1, id) || !setVersion.BindInt(2, p.object->m_version + 1) ||
            setVersion.Step() != SQLITE_DONE)
            return rollback(SqlFailure(m_db, what));
        // A new object uses a plain INSERT, so an ID taken meanwhile raises SQLITE_CONSTRAINT
        // instead of overwriting the other object. A stored object updates its head row in place.
        Statement& head = p.object->IsNew() ? insertNew : upsert;
        head.Reset();
        if (!head.BindInt(1, id) || !head.BindText(2, p.progId) || !head.BindInt(3, p.parentId) ||
            !head.BindText(4, p.title) || !head.BindText(5, p.description) || !head.BindInt(6, p.locale))
            return rollback(SqlFailure(m_db, what));
        int rc = head.Step();
        if (rc == SQLITE_CONSTRAINT)
            return rollback(Report(E_FAIL, "The ID " + std::to_string(id) +
                                               " of the new object was taken by another object meanwhile"));
        if (rc != SQLITE_DONE) return rollback(SqlFailure(m_db, what));
        clear.Reset();
        // All of the object's rows are deleted and then written again, so properties removed from
        // the bag disappear from the store.
        if (!clear.BindInt(1, id) || clear.Step() != SQLITE_DONE) return rollback(SqlFailure(m_db, what));
        for (const Row& row : p.rows) {
            insertRow.Reset();
            bool bound = insertRow.BindInt(1, id) && insertRow.BindInt(2, row.node) &&
                         insertRow.BindInt(3, row.parent) &&
                         insertRow.BindUtf16(4, row.name.data(), row.name.size()) &&
                         insertRow.BindInt(5, row.flags) && insertRow.BindInt(6, row.vt);
            if (bound) {
                switch (StorageOf(row.vt)) {
                // The default case covers VT_EMPTY, VT_NULL and nested-bag rows, all stored with a
                // NULL value.
                case Storage::Integer: bound = insertRow.BindInt(7, IntegerOf(row.value)); break;
                case Storage::Real:
                    bound = sqlite3_bind_double(insertRow.get(), 7,
                                                row.vt == VT_R4 ? double(row.value.fltVal) : row.value.dblVal) ==
                            SQLITE_OK;
                    break;
                case Storage::Text:
                    // A null BSTR is stored as NULL and an empty one as an empty BLOB, so each
                    // reads back as it was.
                    bound = row.value.bstrVal
                                ? insertRow.BindUtf16(7, row.value.bstrVal, SysStringLen(row.value.bstrVal))
                                : insertRow.BindNull(7);
                    break;
                default: bound = insertRow.BindNull(7); break;
                }
            }
            if (!bound || insertRow.Step() != SQLITE_DONE) return rollback(SqlFailure(m_db, what));
        }
    }

    // A test failure code set on the repository rolls back after every write has been made, so
    // tests see a commit that fails at the last step with nothing stored.
    if (FAILED(m_failCommits)) return rollback(Report(m_failCommits, "The commit was refused for testing"));
    // Rolling back after a failed COMMIT makes sure the transaction does not stay open.
    if (!Exec(m_db, "COMMIT")) return rollback(SqlFailure(m_db, "Cannot commit"));

    for (Pending& p : pending) {
        // Only after a successful COMMIT does each object stop being new, take the version now
        // stored, and lose its new-object mark from the bag. Flatten had already left that mark
        // out of the rows.
        p.object->m_isNew = false;
        ++p.object->m_version;
        CComVariant mark(WP_QO_NEWOBJECT_W);
        p.object->Bag()->Delete(mark);  // absent on an object that was stored before
    }
    return S_OK;
}

}  // namespace repository
