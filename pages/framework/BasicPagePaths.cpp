// Breadcrumbs: the folder path of an object from the path bag the repository hands out with it,
// the walks up the system-object and application-object tables, the path name of a category and
// the names of the plug-in root folders per locale.
#include "BasicPagePaths.h"

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "BasicPage.h"
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "adminhelper.h"
#include "adminhelperProperties.h"
#include "morlib/comerror.h"
#include "morlib/swebencode.h"
#include "pageassert.h"
#include "pagetext.h"
#include "repository/objects/desktopplugin.h"
#include "repository/objects/infostore.h"
#include "sourceline.h"
#include "uvohelper/propnames.h"

using MorLib400::SWCharString;
using MorLib400::SWebEncode;

namespace {

// Resource IDs of the messages, templates and strings loaded below, then object IDs compared
// against during the walks.
constexpr int kMsgInterfaceUnavailable = 42254;
constexpr int kTplLinkCrumb = 11075;
constexpr int kTplRootCrumb = 11942;
constexpr int kStrPersonalFoldersRoot = 61266;
constexpr int kStrOlapConnections = 62414;
constexpr LONG kActionOpenObject = -10005;
constexpr LONG kPersonalFoldersRoot = 48;
constexpr LONG kRepositoryRoot = 4;
constexpr LONG kPluginsFolder = 27;
constexpr LONG kTopFolder = 23;
// Markup written in place of path levels that are left out.
constexpr char16_t kEllipsis[] = u"...<span class='clsPathSeparator'> > </span>";
constexpr char16_t kUniversesRootCuid[] = u"AWcPjwbDdBxPoXPBOUCsKkk";
constexpr char16_t kConnectionsRootCuid[] = u"AZVXOgKIBEdOkiXzUuybja4";
constexpr char16_t kUniversesLink[] = u"javascript:window.top.goUniverses()";
constexpr char16_t kConnectionsLink[] = u"javascript:window.top.goConnections()";
constexpr char16_t kOlapConnectionsLink[] = u"javascript:window.top.goOLAPConnections()";
constexpr char16_t kOlapConnectionKind[] = u"OLAP.ServerConnection";

// Folders with these IDs get no crumb: GetFolderPathLevel returns false for them.
bool IsHiddenFolder(LONG id) { return id == 4 || id == 43 || (id >= 95 && id <= 99); }

// A folder's label: encoded, its blanks kept from wrapping in runs.
SWCharString FolderLabel(const SWCharString& name) {
    return SWebEncode::HTMLNonBreakableSpaceStippled(Html(name));
}

// Neither argument is encoded here. Callers pass labels already encoded by Html or FolderLabel.
SWCharString LinkCrumb(const SWCharString& url, const SWCharString& label) {
    return (LoadHTMLTemplate(kTplLinkCrumb) << url << label).ToString();
}

SWCharString RootCrumb(LONG id, const SWCharString& label) {
    return (LoadHTMLTemplate(kTplRootCrumb) << long(id) << label).ToString();
}

// The page of a folder; application folders carry "appobj".
SWCharString FolderURL(LONG id, bool appObject) {
    // kActionOpenObject is the action BuildInfoObjectURL builds the link for, with the folder's id
    // as its argument.
    SWCharString url = BuildInfoObjectURL(kActionOpenObject, SWCharString(u"id=") + Decimal(id));
    if (appObject) url += u"&appobj";
    return url;
}

// One numbered value of a path bag ("QO_FOLDER_NAME" + "3", ...).
HRESULT PathValue(IPropBag* pathBag, const char16_t* name, LONG level, VARIANT* value) {
    // Path bag values are numbered by level. Trace: name "QO_FOLDER_ID" at level 3 reads
    // "QO_FOLDER_ID3".
    return GetPropValue(pathBag, SWCharString(name) + Decimal(level), value);
}

// The number of levels of a path bag; false when it cannot be read.
bool FolderCount(IPropBag* pathBag, LONG& count, HRESULT& hr) {
    CComVariant value;
    hr = GetPropValue(pathBag, SWCharString(WP_QO_NUM_FOLDERS_W), &value);
    if (FAILED(hr)) return false;
    if (FAILED(value.ChangeType(VT_I4))) {
        count = 0;
        return true;
    }
    count = value.lVal;
    return true;
}

// ---- the walks' queries ----

// What one step of a walk found.
enum class Step { Found, Empty, Failed };

// Runs the query and takes its first object. A failure is reported and answered with the
// error-message page.
Step QueryFirst(ISInfoStore* infoStore, const SWCharString& text, IResponseWriter* writer, IErrorSink* errorSink,
                const char* method, LONG* count, CComPtr<ISInfoObject>& item) {
    // Failed reports the HRESULT and writes the error-message page, so callers just return. Empty
    // means the query ran and matched nothing. The count output is optional.
    SWCharString message;
    CComPtr<ISInfoObjects> result;
    HRESULT hr = infoStore->Query(CComBSTR(text.str()), &result);
    if (SUCCEEDED(hr) && !result) hr = E_FAIL;
    LONG found = 0;
    if (SUCCEEDED(hr)) hr = result->get_Count(&found);
    if (SUCCEEDED(hr) && count) *count = found;
    if (SUCCEEDED(hr) && found > 0) {
        hr = result->get_Item(CComVariant(LONG(1)), &item);
        if (SUCCEEDED(hr) && !item) hr = E_FAIL;
    }
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, method, message);
        WriteErrorMessagePage(writer, message);
        return Step::Failed;
    }
    return found > 0 ? Step::Found : Step::Empty;
}

