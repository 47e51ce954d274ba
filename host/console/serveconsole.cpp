#include "serveconsole.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <unordered_set>
#include <vector>

#include "com/errorinfo.h"
#include "com/safearray.h"
#include "console/objectpageentry.h"
#include "morlib/swcharstring.h"
#include "morlib/swebencode.h"
#include "repository/propbag/propbag.h"
#include "repository/queriedproperties.h"
#include "listpaging.h"
#include "storedtext.h"
#include "storequery.h"
#include "rightsview.h"
#include "uvohelper/nativeservices.h"

using webconsole::ConsoleAnswer;
using webconsole::ConsoleCall;
using webconsole::ObjectLink;

namespace {

// Nothing of the store is held between pages: a connection that read it through a log beside it
// would keep its lock on the store (repository::SqliteRepository::LetGoOfLog).
struct LetGoOfLogAtTheEnd {
    repository::SqliteRepository& store;
    ~LetGoOfLogAtTheEnd() { store.LetGoOfLog(); }
};

constexpr char16_t kFolderKind[] = u"KorvaneEnterprise.Folder";
constexpr char16_t kFavoritesFolderKind[] = u"KorvaneEnterprise.FavoritesFolder";
constexpr LONG kActionOpen = -10005;
constexpr LONG kActionNew = -7;
constexpr LONG kActionInstances = -10006;
constexpr LONG kActionRightsTab = -10007;  // a calendar's Rights tab, which the plug-in's own page draws
constexpr char kNoObjectId[] = "The address names no object (id must be a positive whole number).";

std::string Utf8(std::u16string_view text) { return MorLib400::Utf16ToUtf8(text); }
// The whole text, read by its length.
std::u16string Text(const CComBSTR& b) { return b.str(); }

// A value of the request's query; nothing when the URL does not hold the key.
std::optional<std::u16string> UrlValue(console::ConsoleRequest& request, const char16_t* key) {
    CComQIPtr<IUrlData> url(static_cast<IRequest*>(&request));
    CComBSTR value;
    if (!url || FAILED(url->GetValue(CComBSTR(key), &value))) return std::nullopt;
    return Text(value);
}

// Strict decimal: an optional minus sign and at most ten digits, nothing else, within [min, max].
bool StrictDecimal(const std::u16string& text, long long min, long long max, LONG& value) {
    size_t i = !text.empty() && text[0] == u'-' ? 1 : 0;
    if (text.size() == i || text.size() - i > 10) return false;
    long long n = 0;
    for (size_t k = i; k < text.size(); ++k) {
        if (text[k] < u'0' || text[k] > u'9') return false;
        n = n * 10 + (text[k] - u'0');
    }
    if (i) n = -n;
    if (n < min || n > max) return false;
    value = LONG(n);
    return true;
}

// The description of the COM error information the last call left on this thread, taken.
std::string TakeErrorInfo() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    CComBSTR description;
    info->GetDescription(&description);
    return Utf8(Text(description));
}

HRESULT InfoStoreOf(IUnknown* sessionState, CComPtr<ISInfoStore>& store) {
    CComQIPtr<ISEnterpriseSession> session(sessionState);
    if (!session) return E_NOINTERFACE;
    CComPtr<IUnknown> service;
    HRESULT hr = session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service);
    if (FAILED(hr)) return hr;
    CComQIPtr<ISInfoStore> infoStore(service.p);
    if (!infoStore) return E_NOINTERFACE;
    store = infoStore;
    return S_OK;
}

ObjectLink LinkOf(ISInfoObject* object) {
    ObjectLink link;
    LONG id = 0;
    object->get_ID(&id);
    link.id = id;
    CComBSTR title, description, kind;
    object->get_Title(&title);
    object->get_Description(&description);
    object->get_Kind(&kind);
    link.name = ShownText(title);
    link.description = ShownText(description);
    link.kind = ShownText(kind);
    return link;
}

std::vector<ObjectLink> Links(const std::vector<CComPtr<ISInfoObject>>& objects) {
    std::vector<ObjectLink> links;
    for (ISInfoObject* o : objects) links.push_back(LinkOf(o));
    return links;
}

