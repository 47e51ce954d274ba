// The page library's free helpers: object kind tables, encoders and text formats, ID lists, small
// HTML fragments, console URLs built from the request, rights on an object, and the error report
// of a helper function. They keep no state; each works on its arguments alone.
#pragma once
#include <string>

#include "BasicPage.h"
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/cnamevaluepairs.h"
#include "morlib/sassert.h"
#include "morlib/swcharstring.h"
#include "qoarray.h"
#include "qoset.h"
#include "repository/propbag/propbag.h"

// True when the ProgID is not one of the kinds the console administers itself (exact,
// case-sensitive comparison of the whole text).
bool IsPluginKind(const MorLib400::SWCharString& progId);
// True when the ProgID names a document kind (exact, case-sensitive).
bool IsDocumentKind(BSTR progId);
// True for "zh-tw", "zh-hk", "zh-mo", "zh-my" and "zh-cht", ignoring case.
bool IsTraditionalChineseLanguage(const MorLib400::SWCharString& languageTag);
// "KorvaneEnterprise." + the kind name; empty when the name already holds that prefix anywhere
// (ignoring case).
MorLib400::SWCharString AddKindPrefix(const MorLib400::SWCharString& kindName);
// The text in 8 bits (UTF-8); "?" as a whole when it cannot be converted (a lone surrogate).
std::string ToAnsiText(const MorLib400::SWCharString& text);

// ---- Encoders and text formats --------------------------------------------------------------

// The code set of the byte-wise URL encoder: 0 the default, 1 for client code page 65001, 2 for
// 1252, 3 for 932.
using Codeset = MorLib400::MBCSCodesetConverter::ExplicitCodeset;

// The base library's URL encoders.
MorLib400::SWCharString URLEncode(const MorLib400::SWCharString& text);
MorLib400::SWCharString URLEncodeBytewise(const MorLib400::SWCharString& text, Codeset codeset, bool flag);
// The code set of the client's code page; 0 for a null request, a request without client data
// or an unknown code page (asserted unless the client gave none).
Codeset GetRequestCodeset(IRequest* request);
// The same mapping for a request the caller holds.
Codeset GetClientCodeset(IRequest* request);
// JavaScript-encoded, with a backslash before every "/", "<" and ">" so the text cannot end the
// script element it stands in.
MorLib400::SWCharString JavaScriptEncodeForScript(const MorLib400::SWCharString& text);
// A number of bytes with two decimals in the locale's format and its unit (" ", " K", " M",
// " G", " T"); a text that is not a number comes back unchanged.
MorLib400::SWCharString FormatByteSizeText(const MorLib400::SWCharString& number, LCID locale);
// The number in the locale's format without decimals.
MorLib400::SWCharString FormatIntegerText(LONG number, LCID locale);

// ---- ID lists and sets ----------------------------------------------------------------------

// Inserts each "+"-separated piece of the text (until the first empty one).
void ParseTextSet(const MorLib400::SWCharString& text, MorLib400::QOSet<MorLib400::SWCharString>& set);
// Inserts each "+"-separated piece that reads as a decimal 32-bit integer; others are skipped.
void ParseIdSet(const MorLib400::SWCharString& text, MorLib400::QOSet<LONG>& set);

// Resets the ID collection (any with Reset and Next(1, id, fetched)) and inserts its IDs into the
// set; returns the last Next (S_FALSE at the normal end).
template <class IdCollection>
HRESULT CopyIdsToSet(MorLib400::QOSet<LONG>& set, IdCollection* ids);

// Appends the collection's IDs to the text, "," between them (and before the first when the text
// is not empty). A failed read is reported, answered with the error-message page, and gives false
// with the page's result in `hr`.
template <class IdCollection>
bool ObjectRelativeIDsToString(MorLib400::SWCharString& text, IdCollection* ids, IResponseWriter* pageWriter,
                               IErrorSink* errorSink, HRESULT& hr);

// ---- HTML fragments -------------------------------------------------------------------------

// A check box row (template 11910): value, name, "checked", the label string, "DISABLED".
void BuildCheckboxRowHTML(LONG value, const MorLib400::SWCharString& name, bool checked, int labelStringId,
                          MorLib400::SWCharString& rowHTML, bool enabled);
// The file-name options of a destination: the extension option, and the ID option (template
// 12007) when it is shown.
void BuildFileNameOptionsHTML(const MorLib400::SWCharString& pattern, bool enabled,
                              MorLib400::SWCharString& extensionChecked, MorLib400::SWCharString& idOptionFlag,
                              MorLib400::SWCharString& idOptionHTML, bool showIdOption);

