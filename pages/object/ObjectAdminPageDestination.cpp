// The destination page of a schedulable object: the kind chosen, the settings form of the kind
// filled from the stored destination, the cleanup choice and the quick-schedule buttons.
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPage.h"
#include "ObjectAdminPageDestPages.h"
#include "adminhelperDestinations.h"
#include "adminhelperKinds.h"
#include "adminhelperManagedPages.h"
#include "adminhelperText.h"
#include "morlib/sresstring.h"
#include "objectrights.h"
#include "repository/objects/infostore.h"
#include "repository/services/objectkindinterfaces.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace destpages;

namespace {

// Resource IDs of the HTML templates passed to LoadHTMLTemplate. Each template's placeholders are
// filled in the order of the `<<` calls below, so that order must match its template.
constexpr int kTplDestinationPage = 11685;
constexpr int kTplSmtpForm = 11686;
constexpr int kTplFtpForm = 11687;
constexpr int kTplDiskForm = 11688;
constexpr int kTplFileNameBlock = 11741;
constexpr int kTplDirectoryField = 11742;
constexpr int kTplDefaultLocation = 11774;
constexpr int kTplDocumentKindNote = 11980;
constexpr int kTplManagedForm = 12055;
constexpr int kTplSmtpFormFrelm = 12080;

constexpr char16_t kProgIdFrelm[] = u"KorvaneEnterprise.Frelm";
constexpr char16_t kProgIdBrondel[] = u"KorvaneEnterprise.Brondel";
constexpr char16_t kProgIdManaged[] = u"KorvaneEnterprise.Managed";

// The attribute word for a radio button or checkbox, or nothing.
const char16_t* Checked(bool on) { return on ? u"CHECKED" : u""; }

// The format flag of a Frelm or Brondel document: whether its format options name `format`.
// False with nothing set when the object has not the document interface or its options.
template <class Document>
bool ReadFormatFlag(ISInfoObject* object, LONG format, bool& flag) {
    // The query goes through CComQIPtr, so an object without the interface gives false rather than
    // an error. A failed get_Format still returns true, with the flag left false.
    CComQIPtr<Document> document(object);
    if (!document) return false;
    CComPtr<IDocumentFormatOptions> options;
    if (FAILED(document->get_FormatOptions(&options)) || !options) return false;
    LONG stored = -1;
    flag = SUCCEEDED(options->get_Format(&stored)) && stored == format;
    return true;
}

}  // namespace

