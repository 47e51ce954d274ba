/*
 * Builds the rights view of one object as the logged-on user may see it: ReadRightsView finds the
 * object, then walks up its parent folders, reading each one's QO_ACL grants through GrantsOf,
 * until the top, a folder hidden from the user, a loop or kMaxFolders. It gathers every principal
 * named there, plus the administrators and the owner, and names them all with one query in
 * NamePrincipals. Grants then groups each list by principal, puts each right into words and sorts
 * by name. The rights the repository gives by rule come last.
 */
#include "rightsview.h"

#include <algorithm>
#include <map>
#include <set>

#include "atl/atlbase.h"
#include "morlib/swcharstring.h"
#include "repository/accessrights.h"
#include "repository/propbag/propbag.h"
#include "repository/queriedproperties.h"
#include "storedtext.h"
#include "storequery.h"
#include "uvohelper/propnames.h"

using webconsole::RightsGrant;

namespace {

// Bounds of the work of one page: folders walked up, grants read from one object, principals
// named.
constexpr int kMaxFolders = 64;
// GrantsOf stops once this many grants are kept; items skipped as non-grants do not count toward
// it.
constexpr size_t kMaxGrantsPerObject = 2000;
// Only the lowest this many IDs of the set enter the IN list; the others show NameOf's text for an
// unseen principal, unless they are among the fixed ones.
constexpr size_t kMaxNamedPrincipals = 500;

// The one object of that ID the user may see, of any table; null when there is none.
HRESULT VisibleObject(ISInfoStore* store, LONG id, CComPtr<ISInfoObject>& object) {
    std::vector<CComPtr<ISInfoObject>> objects;
    HRESULT hr = QueryObjects(store,
                              u"SELECT QO_ID, QO_NAME, QO_PARENTID FROM VY_INFOOBJECTS, VY_SYSTEMOBJECTS, "
                              u"VY_APPOBJECTS WHERE QO_ID = " +
                                  Decimal(id),
                              objects);
    // object is set before hr is returned, so a caller checks both the HRESULT and null, as
    // ReadRightsView does.
    object = objects.empty() ? nullptr : objects.front();
    return hr;
}

// True only for a non-null, non-empty name of digits alone, as "12"; "1a" or "" is not an item.
bool IsItemName(const BSTR name) {
    if (!name || !*name) return false;
    for (const OLECHAR* c = name; *c; ++c)
        if (*c < u'0' || *c > u'9') return false;
    return true;
}

// Accepts only a VT_I4 value, with no conversion, so a number of another variant type is refused;
// on refusal value is left as it was.
bool LongValue(IPropBag* bag, const OLECHAR* name, LONG& value) {
    CComPtr<IPropBagProperty> property;
    CComVariant v;
    if (FAILED(bag->get_Item(CComVariant(name), &property)) || !property || FAILED(property->get_Value(&v)) ||
        v.vt != VT_I4)
        return false;
    value = v.lVal;
    return true;
}

// The object's grants: the items of its QO_ACL that hold a principal and a right; entries of
// other names or types are not grants, as the rights engine reads them.
std::vector<std::pair<LONG, LONG>> GrantsOf(ISInfoObject* object) {
    std::vector<std::pair<LONG, LONG>> grants;
    CComPtr<IPropBag> bag, acl;
    CComPtr<IPropBagProperty> aclProperty;
    if (FAILED(object->get_Properties(&bag)) || !bag ||
        FAILED(bag->get_Item(CComVariant(repository::kQueryAclProperty), &aclProperty)) || !aclProperty ||
        FAILED(aclProperty->get_NestedBag(&acl)) || !acl)
        return grants;
    LONG count = 0;
    if (FAILED(acl->get_Count(&count))) return grants;
    // The bag's items are numbered from 1 to count inclusive.
    for (LONG i = 1; i <= count && grants.size() < kMaxGrantsPerObject; ++i) {
        CComPtr<IPropBagProperty> item;
        CComBSTR name;
        CComPtr<IPropBag> entry;
        // Any failing step, a non-digit name or an item without a nested bag skips just that item,
        // not the rest of the ACL.
        if (FAILED(acl->get_Item(CComVariant(i), &item)) || !item || FAILED(item->get_Name(&name)) ||
            !IsItemName(name) || FAILED(item->get_NestedBag(&entry)) || !entry)
            continue;
        LONG principal = 0, right = 0;
        if (LongValue(entry, repository::kQueryAclPrincipal, principal) &&
            LongValue(entry, repository::kQueryAclRight, right))
            grants.emplace_back(principal, right);
    }
    return grants;
}

webconsole::ObjectLink LinkOf(ISInfoObject* object) {
    webconsole::ObjectLink link;
    LONG id = 0;
    object->get_ID(&id);
    link.id = id;
    CComBSTR title;
    object->get_Title(&title);
    link.name = ShownText(title);
    return link;
}

// Names of the principals the user may see; the repository's fixed groups and administrator
// are named even when the user may not see them.
struct Principal {
    std::string name, kind;
};

HRESULT NamePrincipals(ISInfoStore* store, const std::set<LONG>& ids, std::map<LONG, Principal>& names) {
    std::u16string list;
    size_t listed = 0;
    for (LONG id : ids) {
        // The post-increment breaks on the 501st ID, so exactly kMaxNamedPrincipals are listed.
        if (listed++ == kMaxNamedPrincipals) break;
        list += (list.empty() ? u"" : u", ") + Decimal(id);
    }
    if (!list.empty()) {
        std::vector<CComPtr<ISInfoObject>> objects;
        HRESULT hr = QueryObjects(store, u"SELECT QO_ID, QO_NAME FROM VY_SYSTEMOBJECTS WHERE QO_ID IN (" + list + u")",
                                  objects);
        if (FAILED(hr)) return hr;
        for (ISInfoObject* o : objects) {
            LONG id = 0;
            CComBSTR title, kind;
            o->get_ID(&id);
            o->get_Title(&title);
            o->get_Kind(&kind);
            const std::string k = ShownText(kind);
            // The stored kind "UserGroup" shows as "Group"; any other kind shows as stored.
            names[id] = {ShownText(title), k == "UserGroup" ? "Group" : k};
        }
    }
    const std::pair<LONG, Principal> fixed[] = {
        {repository::kPrincipalEveryone, {"Everyone", "Group"}},
        {repository::kPrincipalAdministrators, {"Administrators", "Group"}},
        {repository::kPrincipalAdministrator, {"Administrator", "User"}},
    };
    // emplace leaves a name read from the store in place; the fixed names only fill in principals
    // the query did not return.
    for (const auto& [id, principal] : fixed) names.emplace(id, principal);
    return S_OK;
}

Principal NameOf(const std::map<LONG, Principal>& names, LONG id) {
    const auto found = names.find(id);
    if (found != names.end()) return found->second;
    // An unnamed principal has an empty kind.
    return {"A user or group you may not see (ID " + std::to_string(id) + ")", ""};
}

// Each principal once, with its rights in order (each plain right before its owner form), by
// name.
std::vector<RightsGrant> Grants(const std::vector<std::pair<LONG, LONG>>& grants,
                                const std::map<LONG, Principal>& names) {
    // Each set holds (plain right, owner form) pairs, which drops duplicate grants and puts each
    // plain right before its owner form: View and View plus kOwnerRight give "View", then "View
    // (as its owner)".
    std::map<LONG, std::set<std::pair<LONG, bool>>> byPrincipal;
    for (const auto& [principal, right] : grants) {
        // A right equal to kOwnerRight alone is kept as a plain right, not as an empty owner form.
        const bool ownerForm = (right & repository::kOwnerRight) != 0 && right != repository::kOwnerRight;
        byPrincipal[principal].emplace(ownerForm ? right - repository::kOwnerRight : right, ownerForm);
    }
    std::vector<RightsGrant> out;
    for (const auto& [principal, rights] : byPrincipal) {
        const Principal p = NameOf(names, principal);
        RightsGrant grant{p.name, p.kind, {}};
        for (const auto& [right, ownerForm] : rights)
            grant.rights.push_back(RightInWords(ownerForm ? right + repository::kOwnerRight : right));
        out.push_back(std::move(grant));
    }
    // byPrincipal runs in ascending ID order, so the stable sort keeps principals of equal name in
    // ID order.
    std::stable_sort(out.begin(), out.end(),
                     [](const RightsGrant& a, const RightsGrant& b) { return a.principal < b.principal; });
    return out;
}

}  // namespace

