// The repository kept on disk: InfoObjects with their property bags in an SQLite database.
//
// An object is read whole when it is opened (into a tree of MemoryPropBags, the same bags the
// tests use) and written only by a commit. A commit first lets each plug-in object prepare
// itself (ISDesktopPlugin::PrepareForCommit), then writes every object it was given in one
// transaction: either all of them are stored, or none is and the stored objects stay as they
// were. An object that another commit changed (or deleted) since it was read is not written
// over: the commit fails with REPOSITORY_E_CHANGED_MEANWHILE and stores nothing.
//
// An object keeps its own fields in its bag, under the names below, so that a property put
// through the bag or through put_Property and a getter such as get_Title always agree. The
// objects table repeats a few of them for listing; the bag is what is read back.
//
// Failures set the calling thread's COM error information with a description for people.
// One thread at a time per repository.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "atl/atlbase.h"
#include "repository/desktopplugin.h"
#include "repository/memorypropbag.h"

struct sqlite3;

namespace repository {

inline constexpr OLECHAR kPropObjectId[] = u"QO_ID";
inline constexpr OLECHAR kPropTitle[] = u"QO_NAME";
inline constexpr OLECHAR kPropDescription[] = u"QO_DESCRIPTION";
inline constexpr OLECHAR kPropParentId[] = u"QO_PARENTID";
inline constexpr OLECHAR kPropProgId[] = u"QO_PROGID";
inline constexpr OLECHAR kPropLocale[] = u"QO_LOCALE";

// The locale of objects made here (English, United States).
inline constexpr LCID kDefaultObjectLocale = 0x0409;

class RepositoryInfoObject;

struct StoredObject {
    LONG id = 0;
    LONG parentId = 0;
    std::u16string progId;
    std::u16string title;
};

class SqliteRepository {
public:
    // Opens the store at path. A missing file is an empty repository: nothing is written until
    // the first commit creates it.
    static HRESULT Open(const std::string& path, std::unique_ptr<SqliteRepository>& repository);
    ~SqliteRepository();
    SqliteRepository(const SqliteRepository&) = delete;
    SqliteRepository& operator=(const SqliteRepository&) = delete;

    // A new object of the kind, not stored until it is committed. It gets the next free ID, its
    // ProgID, title, parent ID 0 and the default locale.
    HRESULT NewObject(const std::u16string& progId, const std::u16string& title,
                      CComPtr<RepositoryInfoObject>& object);
    // The stored object; PROPBAG_E_NOT_FOUND when there is none with that ID.
    HRESULT OpenObject(LONG id, CComPtr<RepositoryInfoObject>& object);
    // The stored objects of one kind (all kinds when progId is empty), by ascending ID.
    HRESULT ListObjects(const std::u16string& progId, std::vector<StoredObject>& objects);

    // Commits the objects: each is a plug-in object (answering ISDesktopPlugin, whose inner
    // InfoObject is one of this repository's) or one of this repository's InfoObjects. Every
    // plug-in object's PrepareForCommit runs first; a failure there, in reading a bag or in
    // writing ends the commit with nothing stored.
    HRESULT Commit(const std::vector<IUnknown*>& objects);
    HRESULT Commit(IUnknown* object) { return Commit(std::vector<IUnknown*>{object}); }

    // Test hook: every commit from now on fails with hr at its very end, after all its rows were
    // written and before the transaction is committed (S_OK ends the refusal).
    void FailCommitsForTesting(HRESULT hr) { m_failCommits = hr; }

    const std::string& path() const { return m_path; }

private:
    explicit SqliteRepository(std::string path) : m_path(std::move(path)) {}
    HRESULT OpenDatabase(bool create);
    HRESULT QuickCheck(sqlite3* db, std::string& problem);
    HRESULT NextFreeId(LONG& id);
    // The version the object's last commit gave it (0: none).
    HRESULT StoredVersion(LONG id, long long& version);

    std::string m_path;
    sqlite3* m_db = nullptr;  // null while the file does not exist
    LONG m_lastNewId = 0;     // IDs handed to new objects of this process
    HRESULT m_failCommits = S_OK;
};

// An InfoObject of the repository: the inner InfoObject a plug-in object wraps. Its fields live
// in its property bag (names above). Not scriptable itself: its IDispatch knows no names.
class RepositoryInfoObject final : public ISInfoObject {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

    ISINFOOBJECT_METHODS(override);
    STDMETHODIMP ProbeFiles(LONG Level) override;
    STDMETHODIMP put_Property2(BSTR PropName, VARIANT Value) override;

    LONG Id() const { return m_id; }
    // Not stored yet: made by NewObject and not committed since.
    bool IsNew() const { return m_isNew; }
    IPropBag* Bag() const { return m_bag; }

    // The implementation behind an InfoObject pointer, when it is one of these.
    static RepositoryInfoObject* From(IUnknown* object);
    // Objects alive in the process, for leak tests.
    static long LiveCount();

private:
    friend class SqliteRepository;
    RepositoryInfoObject(const SqliteRepository* owner, LONG id, bool isNew, CComPtr<MemoryPropBag> bag);
    ~RepositoryInfoObject();

    HRESULT GetText(const OLECHAR* name, BSTR* out) const;
    HRESULT GetNumber(const OLECHAR* name, LONG* out) const;
    HRESULT PutValue(const OLECHAR* name, const VARIANT& value);

    std::atomic<ULONG> m_refs{0};
    const SqliteRepository* m_owner;
    const LONG m_id;
    bool m_isNew;
    long long m_version = 0;  // as stored when read (0 when new), raised by each commit
    CComPtr<MemoryPropBag> m_bag;
    CComPtr<IActionCollection> m_actions;
};

}  // namespace repository