// Where a walk begins: the object itself, its parent ID, or the parent ID the table holds for
// it. False after the error page.
bool WalkStart(ISInfoObject* object, LONG includeSelf, ISInfoStore* infoStore, const char16_t* table,
               IResponseWriter* writer, IErrorSink* errorSink, const char* method, LONG& ownId, LONG& next) {
    // A failed ID read only asserts, and ownId stays as passed in.
    if (FAILED(object->get_ID(&ownId))) PageAssert(__LINE__, "SUCCEEDED(pInfoObj->get_ID(&lID))");
    // A positive includeSelf starts the walk at the object. Zero or negative starts at its parent,
    // though the callers append the own crumb for any non-zero value.
    if (includeSelf > 0) {
        next = ownId;
        return true;
    }
    // The parent ID is read from the object first. The table is queried only when that read fails.
    if (SUCCEEDED(object->get_ParentID(&next))) return true;
    const SWCharString text =
        SWCharString(u"SELECT QO_NAME, QO_PARENTID FROM ") + table + u" WHERE QO_ID=" + Decimal(ownId);
    LONG count = 0;
    CComPtr<ISInfoObject> item;
    if (QueryFirst(infoStore, text, writer, errorSink, method, &count, item) == Step::Failed) return false;
    // Anything but exactly one row is answered with the not-found page for the object's ID.
    if (count != 1) {
        SWCharString message;
        ReportHResultError(errorSink, PROPBAG_E_NOT_FOUND, __LINE__, method, message);
        WriteObjectNotFoundPage(writer, CComBSTR(Decimal(ownId).str()));
        return false;
    }
    if (FAILED(item->get_ParentID(&next))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_ParentID(&lParentID))");
    return true;
}