// The folders above an object, the top one first, as far up as the user may see them (and no
// further than any real path goes, should a store hold a loop).
HRESULT PathOf(ISInfoStore* store, ISInfoObject* object, webconsole::FolderPath& path) {
    constexpr size_t kDeepest = 64;
    LONG parent = 0;
    object->get_ParentID(&parent);
    while (parent > 0 && path.above.size() < kDeepest) {
        std::vector<CComPtr<ISInfoObject>> found;
        HRESULT hr = QueryObjects(
            store, u"SELECT QO_ID, QO_NAME, QO_DESCRIPTION, QO_KIND, QO_PARENTID FROM VY_INFOOBJECTS WHERE QO_ID = " +
                       Decimal(parent),
            found);
        if (FAILED(hr)) return hr;
        if (found.empty()) break;
        path.above.insert(path.above.begin(), LinkOf(found.front()));
        parent = 0;
        found.front()->get_ParentID(&parent);
    }
    path.hidden = parent > 0;
    return S_OK;
}

std::u16string ProgIdOf(ISInfoObject* object) {
    CComBSTR progId;
    object->get_ProgID(&progId);
    return Text(progId);
}

// The name of an item of a bag used as a collection: digits only.
bool IsItemName(const std::u16string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Whether the session's user may make a calendar: the right a new calendar's save checks, to add
// objects (1) of the kind to the calendars' folder (22). A failed look-up holds nothing.
bool MayCreateCalendar(IUnknown* sessionState) {
    constexpr LONG kRightAddObjects = 1, kCalendarsFolder = 22;
    CComQIPtr<ISEnterpriseSession> session(sessionState);
    CComPtr<ISSecurityManager> security;
    if (!session || FAILED(session->get_SecurityManager(&security)) || !security) return false;
    LONG answer = 0;
    return SUCCEEDED(security->CheckRight(kRightAddObjects, CComBSTR((u"#" + Decimal(kCalendarsFolder)).c_str()),
                                          CComBSTR(u"KorvaneEnterprise.Calendar"), &answer)) &&
           answer == 1;
}

// Keeps those of the IDs that name an object the user may see, each once, in their order: asked
// a thousand at a time, each answer read to its end however few objects one answer holds.
HRESULT VisibleAmong(ISInfoStore* store, std::vector<LONG>& ids) {
    constexpr size_t kAsked = 1000;
    std::unordered_set<LONG> visible;
    for (size_t from = 0; from < ids.size(); from += kAsked) {
        std::u16string list;
        for (size_t i = from; i < std::min(ids.size(), from + kAsked); ++i)
            list += (list.empty() ? u"" : u", ") + Decimal(ids[i]);
        for (LONG after = 0;;) {
            CComPtr<ISInfoObjects> answer;
            std::vector<CComPtr<ISInfoObject>> objects;
            HRESULT hr = QueryObjects(store,
                                      u"SELECT QO_ID FROM VY_INFOOBJECTS, VY_SYSTEMOBJECTS, VY_APPOBJECTS WHERE QO_ID IN (" +
                                          list + u") AND QO_ID > " + Decimal(after) + u" ORDER BY QO_ID",
                                      answer, objects);
            LONG matched = 0;
            if (SUCCEEDED(hr)) hr = answer->get_ResultCount(&matched);
            if (FAILED(hr)) return hr;
            for (ISInfoObject* object : objects) {
                object->get_ID(&after);
                visible.insert(after);
            }
            if (objects.empty() || LONG(objects.size()) >= matched) break;
        }
    }
    std::vector<LONG> kept;
    for (LONG id : ids)
        if (visible.erase(id)) kept.push_back(id);
    ids = std::move(kept);
    return S_OK;
}

}  // namespace

ServeApplication::ServeApplication(repository::RepositoryHost& host, repository::IPluginObjectFactory& factory,
                                   std::u16string userName, std::string pluginLibraryPath)
    : m_host(host), m_factory(factory), m_userName(std::move(userName)), m_pluginLibraryPath(std::move(pluginLibraryPath)) {}

