// The destination page's submission: the chosen kind and its posted settings go into the
// destination of the object's schedule, through the kind's plug-in, then the submit tail.
#include <tuple>
#include <unordered_set>
#include <vector>

#include "BasicPageErrors.h"
#include "ObjectAdminPage.h"
#include "ObjectAdminPageDestPages.h"
#include "ObjectAdminPageSubmitRight.h"
#include "adminhelperDestinations.h"
#include "adminhelperPosted.h"
#include "formfields.h"
#include "pagetext.h"
#include "repository/objects/infostore.h"
#include "requesttext.h"

using MorLib400::SWCharString;
using namespace destpages;

namespace {

// The posted fields, read in order; the first missing one is named.
struct Fields {
    IClientData* clientData;
    // Grows across calls to Read: a later Read appends after the earlier values, so the smtp
    // branch finds filenametype at index 6 and specname at 7.
    std::vector<SWCharString> values;
    // Set only by a failed Read, to the name that was not posted, which MissingFormField then
    // names.
    SWCharString missing;

    // Stops at the first name not posted and returns false, and the values read before it stay
    // appended. Example: Read({u"user", u"password"}) with no password posted appends the user and
    // sets missing to "password".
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
    // Ids already in the stored destination list, handed to ReadPostedPrincipals. It stays empty
    // when the options are not ISManagedOptions or the list or its count cannot be read, and an
    // item whose read fails is left out.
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
    // Groups are read only when the users field passed without an error page.
    return ReadPostedPrincipals(clientData, writer, infoStore, PostedIdFields::InboxUsers, ReferenceKind::User, kept, ids,
                                pageResult) &&
           ReadPostedPrincipals(clientData, writer, infoStore, PostedIdFields::InboxGroups, ReferenceKind::UserGroup, kept, ids,
                                pageResult);
}

// A posted password equal to the mask the form draws means the field was sent back untouched.
bool IsMask(const SWCharString& password) { return password == SWCharString(CObjectAdminPage::DestinationPasswordMask); }

}  // namespace

