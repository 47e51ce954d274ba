// Posted references checked against the store: one query, as the user, for the IDs not already
// held by the field, of the kind the field asks for.
#include <unordered_set>

#include "adminhelperPosted.h"
#include "atl/atlbase.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"

using MorLib400::SWCharString;

namespace {

// The view and the condition that select the objects of a kind.
struct KindQuery {
    const char16_t* view;
    const char16_t* condition;
};

KindQuery QueryOf(ReferenceKind kind) {
    switch (kind) {
        case ReferenceKind::Event:
            return {u"VY_SYSTEMOBJECTS", u"QO_PROGID = 'KorvaneEnterprise.Event'"};
        case ReferenceKind::ScheduleEvent:
            return {u"VY_SYSTEMOBJECTS", u"QO_PROGID = 'KorvaneEnterprise.Event' AND QO_TYPE = 2"};
        case ReferenceKind::Calendar:
            return {u"VY_SYSTEMOBJECTS", u"QO_PROGID = 'KorvaneEnterprise.Calendar'"};
        case ReferenceKind::ServerGroup:
            return {u"VY_SYSTEMOBJECTS", u"QO_PROGID = 'KorvaneEnterprise.ServerGroup'"};
        case ReferenceKind::User:
            return {u"VY_SYSTEMOBJECTS", u"QO_PROGID = 'KorvaneEnterprise.User'"};
        case ReferenceKind::UserGroup:
            return {u"VY_SYSTEMOBJECTS", u"QO_PROGID = 'KorvaneEnterprise.UserGroup'"};
        case ReferenceKind::Principal:
            return {u"VY_SYSTEMOBJECTS", u"QO_PROGID IN ('KorvaneEnterprise.User', 'KorvaneEnterprise.UserGroup')"};
        case ReferenceKind::CorporateCategory:
            return {u"VY_INFOOBJECTS", u"QO_PROGID = 'KorvaneEnterprise.Category'"};
        case ReferenceKind::PersonalCategory:
            return {u"VY_INFOOBJECTS", u"QO_PROGID = 'KorvaneEnterprise.PersonalCategory'"};
        case ReferenceKind::InfoObject:
            return {u"VY_INFOOBJECTS", u"QO_ID > 0"};
        case ReferenceKind::Category:
            break;
    }
    return {u"VY_INFOOBJECTS",
            u"QO_PROGID IN ('KorvaneEnterprise.Category', 'KorvaneEnterprise.PersonalCategory')"};
}

}  // namespace

HRESULT QueryInIdOrder(ISInfoStore* infoStore, const SWCharString& head,
                       const std::function<bool(ISInfoObject* object, LONG id)>& visit) {
    if (!infoStore) return E_POINTER;
    LONG last = 0;
    for (bool more = true; more;) {
        const SWCharString text = head + (last ? SWCharString(u" AND QO_ID > ") + Decimal(last) : SWCharString()) +
                                  u" ORDER BY QO_ID";
        CComPtr<ISInfoObjects> found;
        HRESULT hr = infoStore->Query(CComBSTR(text.c_str()), &found);
        if (SUCCEEDED(hr) && !found) hr = E_POINTER;
        if (FAILED(hr) || FAILED(hr = found->Reset())) return hr;
        more = false;
        for (;;) {
            CComPtr<ISInfoObject> object;
            ULONG fetched = 0;
            hr = found->Next(1, &object, &fetched);
            if (FAILED(hr)) return hr;
            if (hr != S_OK || !object) break;
            LONG id = 0;
            if (FAILED(hr = object->get_ID(&id))) return hr;
            if (!visit(object, id)) return S_OK;
            if (id > last) last = id;
            more = true;
        }
    }
    return S_OK;
}

namespace {

// Which of `wanted` (at most kMaxPostedIds IDs) name an object of the kind the user sees.
HRESULT FindReferences(ISInfoStore* infoStore, const std::unordered_set<LONG>& wanted, ReferenceKind kind,
                       std::unordered_set<LONG>& found) {
    if (wanted.empty()) return S_OK;
    if (!infoStore) return E_POINTER;
    // The IDs are numbers of ours by now, written in decimal: the request's text never reaches
    // the query. Batch after batch in ID order, should the store answer fewer than asked.
    SWCharString list;
    for (LONG id : wanted) {
        if (!list.empty()) list += u',';
        list += Decimal(id);
    }
    const KindQuery query = QueryOf(kind);
    const SWCharString head = SWCharString(u"SELECT TOP ") + Decimal(LONG(wanted.size())) + u" QO_ID FROM " +
                              query.view + u" WHERE " + query.condition + u" AND QO_ID IN (" + list + u")";
    size_t matched = 0;
    return QueryInIdOrder(infoStore, head, [&](ISInfoObject*, LONG id) {
        if (wanted.count(id) && found.insert(id).second) ++matched;
        return matched < wanted.size();
    });
}

}  // namespace

HRESULT CheckPostedReferences(ISInfoStore* infoStore, const std::vector<LONG>& ids, ReferenceKind kind,
                              const std::unordered_set<LONG>& kept, bool& named) {
    named = false;
    if (ids.size() > kMaxPostedIds) return E_INVALIDARG;
    // The IDs to look for, each once (the list is the caller's and may repeat one).
    std::unordered_set<LONG> wanted, found;
    for (LONG id : ids)
        if (!kept.count(id)) wanted.insert(id);
    const HRESULT hr = FindReferences(infoStore, wanted, kind, found);
    if (FAILED(hr)) return hr;
    named = found.size() == wanted.size();
    return S_OK;
}

HRESULT VisibleReferences(ISInfoStore* infoStore, const std::vector<LONG>& ids, ReferenceKind kind,
                          std::unordered_set<LONG>& visible) {
    visible.clear();
    // A stored list may be longer than one query asks for: batch by batch.
    std::unordered_set<LONG> wanted;
    for (size_t i = 0; i <= ids.size(); ++i) {
        if (i < ids.size()) wanted.insert(ids[i]);
        if (wanted.size() == kMaxPostedIds || (i == ids.size() && !wanted.empty())) {
            const HRESULT hr = FindReferences(infoStore, wanted, kind, visible);
            if (FAILED(hr)) return hr;
            wanted.clear();
        }
    }
    return S_OK;
}

bool ReadPostedPrincipals(IClientData* clientData, IResponseWriter* writer, ISInfoStore* infoStore,
                          const PostedIdField& field, ReferenceKind kind, const std::unordered_set<LONG>& kept,
                          std::vector<LONG>& ids, HRESULT& pageResult) {
    CComBSTR posted;
    SWCharString text;
    if (clientData && SUCCEEDED(clientData->GetPostValue(CComBSTR(field.name), &posted)) && posted.m_str)
        text = SWCharString(posted.m_str, SysStringLen(posted.m_str));
    bool named = false;
    if (ReadPostedIds(text, field, ids) == PostedIds::Read &&
        SUCCEEDED(CheckPostedReferences(infoStore, ids, kind, kept, named)) && named)
        return true;
    pageResult = WriteInvalidFieldPage(writer, SWCharString(field.name));
    return false;
}
