// What the destination page draws of a stored destination of one of the console's kinds.
#include "BasicPageRequest.h"
#include "ObjectAdminPageDestPages.h"
#include "adminhelperDestinations.h"
#include "morlib/comerror.h"

namespace destpages {

namespace {

// A read of a stored text option: the value when it succeeds, which also tells that the
// destination has settings of its own.
template <class Options>
void ReadText(Options* options, HRESULT (Options::*get)(BSTR*), SWCharString& value, DrawnDestination& s) {
    // A failed read leaves both the field and serverDefault as they were.
    CComBSTR text;
    if (SUCCEEDED((options->*get)(&text))) {
        value = BstrText(text);
        s.serverDefault = false;
    }
}

// The stored password is never shown: the mask stands for it whenever one is stored.
template <class Options>
void ReadPassword(Options* options, DrawnDestination& s) {
    // An empty stored password still counts as a setting of its own, but it leaves the field empty
    // instead of the mask.
    CComBSTR text;
    if (SUCCEEDED(options->get_Password(&text))) {
        s.serverDefault = false;
        if (text.Length() > 0) s.password = CObjectAdminPage::DestinationPasswordMask;
    }
}

void ReadFiles(ISDestinationFiles* files, DrawnDestination& s) {
    // A null files object, or a file read that gives nothing, leaves serverDefault unchanged.
    if (files && GetDestinationFile(files, s.directory, s.fileName)) s.serverDefault = false;
}

void ReadDisk(ISDiskOptions* disk, DrawnDestination& s) {
    ReadText(disk, &ISDiskOptions::get_UserName, s.user, s);
    ReadPassword(disk, s);
    CComPtr<ISDestinationFiles> files;
    if (SUCCEEDED(disk->get_DestinationFiles(&files))) ReadFiles(files, s);
}

void ReadFtp(ISFtpOptions* ftp, DrawnDestination& s) {
    ReadText(ftp, &ISFtpOptions::get_ServerName, s.server, s);
    LONG port = 0;
    // The port replaces the default 21 only when the read succeeds.
    if (SUCCEEDED(ftp->get_Port(&port))) {
        s.port = port;
        s.serverDefault = false;
    }
    ReadText(ftp, &ISFtpOptions::get_UserName, s.user, s);
    ReadPassword(ftp, s);
    ReadText(ftp, &ISFtpOptions::get_Account, s.account, s);
    CComPtr<ISDestinationFiles> files;
    if (SUCCEEDED(ftp->get_DestinationFiles(&files))) ReadFiles(files, s);
}

void ReadSmtp(ISSmtpOptions* smtp, DrawnDestination& s) {
    ReadText(smtp, &ISSmtpOptions::get_SenderAddress, s.sender, s);
    ReadText(smtp, &ISSmtpOptions::get_Subject, s.subject, s);
    ReadText(smtp, &ISSmtpOptions::get_Message, s.message, s);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (SUCCEEDED(smtp->get_EnableAttachments(&enabled))) {
        s.attachments = enabled != VARIANT_FALSE;
        s.serverDefault = false;
    } else {
        s.attachments = false;
    }
    CComPtr<ISAddresses> to, cc;
    // The To and Cc lists count as settings only when GetAddressesText reports text for them.
    if (SUCCEEDED(smtp->get_ToAddresses(&to)) && to && GetAddressesText(to, s.to)) s.serverDefault = false;
    if (SUCCEEDED(smtp->get_CCAddresses(&cc)) && cc && GetAddressesText(cc, s.cc)) s.serverDefault = false;
    CComPtr<ISAttachments> attachments;
    if (SUCCEEDED(smtp->get_Attachments(&attachments)) && attachments) {
        // Only the first attachment is read. Its presence marks the destination as set, and its
        // embed name is what the form shows as the file name.
        attachments->Reset();
        CComPtr<ISAttachment> first;
        LONG fetched = 0;
        if (attachments->Next(1, &first, &fetched) == S_OK && first) {
            s.serverDefault = false;
            CComBSTR name;
            if (SUCCEEDED(first->get_EmbedName(&name))) s.attachmentName = BstrText(name);
        }
    }
}

// Only a send option other than 0 or a first recipient tells that the inbox destination has
// settings of its own.
void ReadManaged(ISManagedOptions* managed, DrawnDestination& s) {
    LONG option = 0;
    if (SUCCEEDED(managed->get_SendOption(&option))) {
        s.sendOption = option;
        if (option != 0) s.serverDefault = false;
    }
    CComPtr<ISIDCollection> list;
    LONG count = 0;
    if (SUCCEEDED(managed->get_SendList(&list)) && list && SUCCEEDED(list->get_Count(&count)))
        for (LONG i = 1; i <= count; ++i) {
            LONG id = 0;
            if (SUCCEEDED(list->get_Item(CComVariant(i), &id))) s.sendList.push_back(id);
        }
    if (!s.sendList.empty()) s.serverDefault = false;
}

}  // namespace

// The options are cast without a query, so they must be the interface queried for the word's IID.
// A null pointer or a word outside the four reads nothing.
void ReadDrawnDestination(const SWCharString& word, IUnknown* options, DrawnDestination& drawn) {
    if (!options) return;
    if (word == SWCharString(u"disk")) ReadDisk(static_cast<ISDiskOptions*>(options), drawn);
    else if (word == SWCharString(u"ftp")) ReadFtp(static_cast<ISFtpOptions*>(options), drawn);
    else if (word == SWCharString(u"smtp")) ReadSmtp(static_cast<ISSmtpOptions*>(options), drawn);
    else if (word == SWCharString(u"courier")) ReadManaged(static_cast<ISManagedOptions*>(options), drawn);
}

bool ReadStoredDestination(CObjectAdminPage& page, IErrorSink* errorSink, ISInfoObject* object,
                           ISDestination* destination, const CObjectAdminPage::DestinationKind& kind,
                           DrawnDestination& drawn, SWCharString& message) {
    CComPtr<ISDestinationPlugin> plugin;
    bool notFound = false;
    // A failed plug-in lookup returns with the message GetDestinationPlugin set.
    if (!page.GetDestinationPlugin(errorSink, object, CComBSTR(kind.progId), plugin, notFound, message)) return false;
    CComPtr<IDispatch> options;
    CComPtr<IUnknown> typed;
    // Each step runs only while hr succeeds. A plug-in that was not found, or a null one, starts
    // the chain as E_ACCESSDENIED, and the failing step's HRESULT becomes the message.
    HRESULT hr = notFound || !plugin ? E_ACCESSDENIED : S_OK;
    if (SUCCEEDED(hr) && FAILED(destination->CopyToPlugin(plugin)))
        PageAssert(__LINE__, "SUCCEEDED(pDest->CopyToPlugin(pPlugin))");
    if (SUCCEEDED(hr)) hr = plugin->get_ScheduleOptions(&options);
    if (SUCCEEDED(hr) && !options) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = options->QueryInterface(*kind.optionsInterface, reinterpret_cast<void**>(&typed));
    if (SUCCEEDED(hr) && !typed) hr = E_NOINTERFACE;
    if (FAILED(hr)) {
        message = MorLib400::GetCOMError(hr);
        return false;
    }
    ReadDrawnDestination(SWCharString(kind.word), typed, drawn);
    // Without options of its own the destination takes the plug-in's defaults, whatever the reads
    // gave: those were the defaults themselves.
    VARIANT_BOOL empty = VARIANT_FALSE;
    if (SUCCEEDED(destination->get_Empty(&empty)) && empty != VARIANT_FALSE) drawn.serverDefault = true;
    return true;
}

}  // namespace destpages