ServeApplication::~ServeApplication() = default;

HRESULT ServeApplication::OpenSession(CComPtr<IUnknown>& state, std::string& error) {
    const LetGoOfLogAtTheEnd letGo{m_host.Repository()};
    CComPtr<ISEnterpriseSession> session;
    HRESULT hr = m_host.Logon(m_userName, session);
    if (FAILED(hr) || !session) {
        error = "the user " + Utf8(m_userName) + " cannot log on";
        return FAILED(hr) ? hr : E_FAIL;
    }
    state = session;
    return S_OK;
}

ConsoleAnswer ServeApplication::Answer(ConsoleCall& call) {
    const LetGoOfLogAtTheEnd letGo{m_host.Repository()};
    // Its reads keep their pages between them, and give the store back as it ends. Nothing of a page
    // is sent before it is drawn whole: one whose read another program's write kept from being one
    // committed state, and that changed nothing, is drawn again from the start.
    bool again = false;
    return repository::MadeWhole([&] {
        if (std::exchange(again, true)) call.request.ForgetWhatThePageDid();
        return AnswerOnce(call);
    });
}

ConsoleAnswer ServeApplication::AnswerOnce(ConsoleCall& call) {
    CComPtr<ISInfoStore> store;
    if (FAILED(InfoStoreOf(call.session.state, store)))
        return webconsole::StatusAnswer(call.frame, 500, "The console session has no repository.");
    const std::string& path = call.pathInfo;
    if (path == "/adm/") return Home(call, store);
    if (path == "/adm/infoobject.tzq") return InfoObjectPage(call, store);
    if (path == "/adm/admin.tzq" && IsRightsPage(call.request)) return RightsPage(call, store);
    if (path == "/adm/admin.tzq") return AdminPage(call);
    if (path == "/adm/category.tzq") return CategoryPage(call, store);
    if (path == "/AdminFrameset.jsp") return PluginAdminPage(call);
    return webconsole::StatusAnswer(call.frame, 404, "There is no page at this address.");
}

ConsoleAnswer ServeApplication::Home(ConsoleCall& call, ISInfoStore* store) {
    const long perPage = ObjectsPerPage(call.session.state);
    const ListCursor calendarsAt = ParseListCursor(UrlValue(call.request, u"calendars").value_or(u""));
    const ListCursor foldersAt = ParseListCursor(UrlValue(call.request, u"folders").value_or(u""));
    ListPage calendars, folders;
    HRESULT hr = QueryListPage(store,
                               {u"QO_ID, QO_NAME, QO_DESCRIPTION", u"VY_SYSTEMOBJECTS",
                                u"QO_PROGID = 'KorvaneEnterprise.Calendar'"},
                               calendarsAt, perPage, calendars);
    if (SUCCEEDED(hr))
        hr = QueryListPage(store,
                           {u"QO_ID, QO_NAME, QO_DESCRIPTION", u"VY_INFOOBJECTS",
                            u"(QO_PROGID = 'KorvaneEnterprise.Folder' OR QO_PROGID = 'KorvaneEnterprise.FavoritesFolder') "
                            u"AND QO_PARENTID = 0"},
                           foldersAt, perPage, folders);
    if (FAILED(hr))
        return webconsole::StatusAnswer(call.frame, 500, "The repository could not be read: " + TakeErrorInfo());
    // A page of one list keeps the page of the other.
    const auto home = [](const ListCursor& calendarsCursor, const ListCursor& foldersCursor) {
        std::string query;
        for (const auto& [key, cursor] : {std::pair{"calendars", calendarsCursor}, std::pair{"folders", foldersCursor}})
            if (cursor.kind != ListCursor::Kind::First)
                query += (query.empty() ? "?" : "&") + std::string(key) + "=" + CursorText(cursor);
        return "./" + query;
    };
    const ListCursor shownCalendars = calendars.restarted ? ListCursor{} : calendarsAt;
    const ListCursor shownFolders = folders.restarted ? ListCursor{} : foldersAt;
    webconsole::ObjectList calendarList{Links(calendars.objects),
                                        PagingOf(calendars, [&](const ListCursor& c) { return home(c, shownFolders); }),
                                        "calendars"};
    webconsole::ObjectList folderList{Links(folders.objects),
                                      PagingOf(folders, [&](const ListCursor& c) { return home(shownCalendars, c); }),
                                      "folders"};
    return webconsole::HtmlAnswer(
        webconsole::HomePage(call.frame, calendarList, folderList, MayCreateCalendar(call.session.state)));
}