std::string RightInWords(LONG right) {
    const bool ownerForm = (right & repository::kOwnerRight) != 0 && right != repository::kOwnerRight;
    // The same split Grants makes; a plain value with no case below shows as its number.
    const LONG plain = ownerForm ? right - repository::kOwnerRight : right;
    std::string words;
    switch (plain) {
        case repository::kRightAddObjects: words = "Add objects"; break;
        case repository::kRightView: words = "View"; break;
        case repository::kRightEdit: words = "Edit"; break;
        case repository::kRightDelete: words = "Delete"; break;
        case repository::kRightSchedule: words = "Schedule"; break;
        case repository::kRightChangeDestination: words = "Change the destination"; break;
        default: words = "Right " + std::to_string(plain); break;
    }
    return ownerForm ? words + " (as its owner)" : words;
}

HRESULT ReadRightsView(ISInfoStore* store, LONG id, webconsole::RightsView& view, bool& found) {
    // The view and found are reset before any early return, so a failure never leaves a partial
    // view behind.
    view = webconsole::RightsView{};
    found = false;
    if (!store) return E_POINTER;
    CComPtr<ISInfoObject> object;
    HRESULT hr = VisibleObject(store, id, object);
    // A hidden or absent object returns VisibleObject's success HRESULT with found still false.
    if (FAILED(hr) || !object) return hr;
    found = true;
    view.object = LinkOf(object);

    // An info object whose folders end at the top also inherits from the top of the folder tree,
    // as the rights engine walks it.
    std::vector<CComPtr<ISInfoObject>> asInfoObject;
    // Non-empty only when the object is in VY_INFOOBJECTS; only such objects also inherit from the
    // top folder.
    hr = QueryObjects(store, u"SELECT QO_ID FROM VY_INFOOBJECTS WHERE QO_ID = " + Decimal(id), asInfoObject);
    if (FAILED(hr)) return hr;
    constexpr LONG kTopFolder = 23;

    const std::vector<std::pair<LONG, LONG>> own = GrantsOf(object);
    std::vector<std::pair<CComPtr<ISInfoObject>, std::vector<std::pair<LONG, LONG>>>> folders;
    std::set<LONG> met{id};
    LONG parent = 0;
    object->get_ParentID(&parent);
    bool topAdded = false;
    // Each pass adds one folder; the walk ends at the cap, at the top, at a repeated ID or at a
    // folder the user may not see.
    while (folders.size() < size_t(kMaxFolders)) {
        if (parent == 0) {
            // Once the chain reaches parent 0, the top folder is visited once, and only when it
            // was not already passed on the way up.
            if (asInfoObject.empty() || topAdded || met.count(kTopFolder)) break;
            parent = kTopFolder;
            topAdded = true;
        }
        // met starts with the object's own ID, so a parent chain that leads back to the object
        // also ends here.
        if (!met.insert(parent).second) break;  // a loop in the data ends the walk
        CComPtr<ISInfoObject> folder;
        if (FAILED(hr = VisibleObject(store, parent, folder))) return hr;
        if (!folder) {
            // foldersHidden tells the page that grants above this point were not read.
            view.foldersHidden = true;
            break;
        }
        folders.emplace_back(folder, GrantsOf(folder));
        LONG next = 0;
        folder->get_ParentID(&next);
        parent = next;
    }

    // The administrators are always named, because byRule lists them whatever the ACLs hold.
    std::set<LONG> principals{repository::kPrincipalAdministrators, repository::kPrincipalAdministrator};
    for (const auto& [principal, right] : own) principals.insert(principal);
    for (const auto& folder : folders)
        for (const auto& [principal, right] : folder.second) principals.insert(principal);
    CComVariant owner;
    // The owner counts only when QO_OWNERID converts to a whole number above 0.
    const bool hasOwner = SUCCEEDED(object->get_Property(CComBSTR(WP_QO_OWNERID_W), &owner)) &&
                          SUCCEEDED(owner.ChangeType(VT_I4)) && owner.lVal > 0;
    if (hasOwner) principals.insert(owner.lVal);
    std::map<LONG, Principal> names;
    if (FAILED(hr = NamePrincipals(store, principals, names))) return hr;

    view.own = Grants(own, names);
    for (const auto& [folder, grants] : folders) view.inherited.push_back({LinkOf(folder), Grants(grants, names)});
    // These rule rows come after the grants, in this fixed order, then the owner's row.
    for (LONG principal : {repository::kPrincipalAdministrators, repository::kPrincipalAdministrator}) {
        const Principal p = NameOf(names, principal);
        view.byRule.push_back({p.name, p.kind, {"Every right"}});
    }
    if (hasOwner) {
        const Principal p = NameOf(names, owner.lVal);
        view.byRule.push_back({p.name + " (its owner)", p.kind, {RightInWords(repository::kRightView)}});
    }
    return S_OK;
}
