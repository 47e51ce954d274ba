// The destination page's submission: the chosen kind and its posted settings go into the
// destination of the object's schedule, through the kind's plug-in, then the submit tail.
#include <unordered_set>
#include <vector>

#include "BasicPageErrors.h"
#include "ObjectAdminPage.h"
#include "ObjectAdminPageDestPages.h"
#include "ObjectAdminPagePutChanged.h"
#include "ObjectAdminPageSubmitRight.h"
#include "adminhelperDestinations.h"
#include "adminhelperPosted.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"
#include "requesttext.h"

using MorLib400::SWCharString;
using namespace destpages;

namespace {

// The posted fields, read in order; the first missing one is named.
struct Fields {
    IClientData* clientData;
    std::vector<SWCharString> values;
    SWCharString missing;

    bool Read(std::initializer_list<const char16_t*> names) {
        for (const char16_t* name : names) {
            SWCharString value;
            if (!PostValue(clientData, name, value)) {
                missing = name;
                return false;
            }
            values.push_back(value);
        }
        return true;
    }
};

// The posted recipients of an inbox destination: users and groups that the user sees, or ones
// the destination already sends to. False after the field's error page.
bool CheckInboxRecipients(IDispatch* options, IClientData* clientData, IResponseWriter* writer,
                          ISInfoStore* infoStore, HRESULT& pageResult) {
    std::unordered_set<LONG> kept;
    CComQIPtr<ISManagedOptions> managed(options);
    CComPtr<ISIDCollection> stored;
    LONG count = 0;
    if (managed && SUCCEEDED(managed->get_Destinations(&stored)) && stored && SUCCEEDED(stored->get_Count(&count)))
        for (LONG i = 1; i <= count; ++i) {
            LONG id = 0;
            if (SUCCEEDED(stored->get_Item(CComVariant(i), &id))) kept.insert(id);
        }
    std::vector<LONG> ids;
    return ReadPostedPrincipals(clientData, writer, infoStore, PostedIdFields::InboxUsers, ReferenceKind::User, kept, ids,
                                pageResult) &&
           ReadPostedPrincipals(clientData, writer, infoStore, PostedIdFields::InboxGroups, ReferenceKind::UserGroup, kept, ids,
                                pageResult);
}

bool IsMask(const SWCharString& password) { return password == SWCharString(CObjectAdminPage::DestinationPasswordMask); }

}  // namespace