// The label of a root folder: the plug-in kind's name, else the folder's title.
SWCharString RootLabel(ISInfoStore* infoStore, LONG id, ISInfoObject* item) {
    CComBSTR name;
    // A folder that is the root of an installed plug-in kind takes that kind's localized name from
    // the cache below.
    if (GetPluginRootFolderName(infoStore, id, &name)) return BstrText(name);
    CComBSTR title;
    if (FAILED(item->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_Title(&bstrTitle))");
    return BstrText(title);
}

// ---- plug-in root folder names ----

using RootNames = std::map<LONG, std::u16string>;

// Per-locale cache guarded by the mutex. Maps are held as shared_ptr to const, so a caller keeps
// using its map after the lock is released, even across a reset.
struct RootNameTable {
    std::mutex lock;
    std::map<LCID, std::shared_ptr<const RootNames>> byLocale;
};

RootNameTable& PluginRootFolderNames() {
    static RootNameTable table;
    return table;
}

// Reads the root folder and name of every plug-in kind installed; false when the plug-ins
// cannot be listed.
bool ReadPluginRootFolderNames(ISInfoStore* infoStore, RootNames& names) {
    // Lists the objects under kPluginsFolder. A failed query or missing plug-in manager asserts
    // and returns false, so nothing is cached.
    CComPtr<ISInfoObjects> plugins;
    const SWCharString text =
        SWCharString(u"SELECT QO_ID, QO_PROGID, QO_PLUGIN_ROOTFOLDER_CUIDS FROM VY_SYSTEMOBJECTS WHERE QO_PARENTID = ") +
        Decimal(kPluginsFolder);
    CComPtr<ISPluginManager> manager;
    if (FAILED(infoStore->Query(CComBSTR(text.str()), &plugins)) || !plugins ||
        FAILED(infoStore->get_PluginManager(&manager)) || !manager) {
        PageAssert(__LINE__, "SUCCEEDED(hr)");
        return false;
    }
    for (;;) {
        CComPtr<ISInfoObject> plugin;
        ULONG fetched = 0;
        // Iterates with Next until it returns anything but S_OK or no object.
        if (plugins->Next(1, &plugin, &fetched) != S_OK || !plugin) break;
        CComQIPtr<ISDesktopPluginInfo> about(plugin);
        if (!about) continue;
        CComBSTR progId;
        if (FAILED(plugin->get_ProgID(&progId))) continue;
        CComPtr<ISPluginInfo> info;
        if (FAILED(manager->GetPluginInfo(CComVariant(progId.m_str ? progId.m_str : u""), &info)) || !info) continue;
        LONG root = 0;
        CComBSTR name;
        // Kinds with no root folder, a root of 0, or kTopFolder are skipped. When two kinds share
        // a root, the later one listed wins.
        if (FAILED(info->get_RootFolderID(&root)) || root == 0 || root == kTopFolder) continue;
        if (FAILED(about->get_LocalizedName(&name))) continue;
        names[root] = BstrText(name).str();
    }
    return true;
}

}  // namespace

// ---- Path bags ----

HRESULT GetPropertyBag(ISInfoObject* object, const VARIANT& name, IPropBag** bag) {
    // Null inputs return E_POINTER. A missing properties object or property returns E_FAIL;
    // otherwise the property's nested bag.
    if (!object || !bag) return E_POINTER;
    CComPtr<IPropBag> properties;
    HRESULT hr = object->get_Properties(&properties);
    if (FAILED(hr)) return hr;
    if (!properties) return E_FAIL;
    CComPtr<IPropBagProperty> property;
    hr = properties->get_Item(name, &property);
    if (FAILED(hr)) return hr;
    if (!property) return E_FAIL;
    return property->get_NestedBag(bag);
}

// Returns false when either value cannot be read or converted, or when the folder is hidden. In
// the hidden case name and folderId are still set.
bool GetFolderPathLevel(IPropBag* pathBag, LONG level, SWCharString& name, LONG& folderId) {
    if (!pathBag) return false;
    CComVariant nameValue, idValue;
    if (FAILED(PathValue(pathBag, u"QO_FOLDER_NAME", level, &nameValue)) ||
        FAILED(PathValue(pathBag, u"QO_FOLDER_ID", level, &idValue)))
        return false;
    if (FAILED(nameValue.ChangeType(VT_BSTR)) || FAILED(idValue.ChangeType(VT_I4))) return false;
    name = BstrText(nameValue.bstrVal);
    folderId = idValue.lVal;
    return !IsHiddenFolder(folderId);
}