// ---- Console URLs from the request ----------------------------------------------------------

// The page directory, "admin.tzq?server=&service=<console service>&page=" + the URL-encoded page.
bool BuildAdminPageURL(IRequest* request, const MorLib400::SWCharString& pageName, MorLib400::SWCharString& url,
                       MorLib400::SWCharString& failedVariable);
// SCRIPT_NAME, PATH_INFO, "?server=...&service=...&page=" (the page left for the caller).
HRESULT BuildAdminURLFromRequest(IRequest* request, IUrlData* urlData, MorLib400::SWCharString& url);
// The console's single-server frameset for a server's page.
bool BuildSingleServerURL(IRequest* request, IUnknown* unused1, const MorLib400::SWCharString& server,
                          const MorLib400::SWCharString& service, const MorLib400::SWCharString& unused2, LONG id,
                          const MorLib400::SWCharString& serverName, MorLib400::SWCharString& url,
                          MorLib400::SWCharString& failedVariable);
// "infoobject.tzq?action=" + the action in decimal, then "&" + the parameters when there are any.
MorLib400::SWCharString BuildInfoObjectURL(LONG action, const MorLib400::SWCharString& parameters);
// Sends the browser to the rights frameset of the object with a way back to the console page
// `returnPage` (and the extra query text).
HRESULT RedirectToRightsFrameset(IRequest* request, const MorLib400::SWCharString& returnPage,
                                 const MorLib400::SWCharString& extra, LONG id, IErrorSink* errorSink);

// ---- Rights and reports ---------------------------------------------------------------------

struct ISInfoObject;
struct ISInfoStore;

// Whether the current user holds the right on the object; with `ownerOnly` also whether the user
// owns it. Any failed lookup answers false.
bool HasObjectRight(ISInfoObject* object, LONG rightId, bool ownerOnly);
// The right ID of the kind's custom right whose name has that resource ID; S_FALSE (untouched
// out) when the kind has none.
HRESULT FindRightIdWithResourceId(ISInfoStore* infoStore, BSTR progId, LONG resourceId, LONG& rightId);
// One report to the sink; nothing at all with a null sink.
void ReportHelperError(IErrorSink* errorSink, const char* source, int line, const MorLib400::SWCharString& method,
                       const MorLib400::SWCharString& message);

// ---- Complete query results, principals, copy and move ----------------------------------------

struct ISInfoObjects;

// Every object the query template matches, read batch by batch. The template holds %1, the
// paging value ('%1' compared with the paging column), and, with `descending`, %2, the comparison
// word: ">" on the first pass, "<" after. The first pass fills %1 with `firstValue`; each further
// pass with the last value of the batch before that differs from the batch's final value
// (objects met twice are kept once), so rows sharing a value across a batch end are all read. A
// batch that holds one value only is passed over after its value, with a status message. One
// batch that holds every match is handed out itself; otherwise a new collection. Failures are
// reported; their text goes to `message`.
HRESULT GetCompleteCollection(IErrorSink* errorSink, ISInfoStore* infoStore, const MorLib400::SWCharString& queryTemplate,
                              const MorLib400::SWCharString& sortPropertyName, const MorLib400::SWCharString& firstValue,
                              CComPtr<ISInfoObjects>& collection, MorLib400::SWCharString& message,
                              bool descending = false);

// One page (1000 rows) of users, or of user groups and users (groups first, each by name), as
// option rows (HTML 11228) appended to `options`. The id list (decimal ids joined by ",";
// anything else in it is dropped) selects the principals shown, or with `exclude` those left out;
// in include mode a list without an id shows nothing and queries nothing. A start bound pages
// forward after it, an end bound backward before it; the bounds out name the first and the last
// row when there is such a page (empty otherwise). False, reported, when the query fails.
bool BuildUserOptions(ISInfoStore* infoStore, const MorLib400::SWCharString& idList,
                      const MorLib400::SWCharString& startName, const MorLib400::SWCharString& startKind,
                      const MorLib400::SWCharString& endName, const MorLib400::SWCharString& endKind,
                      const MorLib400::SWCharString& nameFilter, bool exclude, MorLib400::SWCharString& options,
                      MorLib400::SWCharString& previousName, MorLib400::SWCharString& previousKind,
                      MorLib400::SWCharString& nextName, MorLib400::SWCharString& nextKind, IErrorSink* errorSink,
                      HRESULT& hr, MorLib400::SWCharString& message, bool includeGroups);
