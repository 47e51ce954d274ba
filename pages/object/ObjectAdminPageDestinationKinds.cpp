// The destination kinds, the lookup of a kind's destination plug-in object and the posted
// directory and file name of a disk or FTP destination.
#include "BasicPageErrors.h"
#include "ObjectAdminPage.h"
#include "ObjectAdminPageDestPages.h"
#include "adminhelperDestinations.h"
#include "adminhelperPosted.h"
#include "morlib/querystring.h"
#include "repository/objects/infostore.h"

using MorLib400::SWCharString;
using namespace destpages;

// Both lookups return the first entry that matches. The IID is what a kind's schedule options are
// queried for before ReadDrawnDestination casts them.
const CObjectAdminPage::DestinationKind CObjectAdminPage::DestinationKindTable[4] = {
    {u"disk", u"KorvaneEnterprise.DiskUnmanaged", &IID_ISDiskOptions},
    {u"ftp", u"KorvaneEnterprise.Ftp", &IID_ISFtpOptions},
    {u"smtp", u"KorvaneEnterprise.Smtp", &IID_ISSmtpOptions},
    {u"courier", u"KorvaneEnterprise.Managed", &IID_ISManagedOptions},
};

// Null when the word matches no entry.
const CObjectAdminPage::DestinationKind* CObjectAdminPage::FindDestinationKindByWord(const SWCharString& word) {
    for (const DestinationKind& kind : DestinationKindTable)
        if (word == SWCharString(kind.word)) return &kind;
    return nullptr;
}

const CObjectAdminPage::DestinationKind* CObjectAdminPage::FindDestinationKindByProgID(const SWCharString& progId) {
    for (const DestinationKind& kind : DestinationKindTable)
        if (progId == SWCharString(kind.progId)) return &kind;
    return nullptr;
}

bool CObjectAdminPage::GetDestinationPlugin(IErrorSink* errorSink, ISInfoObject* object, BSTR progId,
                                            CComPtr<ISDestinationPlugin>& plugin, bool& notFound,
                                            SWCharString& message) {
    static constexpr char kMethod[] = "CObjectAdminPage::GetDestinationPlugin";
    // The outputs are reset first, so every return leaves them describing this call only.
    notFound = false;
    plugin.Release();
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    if (!ObjectCollection(object, collection, infoStore)) {
        ReportHResultError(errorSink, E_FAIL, __LINE__, kMethod, message);
        return false;
    }

    // The ProgID goes between the quotes with its quotes doubled; nothing else of it can reach the
    // query's shape.
    SWCharString name = BstrText(progId);
    // The check on the name is asserted, and the query is built either way.
    if (!MorLib400::SInfoQueryString::ValidateAStringValue(name)) PageAssert(__LINE__, "ValidateAStringValue(progId)");
    SWCharString query(
        u"SELECT QO_NAME, QO_PROGID, QO_DEST_GLOBALOPTIONS, QO_DEST_SCHEDULEOPTIONS FROM VY_SYSTEMOBJECTS WHERE "
        u"QO_PARENTID = ");
    // The parent ID is fixed, so only system objects under that parent can match.
    query += u"29";
    query += u" AND QO_NAME = '";
    query += name;
    query += u"'";

    CComPtr<ISInfoObjects> found;
    HRESULT hr = infoStore->Query(CComBSTR(query.c_str()), &found);
    if (FAILED(hr) || !found) {
        // A call that succeeds but gives no collection is reported as E_FAIL.
        ReportHResultError(errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod, message);
        return false;
    }
    // No answer is no failure: the user may not see the plug-in object, or there is none.
    CComPtr<ISInfoObject> first;
    if (found->GetFirst(&first) != S_OK || !first) {
        notFound = true;
        return true;
    }
    CComQIPtr<ISDestinationPlugin> answered(first);
    // A found object without the plug-in interface is a failure, with the interface-unavailable
    // message.
    if (!answered) {
        message = MorLib400::SResManager::LoadStringW(kMsgInterfaceUnavailable);
        ReportErrorMessage(errorSink, __LINE__, kMethod, message);
        return false;
    }
    plugin = answered;
    return true;
}

// The fields are checked in order: "dir", then "filenametype", then "specname" only for
// "specified". The first problem answers with its page and returns false. "default" leaves
// fileName empty, which FileNameType draws again as "default".
bool CObjectAdminPage::SetDestFiles(IRequest* request, IErrorSink* errorSink, ISDestinationFiles* files) {
    static constexpr char kMethod[] = "CObjectAdminPage::SetDestFiles";
    CComPtr<IResponseWriter> writer;
    CComPtr<IClientData> clientData;
    if (FAILED(ObtainFaces(request, errorSink, __LINE__, kMethod, writer, clientData))) return false;
    SWCharString directory, nameType, fileName;
    if (!PostValue(clientData, u"dir", directory)) {
        MissingFormField(writer, errorSink, u"dir", __LINE__, kMethod);
        return false;
    }
    if (!PostValue(clientData, u"filenametype", nameType)) {
        MissingFormField(writer, errorSink, u"filenametype", __LINE__, kMethod);
        return false;
    }
    if (!IsFileNameType(nameType)) {
        // A value other than the two choices gets the invalid-field page without an error report.
        WriteInvalidFieldPage(writer, SWCharString(u"filenametype"));
        return false;
    }
    if (nameType == SWCharString(u"specified") && !PostValue(clientData, u"specname", fileName)) {
        MissingFormField(writer, errorSink, u"specname", __LINE__, kMethod);
        return false;
    }
    SetDestinationFile(files, directory, fileName);
    return true;
}