bool CBasicPage::BuildFolderLevelLink(IPropBag* pathBag, LONG level, SWCharString& crumb, bool appObject) {
    SWCharString name;
    LONG id = 0;
    if (!GetFolderPathLevel(pathBag, level, name, id)) return false;
    crumb = LinkCrumb(FolderURL(id, appObject), FolderLabel(name));
    return true;
}

// Counts levels 1 to level that GetFolderPathLevel accepts. A level of 0 or less counts nothing.
int CBasicPage::CountShownFolderLevels(IPropBag* pathBag, LONG level) {
    int shown = 0;
    for (LONG n = level; n > 0; --n) {
        SWCharString name;
        LONG id = 0;
        if (GetFolderPathLevel(pathBag, n, name, id)) ++shown;
    }
    return shown;
}

HRESULT CBasicPage::BuildFolderPath(ISInfoObject* object, LONG linkSelf, LONG ownId, const SWCharString& ownName,
                                    IUnknown* request, IErrorSink* errorSink, SWCharString& breadcrumb, bool& success,
                                    bool appObject) {
    // Set false only when the path bag cannot be had. That path returns whatever
    // WriteErrorMessagePage returns; every other path returns S_OK.
    success = true;
    CComQIPtr<IResponseWriter> writer(request);
    CComPtr<IPropBag> path;
    HRESULT hr = GetPropertyBag(object, CComVariant(WP_QO_PATH_W), &path);
    if (FAILED(hr) || !path) {
        success = false;
        if (SUCCEEDED(hr)) hr = E_FAIL;
        ReportErrorMessage(errorSink, __LINE__, "CBasicPage::BuildFolderPath",
                           MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
        return WriteErrorMessagePage(writer, MorLib400::GetCOMError(hr));
    }
    LONG levels = 0;
    // A failed count only asserts. Levels stays 0, so the breadcrumb gets only the own link, if
    // any.
    if (!FolderCount(path, levels, hr)) PageAssert(__LINE__, "SUCCEEDED(GetPropValue(pPathBag, WP_QO_NUM_FOLDERS_W))");

    // The two top-most shown levels, "..." for the levels left out, then the object's folder.
    LONG n = levels;
    int appended = 0;
    // Takes the highest-numbered shown levels, at most two, never level 1. Trace with 5 shown
    // levels: 5 and 4, then "..." because levels 3 to 1 hold three shown, then level 1. With 3
    // levels: 3, 2 and 1, with no "...".
    while (n > 1 && appended < 2) {
        SWCharString crumb;
        const bool made = BuildFolderLevelLink(path, n, crumb, appObject);
        --n;
        if (made) {
            breadcrumb += crumb;
            ++appended;
        }
    }
    if (CountShownFolderLevels(path, n) > 1) breadcrumb += kEllipsis;
    SWCharString own;
    if (BuildFolderLevelLink(path, 1, own, appObject)) breadcrumb += own;
    // The own link is built from ownId and ownName, not from the path bag.
    if (linkSelf != 0) breadcrumb += LinkCrumb(FolderURL(ownId, appObject), Html(ownName));
    return S_OK;
}

HRESULT CBasicPage::BuildAppFolderPath(ISInfoObject* object, LONG linkSelf, LONG ownId, const SWCharString& ownName,
                                       IUnknown* request, IErrorSink* errorSink, SWCharString& breadcrumb,
                                       bool& success) {
    return BuildFolderPath(object, linkSelf, ownId, ownName, request, errorSink, breadcrumb, success, true);
}

// Joins folder names from the highest level down to level 1 with "/". Trace: two levels and
// includeTitle gives "Top/Lower/Title"; without the title, "Top/Lower". pathName is set only on
// success.
HRESULT BuildCategoryPathName(ISInfoObject* category, SWCharString& pathName, bool includeTitle,
                              IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CReportAdminPage::BuildCategoryPathName";
    SWCharString message;
    CComPtr<IPropBag> path;
    HRESULT hr = GetPropertyBag(category, CComVariant(WP_QO_PATH_W), &path);
    if (SUCCEEDED(hr) && !path) hr = E_FAIL;
    LONG levels = 0;
    if (SUCCEEDED(hr)) FolderCount(path, levels, hr);
    if (FAILED(hr)) {
        ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
        return hr;
    }
    SWCharString text;
    for (LONG n = levels; n >= 1; --n) {
        CComVariant name;
        hr = PathValue(path, u"QO_FOLDER_NAME", n, &name);
        if (SUCCEEDED(hr)) hr = name.ChangeType(VT_BSTR);
        if (FAILED(hr)) {
            ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
            return hr;
        }
        text += BstrText(name.bstrVal);
        // A "/" follows the last folder only when a title is to follow.
        if (n > 1 || includeTitle) text += u'/';
    }
    if (includeTitle) {
        CComBSTR title;
        if (FAILED(category->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pCategory->get_Title(&bstrTitle))");
        text += BstrText(title);
    }
    pathName = text;
    return S_OK;
}

// ---- Plug-in root folder names ----

bool GetPluginRootFolderName(ISInfoStore* infoStore, LONG folderId, BSTR* name) {
    if (!infoStore || !name) return false;
    CComPtr<ISEnterpriseSession> session;
    LCID locale = 0;
    if (FAILED(infoStore->get_EnterpriseSession(&session)) || !session || FAILED(session->get_Locale(&locale))) {
        PageAssert(__LINE__, "SUCCEEDED(pSession->get_Locale(&locale))");
        return false;
    }
    RootNameTable& table = PluginRootFolderNames();
    std::shared_ptr<const RootNames> names;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (auto found = table.byLocale.find(locale); found != table.byLocale.end()) names = found->second;
    }
    if (!names) {
        // Built outside the lock; when two requests build one locale, the first stored is kept.
        auto built = std::make_shared<RootNames>();
        if (!ReadPluginRootFolderNames(infoStore, *built)) return false;
        std::lock_guard<std::mutex> guard(table.lock);
        // emplace leaves an existing entry in place, and its map is the one used.
        names = table.byLocale.emplace(locale, std::move(built)).first->second;
    }
    auto found = names->find(folderId);
    if (found == names->end()) return false;
    *name = SysAllocStringLen(found->second.data(), UINT(found->second.size()));
    return *name != nullptr;
}

// Clears every locale's map. Callers already holding a map keep it, and the next lookup rebuilds.
void ResetPluginRootFolderNamesForTesting() {
    RootNameTable& table = PluginRootFolderNames();
    std::lock_guard<std::mutex> guard(table.lock);
    table.byLocale.clear();
}

// ---- System and application object walks ----

bool CBasicPage::BuildSystemObjectPath(ISInfoObject* object, LONG includeSelf, const SWCharString& ownURL,
                                       const SWCharString& ownTitle, ISInfoStore* infoStore, IUnknown* request,
                                       IErrorSink* errorSink, SWCharString& breadcrumb) {
    static constexpr char kMethod[] = "CBasicPage::BuildSystemObjectPath";
    CComQIPtr<IResponseWriter> writer(request);
    // A null object or store gets the general error page and false.
    if (!object || !infoStore) {
        WriteGeneralErrorPage(writer);
        return false;
    }
    LONG ownId = 0, next = 0;
    if (!WalkStart(object, includeSelf, infoStore, u"VY_SYSTEMOBJECTS", writer, errorSink, kMethod, ownId, next))
        return false;

    CComBSTR kind;
    if (FAILED(object->get_Kind(&kind))) PageAssert(__LINE__, "SUCCEEDED(pInfoObj->get_Kind(&bstrKind))");
    const bool isCategory = BstrText(kind) == SWCharString(u"Category");
    SWCharString categoryURL;
    // Category ancestors link to the plug-in admin page of the category kind. That needs the
    // request as IRequest and the page directory, and either one missing ends the call.
    if (isCategory) {
        CComQIPtr<IRequest> console(request);
        if (!console) {
            ReportErrorMessage(errorSink, __LINE__, kMethod,
                               MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable));
            return false;
        }
        SWCharString directory, failedVariable;
        if (!GetPageDirectory(console, directory, failedVariable)) {
            WriteMissingParameterPage(writer, failedVariable);
            return false;
        }
        const HRESULT hr = BuildPluginAdminURL(request, SWCharString(u"KorvaneEnterprise.Category"), directory, 0,
                                               categoryURL);
        if (FAILED(hr)) {
            SWCharString message;
            ReportHResultError(errorSink, hr, __LINE__, kMethod, message);
            WriteErrorMessagePage(writer, message);
            return false;
        }
    }

    // Up the parent chain; each ID once, so a loop in the data ends the walk.
    std::list<SWCharString> crumbs;
    std::set<LONG> met;
    bool shownAsRoot = false;
    // Stops on a negative ID. The set insert also stops the walk the second time an ID comes up.
    while (next >= 0 && met.insert(next).second) {
        if (next == kPersonalFoldersRoot) {
            // The root crumb goes into breadcrumb at once, so it comes before the category crumbs
            // written after the loop.
            breadcrumb += RootCrumb(next, FolderLabel(MorLib400::SResManager::LoadStringW(kStrPersonalFoldersRoot)));
            shownAsRoot = next == ownId;
            break;
        }
        CComPtr<ISInfoObject> item;
        const SWCharString text =
            SWCharString(u"SELECT QO_ID, QO_NAME, QO_PARENTID FROM VY_SYSTEMOBJECTS, vy_infoobjects WHERE QO_ID=") +
            Decimal(next);
        const Step step = QueryFirst(infoStore, text, writer, errorSink, kMethod, nullptr, item);
        if (step == Step::Failed) return false;
        if (step == Step::Empty) break;
        LONG id = 0, parent = -1;
        if (FAILED(item->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_ID(&lID))");
        if (FAILED(item->get_ParentID(&parent))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_ParentID(&lParentID))");
        // The walk ends at kRepositoryRoot without a crumb.
        if (id == kRepositoryRoot) break;
        switch (id) {
            // These IDs end the walk with a root crumb. next becomes -1, and the continue re-tests
            // the loop condition, which then fails.
            case 16: case 17: case 19: case 20: case 21: case 22: case 45: case 50:
                breadcrumb += RootCrumb(id, FolderLabel(RootLabel(infoStore, id, item)));
                shownAsRoot = id == ownId;
                next = -1;
                continue;
            default:
                break;
        }
        // The object's own crumb stands for it; only the categories above it get one here.
        if (isCategory && id != ownId) {
            CComBSTR title;
            if (FAILED(item->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_Title(&bstrTitle))");
            // Pushed to the front while walking upward, so the crumbs read from the top down when
            // written after the loop.
            crumbs.push_front(LinkCrumb(categoryURL + u"&id=" + Decimal(id), FolderLabel(BstrText(title))));
        }
        next = parent;
    }
    for (const SWCharString& crumb : crumbs) breadcrumb += crumb;
    // When the object itself was shown as a root, no second crumb is added for it.
    if (!shownAsRoot && includeSelf != 0) breadcrumb += LinkCrumb(ownURL, Html(ownTitle));
    return true;
}

bool CBasicPage::BuildAppObjectPath(ISInfoObject* object, LONG includeSelf, const SWCharString& ownURL,
                                    const SWCharString& ownTitle, ISInfoStore* infoStore, IUnknown* request,
                                    IErrorSink* errorSink, SWCharString& breadcrumb) {
    static constexpr char kMethod[] = "CBasicPage::BuildAppObjectPath";
    CComQIPtr<IResponseWriter> writer(request);
    if (!object || !infoStore) {
        WriteGeneralErrorPage(writer);
        return false;
    }
    LONG ownId = 0, next = 0;
    if (!WalkStart(object, includeSelf, infoStore, u"VY_APPOBJECTS", writer, errorSink, kMethod, ownId, next))
        return false;
    CComBSTR kind;
    if (FAILED(object->get_Kind(&kind))) PageAssert(__LINE__, "SUCCEEDED(pInfoObj->get_Kind(&bstrKind))");
    // An OLAP connection gets its fixed link from the first row the walk reads, whatever that row
    // is.
    const bool isOlapConnection = BstrText(kind) == SWCharString(kOlapConnectionKind);

    // Remembers the nearest folder above the object (lowest) and the most recent one counted
    // (top), which is the farthest up.
    struct Level {
        LONG id = 0;
        SWCharString label;
    } lowest, top;
    int counted = 0;
    bool shownAsRoot = false;
    std::set<LONG> met;
    while (next >= 0 && met.insert(next).second) {
        CComPtr<ISInfoObject> item;
        const SWCharString text =
            SWCharString(u"SELECT QO_ID, QO_NAME, QO_CUID, QO_PARENTID FROM VY_APPOBJECTS WHERE QO_ID=") + Decimal(next);
        const Step step = QueryFirst(infoStore, text, writer, errorSink, kMethod, nullptr, item);
        if (step == Step::Failed) return false;
        if (step == Step::Empty) break;
        LONG id = 0, parent = -1;
        CComBSTR cuid;
        if (FAILED(item->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_ID(&lID))");
        if (FAILED(item->get_ParentID(&parent))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_ParentID(&lParentID))");
        if (FAILED(item->get_CUID(&cuid))) PageAssert(__LINE__, "SUCCEEDED(pObj->get_CUID(&bstrCUID))");
        // The walk ends at these IDs. 98 is passed through only for OLAP connections.
        if (id == 95 || id == 96 || id == 97 || id == 99 || (id == 98 && !isOlapConnection)) break;
        const SWCharString label = RootLabel(infoStore, id, item);
        const bool universes = BstrText(cuid) == SWCharString(kUniversesRootCuid);
        const bool connections = BstrText(cuid) == SWCharString(kConnectionsRootCuid);
        // Ordinary folders are only counted, and the walk goes on to the parent.
        if (!universes && !connections && !isOlapConnection) {
            // The object's own crumb stands for it; the folders above it are counted.
            if (id != ownId) {
                if (counted++ == 0) lowest = {id, label};
                else top = {id, label};
            }
            next = parent;
            continue;
        }
        // Reached a universes or connections root by CUID, or the walk's first row for an OLAP
        // connection. Each of these ends the walk after its crumbs.
        shownAsRoot = id == ownId;
        if (isOlapConnection) {
            breadcrumb += LinkCrumb(kOlapConnectionsLink,
                                    FolderLabel(MorLib400::SResManager::LoadStringW(kStrOlapConnections)));
        } else {
            breadcrumb += LinkCrumb(universes ? kUniversesLink : kConnectionsLink, FolderLabel(label));
        }
        // Folder links reuse ownURL up to and including its "?", adding one when absent. Trace
        // with 4 counted folders: top, then "..." for the two between, then lowest.
        if (universes && !isOlapConnection && counted > 0) {
            std::u16string start = ownURL.str();
            const size_t question = start.find(u'?');
            if (question == std::u16string::npos) start += u'?';
            else start.resize(question + 1);
            const SWCharString levelURL = SWCharString(start) + u"id=";
            if (counted > 1) breadcrumb += LinkCrumb(levelURL + Decimal(top.id), FolderLabel(top.label));
            if (counted > 2) breadcrumb += kEllipsis;
            breadcrumb += LinkCrumb(levelURL + Decimal(lowest.id), FolderLabel(lowest.label));
        }
        break;
    }
    // A walk that ends without reaching a root adds no folder crumbs, only the own crumb when
    // asked for.
    if (!shownAsRoot && includeSelf != 0) breadcrumb += LinkCrumb(ownURL, Html(ownTitle));
    return true;
}