ConsoleAnswer ServeApplication::InfoObjectPage(ConsoleCall& call, ISInfoStore* store) {
    const std::optional<std::u16string> actionText = UrlValue(call.request, u"action");
    LONG action = 0;
    if (!actionText) return webconsole::StatusAnswer(call.frame, 400, "The address names no action.");
    if (!StrictDecimal(*actionText, -0x80000000LL, 0x7FFFFFFF, action))
        return webconsole::StatusAnswer(call.frame, 400, "The action is not a whole number.");
    if (action == kActionNew) return NewObjectPage(call, store);
    const std::optional<std::u16string> idText = UrlValue(call.request, u"id");
    LONG id = 0;
    if (!idText || !StrictDecimal(*idText, 1, 0x7FFFFFFF, id))
        return webconsole::StatusAnswer(call.frame, 400, "The address names no object (id must be a positive whole number).");
    if (action == kActionInstances) {
        return webconsole::RedirectAnswer(call.frame, call.frame.mount + "/adm/infoobject.tzq?action=-10005&id=" +
                                                          std::to_string(id) + "&tab=inst");
    }
    return ObjectPage(call, store, action, id);
}

ConsoleAnswer ServeApplication::ObjectPage(ConsoleCall& call, ISInfoStore* store, LONG action, LONG id) {
    // One object of any table; one the user may not see is not found, as an unknown ID is.
    CComPtr<ISInfoObjects> collection;  // held until the answer is made: pages reach the store through it
    std::vector<CComPtr<ISInfoObject>> objects;
    HRESULT hr = QueryObjects(store,
                              u"SELECT QO_ID FROM VY_INFOOBJECTS, VY_SYSTEMOBJECTS, VY_APPOBJECTS WHERE QO_ID = " +
                                  Decimal(id),
                              collection, objects);
    if (FAILED(hr))
        return webconsole::StatusAnswer(call.frame, 500, "The repository could not be read: " + TakeErrorInfo());
    if (objects.empty()) return webconsole::StatusAnswer(call.frame, 404, "There is no object with this ID.");
    ISInfoObject* object = objects.front();
    const std::u16string progId = ProgIdOf(object);
    const bool pluginObject = m_factory.HasPlugin(progId);
    // An action no page of this object takes (made or changed by hand) names no page.
    if (action != kActionOpen && !(pluginObject && action == kActionRightsTab))
        return webconsole::StatusAnswer(call.frame, 404,
                                        "This object (ID " + std::to_string(id) + ") has no page for the action " +
                                            std::to_string(action) + " that the address names.");
    if (pluginObject) return CallPage(call, object, action, true);
    // A folder's own page, unless the address asks the object page for one of its commands (the
    // quick-schedule pages list a folder's objects). A breadcrumb asks any container for its list
    // ("rpttp"): a package lists its members as a folder does, a category what it holds.
    const std::optional<std::u16string> cmd = UrlValue(call.request, u"cmd");
    if (cmd && *cmd == u"rpttp" && webconsole::IsCategoryKind(LinkOf(object).kind)) return CategoryPage(call, store);
    if (cmd ? *cmd == u"rpttp" : (progId == kFolderKind || progId == kFavoritesFolderKind))
        return FolderPage(call, store, object);
    return CallPage(call, object, action, false);
}