// BuildUserOptions for users only.
bool BuildUserOnlyOptions(ISInfoStore* infoStore, const MorLib400::SWCharString& idList,
                          const MorLib400::SWCharString& startName, const MorLib400::SWCharString& endName,
                          const MorLib400::SWCharString& nameFilter, bool exclude, MorLib400::SWCharString& options,
                          MorLib400::SWCharString& previousName, MorLib400::SWCharString& nextName,
                          IErrorSink* errorSink, HRESULT& hr, MorLib400::SWCharString& message);
// Every user group by name as an option row: those of the selected set to `selectedRows`, the
// others to `available`.
bool BuildUserGroupOptions(ISInfoStore* infoStore, const MorLib400::QOSet<LONG>& selected,
                           MorLib400::SWCharString& available, MorLib400::SWCharString& selectedRows,
                           IErrorSink* errorSink, HRESULT& hr, MorLib400::SWCharString& message);
// The ids of the list that are user groups, and the others, appended "," between them.
HRESULT SplitPrincipalIDs(ISInfoStore* infoStore, const MorLib400::SWCharString& idList,
                          MorLib400::SWCharString& groupIds, MorLib400::SWCharString& userIds, IErrorSink* errorSink,
                          MorLib400::SWCharString& message);
// A link item (HTML 13031); with `check`, shown disabled (style "d", no link) when folder 50 is
// empty.
MorLib400::SWCharString BuildFolderLinkHTML(ISEnterpriseSession* session, const MorLib400::SWCharString& label,
                                            const MorLib400::SWCharString& style,
                                            const MorLib400::SWCharString& linkURL, bool check);

// New names for objects copied or moved into a folder, one per source, none taken in the folder
// (table kind 1 system, 2 application, other info objects) nor by another new name. Mode 1:
// "Copy of" forms (48020, 48021 with n); 2 and 3: "name(n)". A failed read is reported and
// answered with an error page.
HRESULT GetCopyMoveNames(IResponseWriter* writer, IErrorSink* errorSink, long mode, ISInfoStore* infoStore,
                         const MorLib400::QOArray<CComBSTR>& sources, long folderId,
                         MorLib400::QOArray<CComBSTR>& newNames, long tableKind);
// The same with sources "name?kind": a name counts as taken only by an object of the same kind;
// the new names are the name parts.
HRESULT GetCopyMoveNamesWithTypeConsideration(IResponseWriter* writer, IErrorSink* errorSink, long mode,
                                              ISInfoStore* infoStore, const MorLib400::QOArray<CComBSTR>& sources,
                                              long folderId, MorLib400::QOArray<CComBSTR>& newNames, long tableKind);
// Adds a copy of the folder below the destination to `folderCopies` and copies of the objects
// below it (at any depth) to `objectCopies`, each below the copy of its parent; the folder's copy
// gets a name free in the destination. Failures are reported and answered with one error page.
HRESULT DoHTMLFolderCopy(IResponseWriter* writer, IErrorSink* errorSink, const VARIANT& destinationId,
                         LONG sourceFolderId, ISInfoObject* sourceFolder, ISInfoObjects* objectsBelow,
                         ISInfoObjects* folderCopies, ISInfoObjects* objectCopies, ISInfoStore* infoStore);

// ---- Properties and metrics -----------------------------------------------------------------
// Each takes, after its operands, the caller's name (the helper's own, "::GetPropString" and so
// on, is appended for the report), the error sink (may be null) and the message, which receives
// the text of a failure and is untouched on success. A failed read never changes the value out.

struct IServerGeneralAdmin;

// The value of the bag's property `name`. Returns the first failure of the lookup or the read;
// `value` is written only when both succeed.
HRESULT GetPropValue(IPropBag* bag, const VARIANT& name, VARIANT* value);
// The same with the name as text.
HRESULT GetPropValue(IPropBag* bag, const MorLib400::SWCharString& name, VARIANT* value);