bool CObjectAdminPage::HandleSetDestination(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CObjectAdminPage::HandleSetDestination";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<IClientData> clientData;
    if (FAILED(ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData, clientData))) return false;
    SWCharString word;
    if (!PostValue(clientData, u"dest", word)) return MissingFormField(writer, errorSink, u"dest", __LINE__, kMethod);
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    if (!m_pInfoObj || !ObjectCollection(m_pInfoObj, collection, infoStore)) return Written(WriteGeneralErrorPage(writer));
    // Before the recipients of an inbox destination are read.
    const submitright::Decision right = submitright::Decide(m_pInfoObj, urlData, clientData);
    if (!right.allowed) return Written(WriteAccessDeniedPage(writer));
    SWCharString id;
    UrlValue(urlData, u"id", id);
    if (!IsScheduleFormCurrent(ScheduleForm::Destination, request, errorSink, urlData, writer, u"dest", id))
        return true;
    CComPtr<ISSchedulingInfo> schedule;
    if (FAILED(m_pInfoObj->get_SchedulingInfo(&schedule)) || !schedule)
        return ReportUnavailable(errorSink, __LINE__, kMethod);

    // The kind is one the form offers. "unknown" stands for a stored kind this console does not
    // edit: posted back, the destination stays exactly as stored.
    if (word != SWCharString(u"fexo") && !FindDestinationKindByWord(word)) {
        CComPtr<ISDestination> stored;
        CComBSTR storedName;
        const bool keptAsStored = word == SWCharString(u"unknown") && SUCCEEDED(schedule->get_Destination(&stored)) &&
                                  stored && SUCCEEDED(stored->get_Name(&storedName)) && storedName.Length() > 0 &&
                                  !FindDestinationKindByProgID(BstrText(storedName));
        if (!keptAsStored) return Written(WriteInvalidFieldPage(writer, SWCharString(u"dest")));
        return SubmitTail(SubmitContext{request, errorSink, writer, urlData, clientData, collection, infoStore,
                                        right.mayReplaceInstance},
                          [&] { return HandleGetDestination(request, errorSink); });
    }

    bool cleanup = false;
    if (word != SWCharString(u"fexo")) {
        SWCharString posted;
        if (!PostValue(clientData, u"cleanup", posted))
            return MissingFormField(writer, errorSink, u"cleanup", __LINE__, kMethod);
        cleanup = posted == SWCharString(u"true");
    }
    CComPtr<ISDestination> destination;
    HRESULT hr = schedule->get_Destination(&destination);
    if (FAILED(hr) || !destination) return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
    if (FAILED(putchanged::PutChangedFlag(destination.p, &ISDestination::get_Cleanup, &ISDestination::put_Cleanup,
                                          cleanup)))
        PageAssert(__LINE__, "SUCCEEDED(pDest->put_Cleanup(vbCleanup))");

    const DestinationKind* kind = FindDestinationKindByWord(word);
    CComPtr<ISDestinationPlugin> plugin;
    bool serverDefaults = false;
    if (kind) {
        bool notFound = false;
        SWCharString message;
        const CComBSTR progId(kind->progId);
        if (!GetDestinationPlugin(errorSink, m_pInfoObj, progId, plugin, notFound, message))
            return Written(WriteErrorMessagePage(writer, message));
        if (notFound) return Written(WriteAccessDeniedPage(writer));
        CComBSTR oldName;
        if (FAILED(destination->get_Name(&oldName))) PageAssert(__LINE__, "SUCCEEDED(pDest->get_Name(&bstrOldName))");
        if (FAILED(destination->put_Name(progId))) PageAssert(__LINE__, "SUCCEEDED(pDest->put_Name(bstrProgID))");
        CComPtr<IDispatch> options;
        hr = plugin->get_ScheduleOptions(&options);
        if (FAILED(hr) || !options) return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);

        SWCharString serverDefault;
        if (!PostValue(clientData, u"server_default", serverDefault))
            return MissingFormField(writer, errorSink, u"server_default", __LINE__, kMethod);
        serverDefaults = serverDefault == SWCharString(u"true");
        if (!serverDefaults) {
            // Settings not on the form keep their stored values only when the kind stays.
            if (BstrText(oldName) == SWCharString(kind->progId) && FAILED(destination->CopyToPlugin(plugin)))
                PageAssert(__LINE__, "SUCCEEDED(pDest->CopyToPlugin(pPlugin))");
            Fields fields{clientData, {}, {}};
            const SWCharString kindWord(kind->word);
            auto missing = [&] { return MissingFormField(writer, errorSink, fields.missing, __LINE__, kMethod); };
            if (kindWord == SWCharString(u"ftp")) {
                if (!fields.Read({u"user", u"password", u"host", u"port", u"account"})) return missing();
                CComQIPtr<ISFtpOptions> ftp(options);
                if (!ftp) return ReportUnavailable(errorSink, __LINE__, kMethod);
                const auto& v = fields.values;
                LONG port = 0;
                if (!ReadPostedLong(v[3], FieldRanges::Port, port))
                    return Written(WriteInvalidFieldPage(writer, SWCharString(u"port")));
                ftp->put_ServerName(CComBSTR(v[2].c_str()));
                ftp->put_Port(port);
                ftp->put_UserName(CComBSTR(v[0].c_str()));
                if (!IsMask(v[1])) ftp->put_Password(CComBSTR(v[1].c_str()));
                ftp->put_Account(CComBSTR(v[4].c_str()));
                CComPtr<ISDestinationFiles> files;
                hr = ftp->get_DestinationFiles(&files);
                if (FAILED(hr) || !files) return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
                if (!SetDestFiles(request, errorSink, files)) return true;
            } else if (kindWord == SWCharString(u"disk")) {
                if (!fields.Read({u"user", u"password"})) return missing();
                CComQIPtr<ISDiskOptions> disk(options);
                if (!disk) return ReportUnavailable(errorSink, __LINE__, kMethod);
                disk->put_UserName(CComBSTR(fields.values[0].c_str()));
                if (!IsMask(fields.values[1])) disk->put_Password(CComBSTR(fields.values[1].c_str()));
                CComPtr<ISDestinationFiles> files;
                hr = disk->get_DestinationFiles(&files);
                if (FAILED(hr) || !files) return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
                if (!SetDestFiles(request, errorSink, files)) return true;
            } else if (kindWord == SWCharString(u"smtp")) {
                if (!fields.Read({u"sender", u"to", u"cc", u"subject", u"msg", u"useattachment"})) return missing();
                const bool attach = fields.values[5] == SWCharString(u"true");
                SWCharString attachmentName;
                if (attach) {
                    if (!fields.Read({u"filenametype"})) return missing();
                    if (!IsFileNameType(fields.values[6]))
                        return Written(WriteInvalidFieldPage(writer, SWCharString(u"filenametype")));
                    if (fields.values[6] == SWCharString(u"specified")) {
                        if (!fields.Read({u"specname"})) return missing();
                        attachmentName = fields.values[7];
                    }
                }
                CComQIPtr<ISSmtpOptions> smtp(options);
                if (!smtp) return ReportUnavailable(errorSink, __LINE__, kMethod);
                smtp->put_SenderAddress(CComBSTR(fields.values[0].c_str()));
                smtp->put_Subject(CComBSTR(fields.values[3].c_str()));
                // The message drawn back unchanged keeps its stored line breaks.
                CComBSTR storedMessage;
                const SWCharString message =
                    SUCCEEDED(smtp->get_Message(&storedMessage))
                        ? KeepStoredLineBreaks(fields.values[4], BstrText(storedMessage))
                        : fields.values[4];
                smtp->put_Message(CComBSTR(message.c_str()));
                CComPtr<ISAddresses> to, cc;
                hr = smtp->get_ToAddresses(&to);
                if (FAILED(hr) || !to) return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
                SetAddressesFromText(to, fields.values[1]);
                hr = smtp->get_CCAddresses(&cc);
                if (FAILED(hr) || !cc) return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
                SetAddressesFromText(cc, fields.values[2]);
                if (attach) {
                    smtp->put_EnableAttachments(VARIANT_TRUE);
                    CComPtr<ISAttachments> attachments;
                    hr = smtp->get_Attachments(&attachments);
                    if (FAILED(hr) || !attachments)
                        return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
                    LONG count = 0;
                    if (FAILED(attachments->get_Count(&count)))
                        PageAssert(__LINE__, "SUCCEEDED(pAttachments->get_Count(&lCount))");
                    for (LONG i = 0; i < count; ++i)
                        if (FAILED(attachments->Delete(CComVariant(LONG(1)))))
                            PageAssert(__LINE__, "SUCCEEDED(pAttachments->Delete(1))");
                    if (FAILED(attachments->Add(CComBSTR(u""), CComBSTR(attachmentName.c_str()), nullptr)))
                        PageAssert(__LINE__, "SUCCEEDED(pAttachments->Add(bstrEmpty, bstrFileName))");
                } else {
                    smtp->put_EnableAttachments(VARIANT_FALSE);
                }
            } else {
                HRESULT pageResult = S_OK;
                if (!CheckInboxRecipients(options, clientData, writer, infoStore, pageResult) ||
                    !SetManagedOptions(options, clientData, writer, errorSink, pageResult))
                    return SUCCEEDED(pageResult);
            }
        }
    }

    if (serverDefaults) {
        if (FAILED(destination->Clear())) PageAssert(__LINE__, "SUCCEEDED(pDest->Clear())");
        if (FAILED(destination->put_Name(CComBSTR(kind->progId))))
            PageAssert(__LINE__, "SUCCEEDED(pDest->put_Name(bstrProgID))");
    } else if (plugin) {
        hr = destination->CopyFromPlugin(plugin);
        if (FAILED(hr)) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
    } else {
        hr = putchanged::PutChangedText(destination.p, &ISDestination::get_Name, &ISDestination::put_Name,
                                        CComBSTR(u""));
        if (FAILED(hr)) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
    }
    return SubmitTail(SubmitContext{request, errorSink, writer, urlData, clientData, collection, infoStore,
                                    right.mayReplaceInstance},
                      [&] { return HandleGetDestination(request, errorSink); });
}