ConsoleAnswer ServeApplication::NewObjectPage(ConsoleCall& call, ISInfoStore* store) {
    const std::optional<std::u16string> kind = UrlValue(call.request, u"obtype");
    if (!kind || kind->empty()) return webconsole::StatusAnswer(call.frame, 400, "The address names no kind of object (obtype).");
    CComPtr<ISPluginManager> plugins;
    CComPtr<ISPluginInfo> info;
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoObject> object;
    HRESULT hr = store->get_PluginManager(&plugins);
    if (SUCCEEDED(hr) && plugins) hr = plugins->GetPluginInfo(CComVariant(kind->c_str()), &info);
    if (FAILED(hr) || !info) return webconsole::StatusAnswer(call.frame, 404, "The repository does not know this kind.");
    // The category browser of a new object goes on to make the object: a kind with a page of its
    // own here goes to that page; no other kind can be made in this console.
    if (const std::optional<std::u16string> cmd = UrlValue(call.request, u"cmd"); cmd && *cmd == u"newc") {
        if (m_factory.HasPlugin(*kind))
            return webconsole::RedirectAnswer(
                call.frame, call.frame.mount + "/adm/infoobject.tzq?action=-7&obtype=" +
                                MorLib400::SWebEncode::URLEncodeSimple(MorLib400::SWCharString(*kind)).ToUtf8());
        return webconsole::HtmlAnswer(webconsole::MessagePage(
            call.frame, "Cannot be created here",
            "Objects of the kind " + Utf8(*kind) +
                " cannot be created in this console: it creates calendars only. Objects of other kinds come from "
                "the tools that publish them."));
    }
    hr = store->NewInfoObjects(&collection);
    CComVariant item;
    item.vt = VT_UNKNOWN;
    item.punkVal = info;
    info.p->AddRef();
    if (SUCCEEDED(hr) && collection) hr = collection->Add(item, 0, &object);
    if (FAILED(hr) || !object)
        return webconsole::StatusAnswer(call.frame, 500, "A new object could not be made: " + TakeErrorInfo());
    // A kind without a plug-in of its own goes to the library's object page with the new object.
    return CallPage(call, object, kActionNew, m_factory.HasPlugin(*kind));
}

ConsoleAnswer ServeApplication::CallPage(ConsoleCall& call, ISInfoObject* object, LONG action, bool pluginObject) {
    CComPtr<IObjectAdminPageEntry> entry;
    if (!pluginObject) {
        HRESULT hr = CLASS_E_CLASSNOTAVAILABLE;
        PluginLibrary* library = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_libraryMutex);
            if (!m_library && !m_pluginLibraryPath.empty()) {
                auto loaded = std::make_unique<PluginLibrary>();
                if (loaded->Load(m_pluginLibraryPath)) m_library = std::move(loaded);
            }
            library = m_library.get();  // kept until the application goes
        }
        CComPtr<IClassFactory> classFactory;
        if (library)
            hr = library->DllGetClassObject(CLSID_ObjectAdminPageEntry, IID_IClassFactory,
                                            reinterpret_cast<void**>(&classFactory));
        if (SUCCEEDED(hr) && classFactory)
            hr = classFactory->CreateInstance(nullptr, IID_IObjectAdminPageEntry, reinterpret_cast<void**>(&entry));
        if (FAILED(hr) || !entry) {
            const ObjectLink link = LinkOf(object);
            ConsoleAnswer answer = webconsole::HtmlAnswer(webconsole::StubPage(
                call.frame, link.name, "The page for this kind of object is not available yet.",
                {{"Kind", Utf8(ProgIdOf(object))}, {"ID", std::to_string(link.id)}}));
            answer.status = 501;
            return answer;
        }
    }
    SetErrorInfo(0, nullptr);
    // Always empty: posted values (passwords among them) must never reach the pages' trace lines.
    CComBSTR submitData(u"");
    HRESULT hr = pluginObject ? object->DoHTMLAction(&call.request, action, submitData)
                              : entry->HandleObjectPage(object, &call.request, action);
    const std::string errorInfo = TakeErrorInfo();
    return webconsole::AnswerFromPage(call.request, hr, call.frame, FAILED(hr) ? errorInfo : std::string());
}

