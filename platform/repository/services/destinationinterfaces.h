// The repository's destination interfaces: where a scheduled run sends its output, the
// destination plug-in objects that hold each kind's default options, and the four kinds'
// option objects with their file, address and attachment lists. Operations in slot order.
//
// A destination's own options live in the object (they travel with its commit); a plug-in's
// options object is a working copy that CopyToPlugin fills from a destination and CopyFromPlugin
// takes back into it.
#pragma once
#include "com/dispatch.h"
#include "repository/services/schedulinginterfaces.h"

struct ISDestinationPlugin;

struct ISDestination : IDispatch {
    // The ProgID of the destination's kind; empty for the default location.
    STDMETHOD(get_Name)(BSTR* pName) = 0;
    STDMETHOD(put_Name)(BSTR Name) = 0;
    // Takes the plug-in's options (as they are in its options object) as the destination's own.
    STDMETHOD(CopyFromPlugin)(ISDestinationPlugin* Plugin) = 0;
    // Puts the destination's own options into the plug-in's options object; a destination
    // without own options leaves the plug-in's defaults there.
    STDMETHOD(CopyToPlugin)(ISDestinationPlugin* Plugin) = 0;
    // Removes the destination's own options (the name and cleanup flag stay).
    STDMETHOD(Clear)() = 0;
    // True when the destination holds no own options.
    STDMETHOD(get_Empty)(VARIANT_BOOL* pEmpty) = 0;
    STDMETHOD(get_Cleanup)(VARIANT_BOOL* pCleanup) = 0;
    STDMETHOD(put_Cleanup)(VARIANT_BOOL Cleanup) = 0;

protected:
    ~ISDestination() = default;
};
COM_INTERFACE_IID(ISDestination, 0x6D398AEE, 0x5D59, 0x4BBC, 0xAF, 0x28, 0xF2, 0x9F, 0xDB, 0xE2, 0x80, 0x77);

