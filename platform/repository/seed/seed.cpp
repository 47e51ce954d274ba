// The base seed of a store: the fixed system objects below ID 100, the principals and their
// grants, and the demo folders. Made once: a marker on object 4 says it is there.
#include "repository/repositoryhost.h"
#include "repository/store/repositorycontext.h"
#include "repository/query/queryschema.h"
#include "repository/store/sqlitestore.h"

namespace repository {

namespace {

constexpr OLECHAR kSeedMarker[] = u"QO_SEED_BASE";
constexpr OLECHAR kFolder[] = u"KorvaneEnterprise.Folder";
constexpr OLECHAR kFavoritesFolder[] = u"KorvaneEnterprise.FavoritesFolder";
constexpr OLECHAR kUser[] = u"KorvaneEnterprise.User";
constexpr OLECHAR kUserGroup[] = u"KorvaneEnterprise.UserGroup";

struct FixedObject {
    LONG id;
    const OLECHAR* progId;
    const OLECHAR* name;
    LONG parent;
    bool system;
};

const FixedObject kFixed[] = {
    {4, kFolder, u"Repository", 0, true},       {23, kFolder, u"Root Folder", 0, false},
    {16, kFolder, u"Servers", 4, true},         {17, kFolder, u"Server Groups", 4, true},
    {18, kFolder, u"Favorites", 0, false},      {19, kFolder, u"Users", 4, true},
    {20, kFolder, u"User Groups", 4, true},     {21, kFolder, u"Events", 4, true},
    {22, kFolder, u"Calendars", 4, true},       {27, kFolder, u"Plug-ins", 4, true},
    {29, kFolder, u"Destination Plug-ins", 4, true}, {43, kFolder, u"System", 4, true},
    {45, kFolder, u"Categories", 0, false},     {47, kFolder, u"Personal Categories", 0, false},
    {48, kFolder, u"Personal Folders", 4, true}, {50, kFolder, u"Inboxes", 4, true},
    {95, kFolder, u"Application Folder 1", 4, true}, {96, kFolder, u"Application Folder 2", 4, true},
    {97, kFolder, u"Application Folder 3", 4, true}, {98, kFolder, u"Application Folder 4", 4, true},
    {99, kFolder, u"Applications", 4, true},
    // Groups (memberships below) and users.
    {1, kUserGroup, u"Everyone", 20, true},     {2, kUserGroup, u"Administrators", 20, true},
    {33, kUserGroup, u"Calendar Editors", 20, true}, {34, kUserGroup, u"Report Schedulers", 20, true},
    {35, kUserGroup, u"Helpdesk", 20, true},    {12, kUser, u"Administrator", 19, true},
    {30, kUser, u"editor", 19, true},           {31, kUser, u"reader", 19, true},
    {32, kUser, u"planner", 19, true},          {36, kUser, u"helpdesk", 19, true},
};

struct Membership {
    LONG principal;
    LONG group;
};
const Membership kMemberships[] = {{33, 34}, {35, 2}, {30, 33}, {36, 35}};

// Everyone sees the demo folders of the top of the folder tree one by one rather than through a
// grant on 23: a grant on 23 reaches every folder, favourites folders included, and a user's
// favourites are the user's own.
constexpr LONG kSales = -1, kFinance = -2;
struct Grant {
    LONG object;  // kSales, kFinance: the demo folders
    LONG principal;
    LONG right;
};
const Grant kGrants[] = {
    {kSales, 1, 3}, {kFinance, 1, 3}, {22, 1, 3}, {17, 1, 3}, {21, 1, 3}, {29, 1, 3}, {45, 1, 3}, {47, 1, 3},
    {22, 1, 0x20000006}, {22, 33, 1}, {22, 33, 6}, {kSales, 34, 6}, {kSales, 34, 21}, {kSales, 34, 62},
};

HRESULT PutNestedBag(IPropBag* bag, const OLECHAR* name, CComPtr<MemoryPropBag>& nested) {
    nested = MemoryPropBag::Create();
    CComBSTR key(name);
    return bag->Add(key, CComVariant(static_cast<IDispatch*>(static_cast<IPropBag*>(nested.p))),
                    PROPBAG_FLAG_NESTED_BAG, nullptr);
}

std::u16string Decimal(long long n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// A bag used as bag collection: items "1".."n", the count under QO_TOTAL.
HRESULT PutIdList(IPropBag* bag, const OLECHAR* name, const std::vector<LONG>& ids) {
    CComPtr<MemoryPropBag> list;
    HRESULT hr = PutNestedBag(bag, name, list);
    for (size_t i = 0; SUCCEEDED(hr) && i < ids.size(); ++i)
        hr = store::PutTop(list, Decimal(i + 1).c_str(), CComVariant(ids[i]));
    return SUCCEEDED(hr) ? store::PutTop(list, WP_QO_TOTAL_W, CComVariant(LONG(ids.size()))) : hr;
}

// The grants of one object as its QO_ACL bag: items of QO_PRINCIPAL and QO_RIGHT.
HRESULT PutAcl(IPropBag* bag, const std::vector<std::pair<LONG, LONG>>& grants) {
    CComPtr<MemoryPropBag> acl;
    HRESULT hr = PutNestedBag(bag, kQueryAclProperty, acl);
    for (size_t i = 0; SUCCEEDED(hr) && i < grants.size(); ++i) {
        CComPtr<MemoryPropBag> item;
        hr = PutNestedBag(acl, Decimal(i + 1).c_str(), item);
        if (SUCCEEDED(hr)) hr = store::PutTop(item, kQueryAclPrincipal, CComVariant(grants[i].first));
        if (SUCCEEDED(hr)) hr = store::PutTop(item, kQueryAclRight, CComVariant(grants[i].second));
    }
    return SUCCEEDED(hr) ? store::PutTop(acl, WP_QO_TOTAL_W, CComVariant(LONG(grants.size()))) : hr;
}

std::vector<std::pair<LONG, LONG>> GrantsOn(LONG object) {
    std::vector<std::pair<LONG, LONG>> grants;
    for (const Grant& g : kGrants)
        if (g.object == object) grants.emplace_back(g.principal, g.right);
    return grants;
}

// The fixed objects that are missing, in one commit; the store's lock is held by the caller.
HRESULT SeedFixedObjects(SqliteRepository& store) {
    // Each object is made only when it is missing, so a seed that stopped half-way completes.
    std::vector<CComPtr<RepositoryInfoObject>> made;
    for (const FixedObject& f : kFixed) {
        CComPtr<RepositoryInfoObject> object;
        if (SUCCEEDED(store.OpenObject(f.id, object))) continue;
        HRESULT hr = store.NewObjectAt(f.id, f.progId, f.name, object);
        if (FAILED(hr)) return hr;
        IPropBag* bag = object->Bag();
        if (FAILED(hr = store::PutTop(bag, kPropParentId, CComVariant(f.parent)))) return hr;
        if (f.system && FAILED(hr = store::PutTop(bag, WP_QO_SYSTEM_OBJECT_W, CComVariant(true)))) return hr;
        std::vector<LONG> groups;
        for (const Membership& m : kMemberships)
            if (m.principal == f.id) groups.push_back(m.group);
        if ((f.progId == kUser || f.progId == kUserGroup) && FAILED(hr = PutIdList(bag, WP_QO_USERGROUPS_W, groups)))
            return hr;
        if (const auto grants = GrantsOn(f.id); !grants.empty() && FAILED(hr = PutAcl(bag, grants))) return hr;
        if (f.id == 32) {  // the planner's own settings
            CComPtr<MemoryPropBag> settings;
            if (FAILED(hr = PutNestedBag(bag, WP_QO_USER_SETTINGS_W, settings)) ||
                FAILED(hr = store::PutTop(settings, u"PLOV_ADMIN_OBJSPERPAGE", CComVariant(u"3"))) ||
                FAILED(hr = store::PutTop(bag, WP_QO_LOCALE_W, CComVariant(LONG(0x0809)))))
                return hr;
        }
        made.push_back(object);
    }
    std::vector<IUnknown*> objects(made.begin(), made.end());
    return objects.empty() ? S_OK : store.Commit(objects);
}

}  // namespace

HRESULT SeedConsoleUsers(RepositoryHost& host) {
    SqliteRepository& store = host.Repository();
    std::lock_guard<ConnectionLock> lock(store.Mutex());
    return SeedFixedObjects(store);
}

HRESULT SeedBaseForTesting(RepositoryHost& host) {
    SqliteRepository& store = host.Repository();
    std::lock_guard<ConnectionLock> lock(store.Mutex());
    CComPtr<RepositoryInfoObject> root;
    if (SUCCEEDED(store.OpenObject(4, root)) && !store::TopText(root->Bag(), kSeedMarker).empty()) return S_OK;
    HRESULT hr = SeedFixedObjects(store);
    if (FAILED(hr)) return hr;

    // The demo folders, then the marker: both in one commit.
    CComPtr<RepositoryInfoObject> sales, reports, finance, favorites;
    if (FAILED(hr = store.NewObject(kFolder, u"Sales", sales)) || FAILED(hr = PutAcl(sales->Bag(), GrantsOn(kSales))) ||
        FAILED(hr = store.NewObject(kFolder, u"Reports 2008", reports)) ||
        FAILED(hr = store::PutTop(reports->Bag(), kPropParentId, CComVariant(sales->Id()))) ||
        FAILED(hr = store.NewObject(kFolder, u"Finance", finance)) ||
        FAILED(hr = PutAcl(finance->Bag(), GrantsOn(kFinance))) ||
        FAILED(hr = store.NewObject(kFavoritesFolder, u"editor", favorites)) ||
        FAILED(hr = store::PutTop(favorites->Bag(), kPropParentId, CComVariant(LONG(18)))) ||
        FAILED(hr = store::PutTop(favorites->Bag(), WP_QO_OWNERID_W, CComVariant(LONG(30)))))
        return hr;
    if (FAILED(hr = store.OpenObject(4, root)) || FAILED(hr = store::PutTop(root->Bag(), kSeedMarker, CComVariant(u"A"))))
        return hr;
    return store.Commit(std::vector<IUnknown*>{sales, reports, finance, favorites, root});
}

}  // namespace repository