ConsoleAnswer ServeApplication::FolderPage(ConsoleCall& call, ISInfoStore* store, ISInfoObject* folder) {
    const ObjectLink link = LinkOf(folder);
    webconsole::FolderPath path;
    ListPage children;
    const ListCursor at = ParseListCursor(UrlValue(call.request, u"page").value_or(u""));
    HRESULT hr = PathOf(store, folder, path);
    if (SUCCEEDED(hr))
        hr = QueryListPage(store,
                           {u"QO_ID, QO_NAME, QO_DESCRIPTION, QO_KIND", u"VY_INFOOBJECTS, VY_SYSTEMOBJECTS, VY_APPOBJECTS",
                            u"QO_PARENTID = " + Decimal(link.id)},
                           at, ObjectsPerPage(call.session.state), children);
    if (FAILED(hr))
        return webconsole::StatusAnswer(call.frame, 500, "The repository could not be read: " + TakeErrorInfo());
    // The container's list, whatever its kind (a folder, or a package listing its members).
    const auto href = [&](const ListCursor& cursor) {
        const std::string page = CursorText(cursor);
        return "infoobject.tzq?action=-10005&id=" + std::to_string(link.id) + "&cmd=rpttp" +
               (page.empty() ? "" : "&page=" + page);
    };
    const webconsole::ObjectList list{Links(children.objects), PagingOf(children, href), "objects"};
    return webconsole::HtmlAnswer(webconsole::FolderPage(call.frame, link, path, list));
}

ConsoleAnswer ServeApplication::AdminPage(ConsoleCall& call) {
    const std::optional<std::u16string> cmd = UrlValue(call.request, u"cmd");
    const std::optional<std::u16string> kind = UrlValue(call.request, u"obtype");
    if (cmd && *cmd == u"getgif" && kind) {
        // The picture a page cached in the session under the kind's ProgID.
        CComVariant picture;
        if (FAILED(call.request.Session().GetValue(*kind, &picture)) || picture.vt != (VT_ARRAY | VT_UI1) ||
            !picture.parray)
            return webconsole::StatusAnswer(call.frame, 404, "There is no picture of this kind in the session.");
        void* data = nullptr;
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(picture.parray, 1, &lower);
        SafeArrayGetUBound(picture.parray, 1, &upper);
        ConsoleAnswer answer;
        answer.contentType = "image/gif";
        if (upper >= lower && SUCCEEDED(SafeArrayAccessData(picture.parray, &data))) {
            answer.body.assign(static_cast<const char*>(data), size_t(upper - lower + 1));
            SafeArrayUnaccessData(picture.parray);
        }
        return answer;
    }
    if (cmd && *cmd == u"acfrm") {
        // Putting an object into categories is a page of the object's own.
        const std::optional<std::u16string> idText = UrlValue(call.request, u"id");
        const std::optional<std::u16string> corporate = UrlValue(call.request, u"accorp");
        LONG id = 0;
        if (!idText || !StrictDecimal(*idText, 1, 0x7FFFFFFF, id))
            return webconsole::StatusAnswer(call.frame, 400, "The address names no object (id must be a positive whole number).");
        if (!corporate || (*corporate != u"true" && *corporate != u"false"))
            return webconsole::StatusAnswer(call.frame, 400, "The address names no kind of category (accorp must be true or false).");
        return webconsole::RedirectAnswer(call.frame, call.frame.mount + "/adm/infoobject.tzq?action=-10005&id=" +
                                                          std::to_string(id) + "&cmd=acfrm&accorp=" + Utf8(*corporate));
    }
    const auto value = [&](const char16_t* key) {
        std::optional<std::u16string> v = UrlValue(call.request, key);
        return v ? Utf8(*v) : std::string("(none)");
    };
    return webconsole::HtmlAnswer(webconsole::StubPage(
        call.frame, "Console page",
        "This page of the console is not part of this system: rights, categories, send-to and instance limits "
        "are kept by the console itself.",
        {{"Page", value(u"page")}, {"Command", value(u"cmd")}, {"ID", value(u"id")}}));
}