// True when the property was read and holds text (VT_BSTR).
bool GetPropString(ISInfoObject* object, const MorLib400::SWCharString& name, MorLib400::SWCharString& value,
                   const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
// True when the property holds VT_I4.
bool GetPropLong(ISInfoObject* object, const MorLib400::SWCharString& name, LONG& value,
                 const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
// True when the property holds VT_BOOL; the value is whether it is not 0.
bool GetPropBool(ISInfoObject* object, const MorLib400::SWCharString& name, bool& value,
                 const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
bool SetPropString(ISInfoObject* object, const MorLib400::SWCharString& name, const CComBSTR& value,
                   const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
// The text turned into VT_I4 first; a text that is no number writes nothing.
bool SetPropLong(ISInfoObject* object, const MorLib400::SWCharString& name, const MorLib400::SWCharString& value,
                 const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
bool SetPropBool(ISInfoObject* object, const MorLib400::SWCharString& name, bool value,
                 const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
// A text property read as a decimal number; a text that is no number: false, nothing reported.
bool GetPropStringAsLong(ISInfoObject* object, const MorLib400::SWCharString& name, LONG& value,
                         const MorLib400::SWCharString& caller, IErrorSink* errorSink,
                         MorLib400::SWCharString& message);
bool SetPropStringFromLong(ISInfoObject* object, const MorLib400::SWCharString& name, LONG value,
                           const MorLib400::SWCharString& caller, IErrorSink* errorSink,
                           MorLib400::SWCharString& message);

// One metric of a server's general administration service, changed to the type asked for.
bool GetMetric(IServerGeneralAdmin* service, const MorLib400::SWCharString& name, MorLib400::SWCharString& value,
               const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
bool GetMetric(IServerGeneralAdmin* service, const MorLib400::SWCharString& name, LONG& value,
               const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
bool GetMetric(IServerGeneralAdmin* service, const MorLib400::SWCharString& name, double& value,
               const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
bool GetMetric(IServerGeneralAdmin* service, const MorLib400::SWCharString& name, bool& value,
               const MorLib400::SWCharString& caller, IErrorSink* errorSink, MorLib400::SWCharString& message);
// The metric's text form read as a decimal whole number or as a real number; a text that is no
// number: false, nothing reported.
bool GetMetricTextAsLong(IServerGeneralAdmin* service, const MorLib400::SWCharString& name, LONG& value,
                         const MorLib400::SWCharString& caller, IErrorSink* errorSink,
                         MorLib400::SWCharString& message);
bool GetMetricTextAsDouble(IServerGeneralAdmin* service, const MorLib400::SWCharString& name, double& value,
                           const MorLib400::SWCharString& caller, IErrorSink* errorSink,
                           MorLib400::SWCharString& message);
// The machine metrics of the server (template 10019), through the session's general
// administration service of that server. The HTML is untouched on a failure.
bool GetMachineMetricsHTML(ISEnterpriseSession* session, BSTR serverKey, MorLib400::SWCharString& html,
                           const MorLib400::SWCharString& caller, IErrorSink* errorSink,
                           MorLib400::SWCharString& message);
// The server object named by the request's "id" (a decimal ID). False after exactly one error
// page, whose result is in `hr`; true with a reference the caller releases.
bool GetServerObj(ISInfoStore* infoStore, IResponseWriter* writer, IUrlData* urlData, IErrorSink* errorSink,
                  const char* caller, MorLib400::SWCharString& id, ISInfoObject** object, HRESULT* hr);

// ---- Destinations and managed destinations --------------------------------------------------

struct ISDestinationFiles;
struct ISAddresses;
struct ISIDCollection;
struct ISManagedOptions;

// The first file entry split after its last separator ("/" or, when it has none, "\"): the
// directory with that separator, and the file name. False, both empty, when there is no entry.
bool GetDestinationFile(ISDestinationFiles* files, MorLib400::SWCharString& directory,
                        MorLib400::SWCharString& fileName);
// Replaces every entry with the one path: the directory with "/" separators and a final "/"
// ("./" when empty), then the file name.
void SetDestinationFile(ISDestinationFiles* files, const MorLib400::SWCharString& directory,
                        const MorLib400::SWCharString& fileName);
// Appends the addresses to the text, "; " between them; false when there are none.
bool GetAddressesText(ISAddresses* addresses, MorLib400::SWCharString& text);
// Replaces the addresses with the trimmed, non-empty ";"-separated parts of the text.
bool SetAddressesFromText(ISAddresses* addresses, const MorLib400::SWCharString& text);
// Inserts each ","-separated decimal ID (until the first empty piece); others are skipped.
void BuildIDSetFromString(const MorLib400::SWCharString& ids, MorLib400::QOSet<LONG>& set);
// The IDs of a managed destination's list into the set and, joined with ",", into `ids`.
bool BuildIDSetFromManagedDests(ISIDCollection* list, MorLib400::QOSet<LONG>& set, MorLib400::SWCharString& ids,
                                IErrorSink* errorSink, HRESULT& hr, MorLib400::SWCharString& message);
// The recipients form of the managed destination (template 12053) or of the schedule-for list
// (`scheduleForList`, template 12124, whose IDs are `ids`).
HRESULT LoadDestManagedPropertiesHTML(ISInfoStore* infoStore, ISManagedOptions* options,
                                      const MorLib400::SWCharString& pageDirectory,
                                      const MorLib400::SWCharString& pageURL, const MorLib400::SWCharString& listURL,
                                      IClientData* clientData, IErrorSink* errorSink, MorLib400::SWCharString& html,
                                      MorLib400::SWCharString& message, bool scheduleForList,
                                      const MorLib400::SWCharString& ids);
// One page of the recipients (template 12062).
HRESULT LoadDestManagedSendListHTML(ISInfoStore* infoStore, const MorLib400::SWCharString& ids,
                                    const MorLib400::SWCharString& pageDirectory,
                                    const MorLib400::SWCharString& pageURL, const MorLib400::SWCharString& listURL,
                                    IClientData* clientData, IErrorSink* errorSink, MorLib400::SWCharString& html,
                                    MorLib400::SWCharString& message, bool scheduleForList);
// The page that adds and removes recipients (templates 12054 in 12063).
HRESULT LoadDestManagedAddRemoveHTML(ISInfoStore* infoStore, const MorLib400::SWCharString& pageDirectory,
                                     const MorLib400::SWCharString& textA, const MorLib400::SWCharString& textB,
                                     const MorLib400::SWCharString& textC, IClientData* clientData,
                                     IErrorSink* errorSink, bool enabled, MorLib400::SWCharString& html,
                                     MorLib400::SWCharString& message, bool scheduleForList);
// Makes the list hold the posted "grouplist" and "userlist" IDs. False after an error page,
// whose result is in `hr`.
bool UpdateSendToList(ISIDCollection* list, IClientData* clientData, IResponseWriter* writer, IErrorSink* errorSink,
                      HRESULT& hr);
// The posted send option and recipients into the managed destination's options (`options` may
// be any interface of them).
bool SetManagedOptions(IUnknown* options, IClientData* clientData, IResponseWriter* writer, IErrorSink* errorSink,
                       HRESULT& hr);

// ---- Single sign-on settings ----------------------------------------------------------------

struct ISSOAdmin;

// The directory part of PATH_INFO (with its final "/").
HRESULT GetPageDirectoryFromUrlData(IUrlData* urlData, MorLib400::SWCharString& directory);
// The single sign-on tab of the object (template 12078); the field is read-only without right 6.
HRESULT WriteSSOPage(ISInfoStore* infoStore, const char* caller, ISInfoObject* object,
                     const MorLib400::SWCharString& id, ISSOAdmin* ssoAdmin, IRequest* request,
                     IResponseWriter* writer, IUrlData* urlData, IErrorSink* errorSink);
// Stores the posted "maxcacheexpiredtime" and shows the tab again.
HRESULT UpdateSSO(ISInfoStore* infoStore, const char* caller, ISInfoObject* object, const MorLib400::SWCharString& id,
                  ISSOAdmin* ssoAdmin, IRequest* request, IResponseWriter* writer, IUrlData* urlData,
                  IClientData* clientData, IErrorSink* errorSink);

// ---- Template definitions -------------------------------------------------------------------

template <class IdCollection>
HRESULT CopyIdsToSet(MorLib400::QOSet<LONG>& set, IdCollection* ids) {
    if (!ids) return E_POINTER;
    ids->Reset();
    for (;;) {
        LONG id = 0;
        ULONG fetched = 0;
        const HRESULT hr = ids->Next(1, &id, &fetched);
        if (hr != S_OK) return hr;
        if (!set.Insert(id) && MorLib400::ShouldAssert(__FILE__))
            MorLib400::SAssert(__FILE__, __LINE__, "dest_set.Insert(id)");
    }
}

template <class IdCollection>
bool ObjectRelativeIDsToString(MorLib400::SWCharString& text, IdCollection* ids, IResponseWriter* pageWriter,
                               IErrorSink* errorSink, HRESULT& hr) {
    if (!ids) return true;
    // A failed read is reported and shown; the page's own result is what the caller returns.
    auto fail = [&](HRESULT failure) {
        MorLib400::SWCharString message;
        ReportHResultError(errorSink, failure, __FILE__, __LINE__, "ObjectRelativeIDsToString", message);
        hr = WriteErrorMessagePage(pageWriter, message);
        return false;
    };
    LONG count = 0;
    hr = ids->get_Count(&count);
    if (FAILED(hr)) return fail(hr);
    for (LONG i = 0; i < count; ++i) {
        LONG id = -1;
        ULONG fetched = 0;
        hr = ids->Next(1, &id, &fetched);
        if (FAILED(hr) || fetched == 0 || id == -1) return fail(FAILED(hr) ? hr : E_FAIL);
        if (!text.empty()) text += u',';
        text += MorLib400::SWCharStringConv::ToString(long(id), 10);
    }
    return true;
}