// True when a page was written. False also when the faces could not be obtained or an interface
// was reported unavailable, since nothing is written then.
bool CObjectAdminPage::HandleGetDestination(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kMethod[] = "CObjectAdminPage::HandleGetDestination";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    if (FAILED(ObtainFaces(request, errorSink, __LINE__, kMethod, writer, urlData))) return false;
    HRESULT pageResult = S_OK;
    SWCharString directory;
    if (!SetPageHeaders(request, errorSink, writer, pageResult) ||
        !ReadPageDirectory(request, writer, directory, pageResult))
        return Written(pageResult);
    SWCharString id, word;
    if (!UrlValue(urlData, u"id", id)) return Written(WriteMissingParameterPage(writer, u"id"));
    // "dest" is optional: without it the page shows the stored destination's kind.
    UrlValue(urlData, u"dest", word);
    if (!m_pInfoObj) return Written(WriteGeneralErrorPage(writer));

    CComPtr<ISSchedulingInfo> schedule;
    if (FAILED(m_pInfoObj->get_SchedulingInfo(&schedule)) || !schedule)
        return ReportUnavailable(errorSink, __LINE__, kMethod);
    CComPtr<ISDestination> destination;
    HRESULT hr = schedule->get_Destination(&destination);
    // A call that succeeds but gives no destination is shown as E_FAIL, so the error page still
    // has an HRESULT to describe.
    if (FAILED(hr) || !destination) return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
    CComBSTR storedNameText;
    // A failed name read is only asserted. The name then stays empty, so no stored kind is found
    // and the asked word decides the form.
    if (FAILED(destination->get_Name(&storedNameText))) PageAssert(__LINE__, "SUCCEEDED(pDest->get_Name(&bstrName))");
    const SWCharString storedName = BstrText(storedNameText);

    // The stored destination's plug-in and its options, when the stored kind may be shown.
    const DestinationKind* storedKind = FindDestinationKindByProgID(storedName);
    CComPtr<IDispatch> options;
    // The plug-in is fetched only for a stored kind among the four, and only when the asked word
    // is empty or names a kind. That condition holds whenever the branch at the next block uses
    // `options`, so `options` is set there.
    if (storedKind && (word.empty() || FindDestinationKindByWord(word))) {
        CComPtr<ISDestinationPlugin> plugin;
        bool notFound = false;
        SWCharString message;
        if (!GetDestinationPlugin(errorSink, m_pInfoObj, storedNameText, plugin, notFound, message))
            return Written(WriteErrorMessagePage(writer, message));
        // The plug-in query answered nothing, so the user is shown the access-denied page.
        if (notFound) return Written(WriteAccessDeniedPage(writer));
        // The stored settings are copied into the plug-in before its schedule options are read, so
        // the options hold this destination's values. A failed copy is only asserted.
        if (FAILED(destination->CopyToPlugin(plugin))) PageAssert(__LINE__, "SUCCEEDED(pDest->CopyToPlugin(pPlugin))");
        hr = plugin->get_ScheduleOptions(&options);
        if (FAILED(hr) || !options)
            return ShowFailure(writer, errorSink, FAILED(hr) ? hr : E_FAIL, __LINE__, kMethod);
    }

    DrawnDestination stored;
    // Stored settings are read only when the shown kind is the stored one. Another kind's form
    // starts from the DrawnDestination defaults, such as port 21 with serverDefault set.
    if (storedKind && (word.empty() || word == SWCharString(storedKind->word))) {
        word = storedKind->word;
        CComPtr<IUnknown> typed;
        if (FAILED(options->QueryInterface(*storedKind->optionsInterface, reinterpret_cast<void**>(&typed))) || !typed)
            return ReportUnavailable(errorSink, __LINE__, kMethod);
        ReadDrawnDestination(SWCharString(storedKind->word), typed, stored);
        // Without options of its own the destination takes the plug-in's defaults, whatever the
        // reads above gave: those were the defaults themselves.
        VARIANT_BOOL empty = VARIANT_FALSE;
        if (SUCCEEDED(destination->get_Empty(&empty)) && empty != VARIANT_FALSE) stored.serverDefault = true;
    } else if (!storedName.empty() && word.empty()) {
        word = u"unknown";
    }

    // Links and flags.
    SWCharString parameters = SWCharString(u"id=") + UrlPart(id);
    bool quickSchedule = false, rescheduling = false;
    AddWizardFlags(urlData, parameters, quickSchedule, rescheduling);
    // The quick-schedule wizard allows editing even without the edit right. No one may edit a
    // started or ended instance.
    const bool mayEdit = (quickSchedule || MayEditDestination(m_pInfoObj)) && !IsStartedOrEndedInstance();
    VARIANT_BOOL cleanupStored = VARIANT_FALSE;
    if (FAILED(destination->get_Cleanup(&cleanupStored)))
        PageAssert(__LINE__, "SUCCEEDED(pDest->get_Cleanup(&vbCleanup))");
    // The courier branch may replace this with a posted "cleanup".
    bool cleanup = cleanupStored != VARIANT_FALSE;
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    // The InfoStore is needed later for the inbox properties and for the kind mask.
    if (!ObjectCollection(m_pInfoObj, collection, infoStore)) return Written(WriteGeneralErrorPage(writer));

    // What the form drew goes with it through another kind's form and the inbox's recipients page
    // to its Save.
    const SWCharString fingerprint = ScheduleFingerprintPart(errorSink, ScheduleForm::Destination, urlData, u"dest");
    // The dest and set_dest links carry the fingerprint. Both are built before "dest=courier" is
    // added to `parameters`, so neither has that pair.
    const SWCharString destLink = BuildCommandURL(request, urlData, u"dest", parameters) + fingerprint;
    const SWCharString setLink = BuildCommandURL(request, urlData, u"set_dest", parameters) + fingerprint;
    // The page template takes the dest link in two places.
    const SWCharString destLinkAgain = destLink;

    CComBSTR progIdText;
    if (FAILED(m_pInfoObj->get_ProgID(&progIdText)))
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ProgID(&bstrProgID))");
    const SWCharString progId = BstrText(progIdText);
    bool frelmFormat = false, brondelFormat = false;
    // The format flags are read only for these two document ProgIDs. Any other object keeps both
    // flags false and draws the plain SMTP form.
    if (progId == SWCharString(kProgIdFrelm) && !ReadFormatFlag<IFrelmDocument>(m_pInfoObj, 0, frelmFormat))
        return ReportUnavailable(errorSink, __LINE__, kMethod);
    if (progId == SWCharString(kProgIdBrondel) && !ReadFormatFlag<IBrondelDocument>(m_pInfoObj, 5, brondelFormat))
        return ReportUnavailable(errorSink, __LINE__, kMethod);

    // The kind's fragment.
    const char16_t* disabled = mayEdit ? u"" : u"DISABLED";
    const char16_t* readOnly = mayEdit ? u"" : u"READONLY";
    // The first radio button (default) is checked when no file name is stored, the second when one
    // is. The directory field goes inside the block: disk and FTP pass one, the SMTP attachment
    // name passes none.
    auto fileNameBlock = [&](const SWCharString& fileName, const SWCharString& directoryField) {
        SWCharString extension, idOptionFlag, idOptionHTML;
        BuildFileNameOptionsHTML(fileName, mayEdit, extension, idOptionFlag, idOptionHTML, GetFileNameIdOptionFlag());
        SResString block = LoadHTMLTemplate(kTplFileNameBlock);
        block << Checked(fileName.empty()) << Checked(!fileName.empty()) << Html(fileName) << directoryField
              << disabled << readOnly << extension << idOptionFlag << idOptionHTML;
        return block.ToString();
    };
    auto directoryField = [&]() {
        SResString field = LoadHTMLTemplate(kTplDirectoryField);
        field << Html(stored.directory) << readOnly;
        return field.ToString();
    };
    const SWCharString documentNote =
        IsDocumentKind(progIdText) ? LoadHTMLTemplate(kTplDocumentKindNote).ToString() : SWCharString();
    SWCharString fragment;
    if (word == SWCharString(u"ftp")) {
        SResString form = LoadHTMLTemplate(kTplFtpForm);
        form << Html(stored.server) << Decimal(stored.port) << Html(stored.user) << stored.password
             << Html(stored.account) << fileNameBlock(stored.fileName, directoryField())
             << Checked(!stored.serverDefault) << Checked(stored.serverDefault) << disabled << readOnly;
        fragment = form.ToString();
    } else if (word == SWCharString(u"smtp")) {
        // The frelmFormat variant of the SMTP form has no file-name block or attachments checkbox,
        // and it takes the note before `disabled` instead of after the checkboxes.
        SResString form = LoadHTMLTemplate(frelmFormat ? kTplSmtpFormFrelm : kTplSmtpForm);
        form << Html(stored.sender) << Html(stored.to) << Html(stored.cc) << Html(stored.subject)
             << Html(stored.message);
        if (frelmFormat) {
            form << Checked(!stored.serverDefault) << Checked(stored.serverDefault) << disabled << readOnly
                 << documentNote;
        } else {
            form << fileNameBlock(stored.attachmentName, SWCharString()) << Checked(!stored.serverDefault)
                 << Checked(stored.serverDefault) << Checked(stored.attachments) << documentNote << disabled
                 << readOnly;
        }
        fragment = form.ToString();
    } else if (word == SWCharString(u"disk")) {
        SResString form = LoadHTMLTemplate(kTplDiskForm);
        form << fileNameBlock(stored.fileName, directoryField()) << Html(stored.user) << stored.password
             << Checked(!stored.serverDefault) << Checked(stored.serverDefault) << disabled << readOnly;
        fragment = form.ToString();
    } else if (word == SWCharString(u"courier")) {
        CComPtr<IClientData> clientData;
        // Posted "cleanup" and "server_default", when present, override the stored values, so the
        // form redraws what was posted.
        if (FAILED(ObtainFace(request, errorSink, clientData, __LINE__, kMethod))) return false;
        SWCharString posted;
        if (PostValue(clientData, u"cleanup", posted)) cleanup = posted == SWCharString(u"true");
        CComQIPtr<ISManagedOptions> managed;
        // Inbox options are passed only when the stored destination is itself the inbox kind.
        // Otherwise `managed` stays null.
        if (storedName == SWCharString(kProgIdManaged)) {
            managed = options;
            if (!managed) return ReportUnavailable(errorSink, __LINE__, kMethod);
        }
        SWCharString courierLink = destLink;
        // Both the courier link and the inbox link's parameters get "dest=courier". `parameters`
        // is changed only now, after the dest and set_dest links were built.
        AddPair(courierLink, u"dest", u"courier");
        AddPair(parameters, u"dest", u"courier");
        const SWCharString inboxLink = BuildCommandURL(request, urlData, u"inboxlist", parameters) + fingerprint;
        SWCharString properties, message;
        if (FAILED(LoadDestManagedPropertiesHTML(infoStore, managed, directory, courierLink, inboxLink, clientData,
                                                 errorSink, properties, message, false, SWCharString())))
            return Written(WriteErrorMessagePage(writer, message));
        bool serverDefault = stored.serverDefault;
        if (PostValue(clientData, u"server_default", posted)) serverDefault = posted == SWCharString(u"true");
        SResString form = LoadHTMLTemplate(kTplManagedForm);
        form << properties << Checked(serverDefault) << Checked(!serverDefault) << disabled;
        fragment = form.ToString();
    } else if (word != SWCharString(u"unknown")) {
        word = u"fexo";
        fragment = LoadHTMLTemplate(kTplDefaultLocation).ToString();
    }

    // The page.
    LONG mask = 0;
    hr = GetSelectedKindMask(infoStore, id, mask);
    if (FAILED(hr)) return ShowFailure(writer, errorSink, hr, __LINE__, kMethod);
    // Bit 2 of the selected kind mask of `id` is the flag passed to the quick-schedule buttons.
    const bool isPackage = (mask & 2) != 0;
    SWCharString run, components, form, exit;
    BuildQuickScheduleButtons(request, urlData, directory, mayEdit, id, CComBSTR(u""), isPackage, rescheduling, run,
                              components, form, exit);
    SResString page = LoadHTMLTemplate(kTplDestinationPage);
    page << directory << word << destLinkAgain << destLink << setLink << fragment << disabled << TrueFalse(mayEdit)
         << run << components << form << exit << TrueFalse(rescheduling) << Checked(cleanup)
         << TrueFalse(frelmFormat) << TrueFalse(brondelFormat);
    // The result of the one page write decides the return.
    return Written(WritePageOnce(writer, errorSink, page.ToString(), __LINE__, kMethod));
}