ConsoleAnswer ServeApplication::PluginAdminPage(ConsoleCall& call) {
    // The pages link here for categories: the category's page of this console.
    const std::optional<std::u16string> idText = UrlValue(call.request, u"id");
    LONG id = 0;
    if (!idText || !StrictDecimal(*idText, 1, 0x7FFFFFFF, id))
        return webconsole::StatusAnswer(call.frame, 400, kNoObjectId);
    return webconsole::RedirectAnswer(call.frame, call.frame.mount + "/adm/category.tzq?id=" + std::to_string(id));
}

bool ServeApplication::IsRightsPage(console::ConsoleRequest& request) {
    const std::optional<std::u16string> cmd = UrlValue(request, u"cmd");
    return cmd && (*cmd == u"rights" || *cmd == u"rights_frmset");
}

ConsoleAnswer ServeApplication::RightsPage(ConsoleCall& call, ISInfoStore* store) {
    const std::optional<std::u16string> idText = UrlValue(call.request, u"id");
    LONG id = 0;
    if (!idText || !StrictDecimal(*idText, 1, 0x7FFFFFFF, id))
        return webconsole::StatusAnswer(call.frame, 400, kNoObjectId);
    webconsole::RightsView view;
    bool found = false;
    if (FAILED(ReadRightsView(store, id, view, found)))
        return webconsole::StatusAnswer(call.frame, 500, "The repository could not be read: " + TakeErrorInfo());
    if (!found) return webconsole::StatusAnswer(call.frame, 404, "There is no object with this ID.");
    // "rights" is the content of an object's Rights tab, inside the object's page; the frame set
    // word stands for a page of the whole window.
    const std::optional<std::u16string> cmd = UrlValue(call.request, u"cmd");
    return webconsole::HtmlAnswer(webconsole::RightsPage(call.frame, view, cmd && *cmd == u"rights"));
}

