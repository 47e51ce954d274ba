// The repository's client interfaces behind a collection: the InfoStore, the enterprise session
// of the logged-on user with its user information and security manager, and the plug-in manager
// with the plug-in information of each kind.
#pragma once
#include "com/enumvariant.h"
#include "repository/objects/infoobject.h"

struct ISEnterpriseSession;
struct IServerServices;  // repository/services/objectkindinterfaces.h
struct ISPluginManager;

// The repository behind a collection.
struct ISInfoStore : IUnknown {
    // The objects the query of the repository's language selects, in its order (ascending ID when
    // it has none). A syntax error: REPOSITORY_E_QUERY_SYNTAX with "column N: ..." as error info.
    STDMETHOD(Query)(BSTR QueryText, ISInfoObjects** ppObjects) = 0;
    // A new, empty collection.
    STDMETHOD(NewInfoObjects)(ISInfoObjects** ppObjects) = 0;
    // Checks the user's rights on every change (REPOSITORY_E_ACCESS_DENIED before anything is
    // prepared or written), lets each plug-in object prepare itself, then writes the members and
    // carries out the deletions in one transaction.
    STDMETHOD(Commit)(ISInfoObjects* pObjects) = 0;
    // Submits the members to the job scheduler.
    STDMETHOD(Schedule)(ISInfoObjects* pObjects) = 0;
    STDMETHOD(get_EnterpriseSession)(ISEnterpriseSession** ppSession) = 0;
    STDMETHOD(get_PluginManager)(ISPluginManager** ppManager) = 0;

protected:
    ~ISInfoStore() = default;
};
COM_INTERFACE_IID(ISInfoStore, 0x6B3F0A11, 0x4C7E, 0x4D21, 0x8A, 0x5B, 0x2E, 0x9C, 0x1D, 0x7F, 0x30, 0x01);

// The logged-on user.
struct ISUserInfo : IUnknown {
    STDMETHOD(get_UserId)(LONG* pUserId) = 0;
    // The user's setting of that name (QO_USER_SETTINGS of the user object); empty when unset.
    STDMETHOD(GetSetting)(BSTR Name, BSTR* pValue) = 0;

protected:
    ~ISUserInfo() = default;
};
COM_INTERFACE_IID(ISUserInfo, 0x6B3F0A12, 0x4C7E, 0x4D21, 0x8A, 0x5B, 0x2E, 0x9C, 0x1D, 0x7F, 0x30, 0x02);

struct ISSecurityManager : IUnknown {
    // *pAnswer = 1 when the user holds the right on the object "#id", 0 when not (also for an
    // unknown object); a malformed reference is E_INVALIDARG.
    STDMETHOD(CheckRight)(LONG RightId, BSTR ObjectReference, BSTR ProgId, LONG* pAnswer) = 0;

protected:
    ~ISSecurityManager() = default;
};
COM_INTERFACE_IID(ISSecurityManager, 0x6B3F0A13, 0x4C7E, 0x4D21, 0x8A, 0x5B, 0x2E, 0x9C, 0x1D, 0x7F, 0x30, 0x03);

// The session of one logged-on user.
struct ISEnterpriseSession : IUnknown {
    STDMETHOD(get_UserInfo)(ISUserInfo** ppUserInfo) = 0;
    // The user's locale (QO_LOCALE of the user object; 0x0409 when unset).
    STDMETHOD(get_Locale)(LCID* pLocale) = 0;
    // Server "" and service NativeChar_Services::Uvoi_IInfoStore: the InfoStore.
    STDMETHOD(get_Service)(BSTR Server, BSTR Service, IUnknown** ppService) = 0;
    STDMETHOD(get_SecurityManager)(ISSecurityManager** ppManager) = 0;
    // The name of the server's time zone, as STimeZone reads it.
    STDMETHOD(get_TimeZone)(BSTR* pZone) = 0;
    // The repository's system properties (a bag on object 4).
    STDMETHOD(get_SystemProperties)(IPropBag** ppProperties) = 0;
    // The services the server of that name runs (flags 1: all of them), as a count and an
    // enumerator of their names; PROPBAG_E_NOT_FOUND for a server the repository does not hold.
    STDMETHOD(GetServerServices)(BSTR Server, LONG Flags, IServerServices** ppServices) = 0;

protected:
    ~ISEnterpriseSession() = default;
};
COM_INTERFACE_IID(ISEnterpriseSession, 0x6B3F0A14, 0x4C7E, 0x4D21, 0x8A, 0x5B, 0x2E, 0x9C, 0x1D, 0x7F, 0x30, 0x04);

// One custom right of a plug-in kind.
struct ISCustomRight : IUnknown {
    // The resource ID of the right's name.
    STDMETHOD(get_ResourceID)(LONG* pResourceId) = 0;
    STDMETHOD(get_RightID)(LONG* pRightId) = 0;

protected:
    ~ISCustomRight() = default;
};
COM_INTERFACE_IID(ISCustomRight, 0x6B3F0A15, 0x4C7E, 0x4D21, 0x8A, 0x5B, 0x2E, 0x9C, 0x1D, 0x7F, 0x30, 0x05);

// What the repository knows of an object kind.
struct ISPluginInfo : IUnknown {
    STDMETHOD(get_ProgID)(BSTR* pProgId) = 0;
    // The folder that holds the kind's objects (0 for kinds without one).
    STDMETHOD(get_RootFolderID)(LONG* pFolderId) = 0;
    // The kind's custom rights, each a VT_UNKNOWN answering ISCustomRight.
    STDMETHOD(get_CustomRights)(IEnumVARIANT** ppRights) = 0;

protected:
    ~ISPluginInfo() = default;
};
COM_INTERFACE_IID(ISPluginInfo, 0x6B3F0A16, 0x4C7E, 0x4D21, 0x8A, 0x5B, 0x2E, 0x9C, 0x1D, 0x7F, 0x30, 0x06);

struct ISPluginManager : IUnknown {
    // By ProgID (a VT_BSTR); PROPBAG_E_NOT_FOUND for a kind the repository does not know.
    STDMETHOD(GetPluginInfo)(VARIANT ProgId, ISPluginInfo** ppInfo) = 0;

protected:
    ~ISPluginManager() = default;
};
COM_INTERFACE_IID(ISPluginManager, 0x6B3F0A17, 0x4C7E, 0x4D21, 0x8A, 0x5B, 0x2E, 0x9C, 0x1D, 0x7F, 0x30, 0x07);