// A list of destinations (the notification lists).
struct ISDestinations : IDispatch {
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    STDMETHOD(get_Item)(VARIANT Index, ISDestination** ppDestination) = 0;
    // Appends a destination of the kind named by its ProgID.
    STDMETHOD(Add)(BSTR ProgID, ISDestination** ppDestination) = 0;
    STDMETHOD(Delete)(VARIANT Index) = 0;

protected:
    ~ISDestinations() = default;
};
COM_INTERFACE_IID(ISDestinations, 0x5B0E6A36, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

// A destination plug-in object (a system object under folder 29 named by its kind's ProgID).
struct ISDestinationPlugin : IDispatch {
    // The plug-in's options object, made once per plug-in object from its stored schedule
    // options; it answers the kind's options interface.
    STDMETHOD(get_ScheduleOptions)(IDispatch** ppOptions) = 0;

protected:
    ~ISDestinationPlugin() = default;
};
COM_INTERFACE_IID(ISDestinationPlugin, 0xFE111353, 0x4074, 0x4070, 0x9F, 0x0D, 0xF9, 0x0A, 0x72, 0x72, 0x6E, 0x87);

// Texts: the files a disk or FTP destination writes ("directory/" + file name).
struct ISDestinationFiles : IDispatch {
    // Count must be 1: the next entry, S_OK with *pFetched 1; S_FALSE with 0 at the end.
    STDMETHOD(Next)(LONG Count, BSTR* pEntry, LONG* pFetched) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    STDMETHOD(Add)(BSTR Entry) = 0;
    STDMETHOD(Delete)(VARIANT Index) = 0;

protected:
    ~ISDestinationFiles() = default;
};
COM_INTERFACE_IID(ISDestinationFiles, 0x5B0E6A37, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

// E-mail addresses.
struct ISAddresses : IDispatch {
    STDMETHOD(Next)(LONG Count, BSTR* pAddress, LONG* pFetched) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    STDMETHOD(Add)(BSTR Address) = 0;
    STDMETHOD(Delete)(VARIANT Index) = 0;

protected:
    ~ISAddresses() = default;
};
COM_INTERFACE_IID(ISAddresses, 0x5B0E6A38, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

struct ISAttachment : IDispatch {
    // The file name the output is attached under.
    STDMETHOD(get_EmbedName)(BSTR* pName) = 0;
    // The attachment's MIME type; empty for the output's own type.
    STDMETHOD(get_MimeType)(BSTR* pType) = 0;

protected:
    ~ISAttachment() = default;
};
COM_INTERFACE_IID(ISAttachment, 0x5B0E6A39, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

struct ISAttachments : IDispatch {
    STDMETHOD(Next)(LONG Count, ISAttachment** ppAttachment, LONG* pFetched) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    // MimeType may be empty (the output's own type).
    STDMETHOD(Add)(BSTR MimeType, BSTR EmbedName, ISAttachment** ppAttachment) = 0;
    STDMETHOD(Delete)(VARIANT Index) = 0;

protected:
    ~ISAttachments() = default;
};
COM_INTERFACE_IID(ISAttachments, 0x5B0E6A3A, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

// Options of the disk destination. The password is kept scrambled in the object and comes back
// in clear only through get_Password.
struct ISDiskOptions : IDispatch {
    STDMETHOD(get_UserName)(BSTR* pValue) = 0;
    STDMETHOD(put_UserName)(BSTR Value) = 0;
    STDMETHOD(get_Password)(BSTR* pValue) = 0;
    STDMETHOD(put_Password)(BSTR Value) = 0;
    STDMETHOD(get_DestinationFiles)(ISDestinationFiles** ppFiles) = 0;

protected:
    ~ISDiskOptions() = default;
};
COM_INTERFACE_IID(ISDiskOptions, 0x9DCA7C9C, 0x4900, 0x4400, 0x99, 0x1D, 0xC1, 0x29, 0x24, 0x99, 0x95, 0x90);

struct ISFtpOptions : IDispatch {
    STDMETHOD(get_ServerName)(BSTR* pValue) = 0;
    STDMETHOD(put_ServerName)(BSTR Value) = 0;
    STDMETHOD(get_Port)(LONG* pValue) = 0;
    STDMETHOD(put_Port)(LONG Value) = 0;
    STDMETHOD(get_UserName)(BSTR* pValue) = 0;
    STDMETHOD(put_UserName)(BSTR Value) = 0;
    STDMETHOD(get_Password)(BSTR* pValue) = 0;
    STDMETHOD(put_Password)(BSTR Value) = 0;
    STDMETHOD(get_Account)(BSTR* pValue) = 0;
    STDMETHOD(put_Account)(BSTR Value) = 0;
    STDMETHOD(get_DestinationFiles)(ISDestinationFiles** ppFiles) = 0;

protected:
    ~ISFtpOptions() = default;
};
COM_INTERFACE_IID(ISFtpOptions, 0x38DDB9AC, 0x4256, 0x455B, 0x95, 0x6C, 0x20, 0x87, 0xEA, 0xB1, 0x41, 0x6A);

struct ISSmtpOptions : IDispatch {
    STDMETHOD(get_SenderAddress)(BSTR* pValue) = 0;
    STDMETHOD(put_SenderAddress)(BSTR Value) = 0;
    STDMETHOD(get_ToAddresses)(ISAddresses** ppAddresses) = 0;
    STDMETHOD(get_CCAddresses)(ISAddresses** ppAddresses) = 0;
    STDMETHOD(get_Subject)(BSTR* pValue) = 0;
    STDMETHOD(put_Subject)(BSTR Value) = 0;
    STDMETHOD(get_Message)(BSTR* pValue) = 0;
    STDMETHOD(put_Message)(BSTR Value) = 0;
    STDMETHOD(get_Attachments)(ISAttachments** ppAttachments) = 0;
    STDMETHOD(get_EnableAttachments)(VARIANT_BOOL* pValue) = 0;
    STDMETHOD(put_EnableAttachments)(VARIANT_BOOL Value) = 0;

protected:
    ~ISSmtpOptions() = default;
};
COM_INTERFACE_IID(ISSmtpOptions, 0x7B4038EF, 0x71C4, 0x45B4, 0xB8, 0x0C, 0xF4, 0xA6, 0xEB, 0x3F, 0xEF, 0xDD);

// Options of the managed (inbox) destination. The same interface is known to the page helpers
// as IManagedDestinationOptions, whose list is get_Destinations.
struct ISManagedOptions : IDispatch {
    // User and group IDs whose inboxes receive the output.
    STDMETHOD(get_SendList)(ISIDCollection** ppPrincipals) = 0;
    // 1 sends a shortcut, 0 a copy.
    STDMETHOD(get_SendOption)(LONG* pValue) = 0;
    STDMETHOD(put_SendOption)(LONG Value) = 0;
    // A bit mask.
    STDMETHOD(get_DestinationOption)(LONG* pValue) = 0;
    STDMETHOD(put_DestinationOption)(LONG Value) = 0;

    HRESULT get_Destinations(ISIDCollection** ppPrincipals) { return get_SendList(ppPrincipals); }

protected:
    ~ISManagedOptions() = default;
};
COM_INTERFACE_IID(ISManagedOptions, 0x3AF1551E, 0x0DF8, 0x4771, 0xB1, 0x15, 0xB8, 0xBA, 0xE5, 0x17, 0xE4, 0x31);
using IManagedDestinationOptions = ISManagedOptions;
inline constexpr const IID& IID_IManagedDestinationOptions = IID_ISManagedOptions;