ConsoleAnswer ServeApplication::CategoryPage(ConsoleCall& call, ISInfoStore* store) {
    const std::optional<std::u16string> idText = UrlValue(call.request, u"id");
    LONG id = 0;
    if (!idText || !StrictDecimal(*idText, 1, 0x7FFFFFFF, id))
        return webconsole::StatusAnswer(call.frame, 400, kNoObjectId);
    CComPtr<ISInfoObjects> collection;
    std::vector<CComPtr<ISInfoObject>> objects;
    HRESULT hr = QueryObjects(store,
                              u"SELECT QO_ID, QO_NAME, QO_DESCRIPTION, QO_KIND FROM VY_INFOOBJECTS, VY_SYSTEMOBJECTS, "
                              u"VY_APPOBJECTS WHERE QO_ID = " +
                                  Decimal(id),
                              collection, objects);
    if (FAILED(hr))
        return webconsole::StatusAnswer(call.frame, 500, "The repository could not be read: " + TakeErrorInfo());
    if (objects.empty()) return webconsole::StatusAnswer(call.frame, 404, "There is no object with this ID.");
    const ObjectLink category = LinkOf(objects.front());
    if (!webconsole::IsCategoryKind(category.kind))
        return webconsole::RedirectAnswer(call.frame, call.frame.mount + "/adm/infoobject.tzq?action=-10005&id=" +
                                                          std::to_string(id));

    // The documents: the objects the IDs of the category's QO_DOCUMENTS name that the user may
    // see, a page of them at a time in the category's order, each page by name.
    std::vector<LONG> documentIds;
    CComPtr<IPropBag> bag, documents;
    CComPtr<IPropBagProperty> documentsProperty;
    LONG count = 0;
    if (SUCCEEDED(objects.front()->get_Properties(&bag)) && bag &&
        SUCCEEDED(bag->get_Item(CComVariant(repository::kQueryDocumentsProperty), &documentsProperty)) &&
        documentsProperty && SUCCEEDED(documentsProperty->get_NestedBag(&documents)) && documents &&
        SUCCEEDED(documents->get_Count(&count))) {
        for (LONG i = 1; i <= count; ++i) {
            // Items "1".."n" hold the IDs; the count beside them is no document.
            CComPtr<IPropBagProperty> item;
            CComBSTR name;
            CComVariant value;
            if (FAILED(documents->get_Item(CComVariant(i), &item)) || !item || FAILED(item->get_Name(&name)) ||
                !IsItemName(Text(name)) || FAILED(item->get_Value(&value)) || value.vt != VT_I4)
                continue;
            documentIds.push_back(value.lVal);
        }
    }
    // Counted and placed among those the user may see, as every other list is.
    if (FAILED(hr = VisibleAmong(store, documentIds)))
        return webconsole::StatusAnswer(call.frame, 500, "The repository could not be read: " + TakeErrorInfo());
    const long perPage = ObjectsPerPage(call.session.state);
    const long documentPages = std::max<long>(1, (long(documentIds.size()) + perPage - 1) / perPage);
    // A page past the end (the category lost documents since) or no page number: the first.
    LONG documentPage = 1;
    if (const std::optional<std::u16string> asked = UrlValue(call.request, u"docs"))
        StrictDecimal(*asked, 1, documentPages, documentPage);
    const size_t from = size_t(documentPage - 1) * size_t(perPage);
    const size_t to = std::min(documentIds.size(), from + size_t(perPage));
    std::u16string pageIds;
    for (size_t i = from; i < to; ++i) pageIds += (pageIds.empty() ? u"" : u", ") + Decimal(documentIds[i]);

    const ListCursor childrenAt = ParseListCursor(UrlValue(call.request, u"page").value_or(u""));
    ListPage children;
    CComPtr<ISInfoObjects> documentResult;
    std::vector<CComPtr<ISInfoObject>> held;
    hr = QueryListPage(store, {u"QO_ID, QO_NAME, QO_DESCRIPTION, QO_KIND", u"VY_INFOOBJECTS", u"QO_PARENTID = " + Decimal(id)},
                       childrenAt, perPage, children);
    if (SUCCEEDED(hr) && !pageIds.empty())
        hr = QueryObjects(store,
                          u"SELECT QO_ID, QO_NAME, QO_DESCRIPTION, QO_KIND FROM VY_INFOOBJECTS, VY_SYSTEMOBJECTS, "
                          u"VY_APPOBJECTS WHERE QO_ID IN (" +
                              pageIds + u") ORDER BY QO_NAME",
                          documentResult, held);
    webconsole::FolderPath path;
    if (SUCCEEDED(hr)) hr = PathOf(store, objects.front(), path);
    if (FAILED(hr))
        return webconsole::StatusAnswer(call.frame, 500, "The repository could not be read: " + TakeErrorInfo());
    // A page of one list keeps the page of the other.
    const ListCursor shownChildren = children.restarted ? ListCursor{} : childrenAt;
    const auto href = [&](LONG docs, const ListCursor& cursor) {
        const std::string page = CursorText(cursor);
        return "category.tzq?id=" + std::to_string(id) + (docs > 1 ? "&docs=" + std::to_string(docs) : "") +
               (page.empty() ? "" : "&page=" + page);
    };
    webconsole::ObjectList documentList{Links(held), {}, "documents"};
    webconsole::ListPaging& paging = documentList.paging;
    paging.firstPosition = to > from ? long(from) + 1 : 0;
    paging.shown = long(to - from);
    paging.total = long(documentIds.size());
    if (documentPage > 1) {
        paging.firstHref = href(1, shownChildren);
        paging.previousHref = href(documentPage - 1, shownChildren);
    }
    if (documentPage < documentPages) {
        paging.nextHref = href(documentPage + 1, shownChildren);
        paging.lastHref = href(documentPages, shownChildren);
    }
    const webconsole::ObjectList childList{
        Links(children.objects), PagingOf(children, [&](const ListCursor& c) { return href(documentPage, c); }),
        "categories"};
    return webconsole::HtmlAnswer(webconsole::FolderPage(call.frame, category, path, childList, &documentList));
}