// The posted kind, the object's collection, the right to change and the form's fingerprint are all
// checked before the schedule is read, so a stale or refused form changes nothing. Returns false
// when ObtainFaces fails; most other exits return what the page writer or reporter they call
// returns.
bool CObjectAdminPage::HandleSetDestination(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CObjectAdminPage::HandleSetDestination";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    CComPtr<IClientData> clientData;
    if (FAILED(ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData, clientData))) return false;
    SWCharString word;
    // The kind's word is required before anything else, and its absence is named on a
    // missing-field page.
    if (!PostValue(clientData, u"dest", word)) return MissingFormField(writer, errorSink, u"dest", __LINE__, kMethod);
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    if (!m_pInfoObj || !ObjectCollection(m_pInfoObj, collection, infoStore)) return Written(WriteGeneralErrorPage(writer));
    // Before the recipients of an inbox destination are read.
    const submitright::Decision right = submitright::Decide(m_pInfoObj, urlData, clientData);
    // This decision's mayReplaceInstance goes to SubmitTail on both submit paths below.
    if (!right.allowed) return Written(WriteChangeDeniedPage(writer));
    SWCharString id;
    UrlValue(urlData, u"id", id);
    // When the stored destination no longer matches what the form drew, the check has already
    // written the changed-meanwhile page, with a reload link built from this id, so true is
    // returned with nothing saved.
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
        // Only a posted "unknown" over a stored destination whose non-empty name matches no known
        // kind passes. Example: "unknown" posted while the stored name is the ftp kind's ProgID,
        // or is empty, gets the invalid field page.
        const bool keptAsStored = word == SWCharString(u"unknown") && SUCCEEDED(schedule->get_Destination(&stored)) &&
                                  stored && SUCCEEDED(stored->get_Name(&storedName)) && storedName.Length() > 0 &&
                                  !FindDestinationKindByProgID(BstrText(storedName));
        if (!keptAsStored) return Written(WriteInvalidFieldPage(writer, SWCharString(u"dest")));
        // Nothing of the destination is written; the submission goes straight to SubmitTail, which
        // is given HandleGetDestination to call.
        return SubmitTail(SubmitContext{request, errorSink, writer, urlData, clientData, collection, infoStore,
                                        right.mayReplaceInstance},
                          [&] { return HandleGetDestination(request, errorSink); });
    }

    // The default location's form posts no cleanup field, so the field is required only for other
    // kinds and the flag stays false for "fexo".
    bool cleanup = false;
    if (word != SWCharString(u"fexo")) {
        SWCharString posted;
        if (!PostValue(clientData, u"cleanup", posted))
            return MissingFormField(writer, errorSink, u"cleanup", __LINE__, kMethod);
        // Only the exact text "true" sets the flag; any other posted value clears it.
        cleanup = posted == SWCharString(u"true");
    }
    CComPtr<ISDestination> destination;
    HRESULT hr = schedule->get_Destination(&destination);
    // A success that yields a null destination is reported as E_FAIL.
    if (FAILED(hr) || !destination) return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
    // The default location shows no cleanup: one that stays the default location keeps its flag.
    CComBSTR currentName;
    // Example: "fexo" posted over a destination with an empty name leaves its cleanup flag
    // untouched, while "fexo" posted over a stored ftp destination writes cleanup as false.
    const bool staysDefault = word == SWCharString(u"fexo") && SUCCEEDED(destination->get_Name(&currentName)) &&
                              currentName.Length() == 0;
    // A failed write is only asserted, and the submission goes on.
    if (!staysDefault &&
        FAILED(PutChangedFlag(destination.p, &ISDestination::get_Cleanup, &ISDestination::put_Cleanup, cleanup)))
        PageAssert(__LINE__, "SUCCEEDED(pDest->put_Cleanup(vbCleanup))");

    // Null only for "fexo", because every other word without a kind has already left above.
    const DestinationKind* kind = FindDestinationKindByWord(word);
    CComPtr<ISDestinationPlugin> plugin;
    if (kind) {
        bool notFound = false;
        SWCharString message;
        const CComBSTR progId(kind->progId);
        // A lookup error shows its message, and a plug-in that is not found shows the
        // access-denied page.
        if (!GetDestinationPlugin(errorSink, m_pInfoObj, progId, plugin, notFound, message))
            return Written(WriteErrorMessagePage(writer, message));
        if (notFound) return Written(WriteAccessDeniedPage(writer));
        CComBSTR oldName;
        if (FAILED(destination->get_Name(&oldName))) PageAssert(__LINE__, "SUCCEEDED(pDest->get_Name(&bstrOldName))");
        const bool sameKind = BstrText(oldName) == SWCharString(kind->progId);
        // What the form drew: the stored settings when the kind stays (read through a plug-in of
        // their own), the empty form of another kind otherwise.
        DrawnDestination drawn;
        // Read before the name is overwritten below, while the destination still holds the stored
        // kind's settings.
        if (sameKind && !ReadStoredDestination(*this, errorSink, m_pInfoObj, destination, *kind, drawn, message))
            return Written(WriteErrorMessagePage(writer, message));
        if (FAILED(PutText(destination.p, &ISDestination::get_Name, &ISDestination::put_Name, DrawnAs::Text,
                           SWCharString(kind->progId))))
            PageAssert(__LINE__, "SUCCEEDED(pDest->put_Name(bstrProgID))");
        CComPtr<IDispatch> options;
        // The branches below change these options; they reach the destination only through
        // CopyFromPlugin at the end.
        hr = plugin->get_ScheduleOptions(&options);
        if (FAILED(hr) || !options) return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);

        SWCharString serverDefault;
        if (!PostValue(clientData, u"server_default", serverDefault))
            return MissingFormField(writer, errorSink, u"server_default", __LINE__, kMethod);
        const bool serverDefaults = serverDefault == SWCharString(u"true");
        // A form whose settings the destination does not hold yet (another kind, or the defaults
        // chosen until now) writes every field; otherwise only the fields the user changed are
        // written, over the stored settings, and the others stay exactly as stored.
        const bool everything = !sameKind || drawn.serverDefault;
        if (serverDefaults) {
            // Emptied and named, unless the form drew this kind's defaults already.
            if (!(sameKind && drawn.serverDefault)) {
                // Clear drops the stored settings, and then the kind's ProgID is put back as the
                // name.
                if (FAILED(destination->Clear())) PageAssert(__LINE__, "SUCCEEDED(pDest->Clear())");
                if (FAILED(destination->put_Name(progId))) PageAssert(__LINE__, "SUCCEEDED(pDest->put_Name(bstrProgID))");
            }
            // With no plug-in the copy at the end is skipped. Because kind is set, the name is not
            // emptied either, so the destination keeps what the lines above left.
            plugin.Release();
        } else {
            // For the same kind the plug-in starts from the stored settings, so fields not written
            // below keep their stored values when it is copied back.
            if (sameKind && FAILED(destination->CopyToPlugin(plugin)))
                PageAssert(__LINE__, "SUCCEEDED(pDest->CopyToPlugin(pPlugin))");
            // When everything is true, each field counts as changed; otherwise SentBackUnchanged
            // compares what the form showed with what came back, in the given drawing mode.
            auto changed = [&](DrawnAs how, const SWCharString& shown, const SWCharString& posted) {
                return everything || !SentBackUnchanged(how, shown, posted);
            };
            Fields fields{clientData, {}, {}};
            const SWCharString kindWord(kind->word);
            auto missing = [&] { return MissingFormField(writer, errorSink, fields.missing, __LINE__, kMethod); };
            // Stores its result in the shared hr, so the ShowFailure after a false return reports
            // the failing HRESULT. A successful call that yields a null list becomes E_FAIL.
            auto getList = [&](auto* options, auto get, auto& list) {
                hr = (options->*get)(&list);
                if (SUCCEEDED(hr) && !list) hr = E_FAIL;
                return SUCCEEDED(hr);
            };
            // The file: written when a field of the file-name form changed.
            auto filesChanged = [&](const SWCharString& directory, const SWCharString& fileName, bool withDirectory) {
                // The file-name type is always compared; the directory only when withDirectory is
                // set, and the specified name only when the posted type is "specified".
                const SWCharString type = Posted(clientData, u"filenametype");
                return changed(DrawnAs::Text, SWCharString(FileNameType(fileName)), type) ||
                       (withDirectory && changed(DrawnAs::Line, directory, Posted(clientData, u"dir"))) ||
                       (type == SWCharString(u"specified") &&
                        changed(DrawnAs::Text, fileName, Posted(clientData, u"specname")));
            };
            // A posted mask is never written, even when everything is written, so the mask text
            // never becomes a password.
            auto password = [&](const SWCharString& posted) {
                return changed(DrawnAs::Line, drawn.password, posted) && !IsMask(posted);
            };
            if (kindWord == SWCharString(u"ftp")) {
                // The indexes follow this list: user 0, password 1, host 2, port 3, account 4.
                if (!fields.Read({u"user", u"password", u"host", u"port", u"account"})) return missing();
                CComQIPtr<ISFtpOptions> ftp(options);
                if (!ftp) return ReportUnavailable(errorSink, __LINE__, kMethod);
                const auto& v = fields.values;
                // The port is handled first, so a posted port that ReadPostedLong rejects for
                // FieldRanges::Port shows the invalid field page before any other ftp setting is
                // put.
                if (changed(DrawnAs::Text, Decimal(drawn.port), v[3])) {
                    LONG port = 0;
                    if (!ReadPostedLong(v[3], FieldRanges::Port, port))
                        return Written(WriteInvalidFieldPage(writer, SWCharString(u"port")));
                    ftp->put_Port(port);
                }
                if (changed(DrawnAs::Line, drawn.server, v[2])) ftp->put_ServerName(CComBSTR(v[2].str()));
                if (changed(DrawnAs::Line, drawn.user, v[0])) ftp->put_UserName(CComBSTR(v[0].str()));
                if (password(v[1])) ftp->put_Password(CComBSTR(v[1].str()));
                if (changed(DrawnAs::Line, drawn.account, v[4])) ftp->put_Account(CComBSTR(v[4].str()));
                if (filesChanged(drawn.directory, drawn.fileName, true)) {
                    CComPtr<ISDestinationFiles> files;
                    if (!getList(ftp.p, &ISFtpOptions::get_DestinationFiles, files))
                        return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
                    // A false from SetDestFiles ends the submission with true, before the plug-in
                    // is copied back.
                    if (!SetDestFiles(request, errorSink, files)) return true;
                }
            } else if (kindWord == SWCharString(u"disk")) {
                if (!fields.Read({u"user", u"password"})) return missing();
                CComQIPtr<ISDiskOptions> disk(options);
                if (!disk) return ReportUnavailable(errorSink, __LINE__, kMethod);
                if (changed(DrawnAs::Line, drawn.user, fields.values[0]))
                    disk->put_UserName(CComBSTR(fields.values[0].str()));
                if (password(fields.values[1])) disk->put_Password(CComBSTR(fields.values[1].str()));
                if (filesChanged(drawn.directory, drawn.fileName, true)) {
                    CComPtr<ISDestinationFiles> files;
                    if (!getList(disk.p, &ISDiskOptions::get_DestinationFiles, files))
                        return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
                    if (!SetDestFiles(request, errorSink, files)) return true;
                }
            } else if (kindWord == SWCharString(u"smtp")) {
                // Indexes 0 to 5 follow this list; the reads below append filenametype at 6 and
                // specname at 7.
                if (!fields.Read({u"sender", u"to", u"cc", u"subject", u"msg", u"useattachment"})) return missing();
                const bool attach = fields.values[5] == SWCharString(u"true");
                SWCharString attachmentName;
                if (attach) {
                    if (!fields.Read({u"filenametype"})) return missing();
                    // The type is checked only when attaching, and a type IsFileNameType rejects
                    // shows the invalid field page before any smtp setting is put.
                    if (!IsFileNameType(fields.values[6]))
                        return Written(WriteInvalidFieldPage(writer, SWCharString(u"filenametype")));
                    if (fields.values[6] == SWCharString(u"specified")) {
                        if (!fields.Read({u"specname"})) return missing();
                        // Stays empty unless the type is "specified".
                        attachmentName = fields.values[7];
                    }
                }
                CComQIPtr<ISSmtpOptions> smtp(options);
                if (!smtp) return ReportUnavailable(errorSink, __LINE__, kMethod);
                const auto& v = fields.values;
                if (changed(DrawnAs::Line, drawn.sender, v[0])) smtp->put_SenderAddress(CComBSTR(v[0].str()));
                if (changed(DrawnAs::Line, drawn.subject, v[3])) smtp->put_Subject(CComBSTR(v[3].str()));
                if (changed(DrawnAs::Text, drawn.message, v[4])) smtp->put_Message(CComBSTR(v[4].str()));
                // To and cc share one path: each list is fetched and rebuilt from its posted text
                // only when that text changed.
                for (auto [text, shown, get] : {std::tuple{v[1], drawn.to, &ISSmtpOptions::get_ToAddresses},
                                                std::tuple{v[2], drawn.cc, &ISSmtpOptions::get_CCAddresses}}) {
                    if (!changed(DrawnAs::Line, shown, text)) continue;
                    CComPtr<ISAddresses> addresses;
                    if (!getList(smtp.p, get, addresses)) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
                    SetAddressesFromText(addresses, text);
                }
                // Example: attachments were off and stay off on a same-kind form drawn from stored
                // settings, so nothing is written. Turning them on, or changing a file-name field
                // while they are on, writes the flag and the first attachment's name.
                if (attach != drawn.attachments || (attach && filesChanged(SWCharString(), drawn.attachmentName, false)) ||
                    everything) {
                    if (attach) {
                        smtp->put_EnableAttachments(VARIANT_TRUE);
                        // The page draws the first attachment: it takes the name, the others stay.
                        CComPtr<ISAttachments> attachments;
                        if (!getList(smtp.p, &ISSmtpOptions::get_Attachments, attachments))
                            return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
                        SetFirstAttachmentName(attachments, attachmentName);
                    } else {
                        smtp->put_EnableAttachments(VARIANT_FALSE);
                    }
                }
            } else {
                // Every other kind word takes the inbox path. The recipients are checked before
                // any managed option is set, and the result is whatever pageResult the failing
                // step left.
                HRESULT pageResult = S_OK;
                if (!CheckInboxRecipients(options, clientData, writer, infoStore, pageResult) ||
                    !SetManagedOptions(infoStore, options, clientData, writer, errorSink, pageResult))
                    return SUCCEEDED(pageResult);
            }
        }
    }

    // A plug-in remains only when a kind was chosen without server defaults; its settings, stored
    // or changed above, go into the destination here.
    if (plugin) {
        hr = destination->CopyFromPlugin(plugin);
        if (FAILED(hr)) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
    } else if (!kind) {
        hr = PutText(destination.p, &ISDestination::get_Name, &ISDestination::put_Name, DrawnAs::Text, SWCharString());
        if (FAILED(hr)) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
    }
    // The same tail as the kept-as-stored path, now reached after the destination was changed.
    return SubmitTail(SubmitContext{request, errorSink, writer, urlData, clientData, collection, infoStore,
                                    right.mayReplaceInstance},
                      [&] { return HandleGetDestination(request, errorSink); });
}
