// Interfaces that InfoObjects of particular kinds answer besides ISInfoObject: events,
// publications, categories, the format choice of two document kinds, the console's application
// object; and what a server offers to the enterprise session (its services and metrics).
// Operations in slot order.
#pragma once
#include "com/dispatch.h"
#include "repository/objects/infoobject.h"
#include "repository/services/schedulinginterfaces.h"

// ---- events (kind "KorvaneEnterprise.Event") ----

struct ISScheduleEvent : IDispatch {
    // 0, 1 or another value; what it means is the job scheduler's.
    STDMETHOD(get_DependencyType)(LONG* pType) = 0;

protected:
    ~ISScheduleEvent() = default;
};
COM_INTERFACE_IID(ISScheduleEvent, 0x5B0E6A3B, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

struct ISEvent : IDispatch {
    STDMETHOD(get_EventName)(BSTR* pName) = 0;
    // 2: a schedule event.
    STDMETHOD(get_EventType)(LONG* pType) = 0;
    STDMETHOD(get_ScheduleEvent)(ISScheduleEvent** ppEvent) = 0;

protected:
    ~ISEvent() = default;
};
COM_INTERFACE_IID(ISEvent, 0xE3F861C0, 0x9E16, 0x4BCD, 0xA9, 0xF8, 0xFE, 0x93, 0xFE, 0x84, 0xCE, 0x2D);
inline constexpr LONG kEventTypeSchedule = 2;

// ---- publications (kind "Publication") ----

struct ISPublication : IDispatch {
    STDMETHOD(get_Documents)(ISIDList** ppDocuments) = 0;
    // Must not be empty before the publication is scheduled.
    STDMETHOD(get_RequiredItems)(ISIDList** ppItems) = 0;
    // Takes a copy of another object's processing information.
    STDMETHOD(put_ProcessingInfo)(ISProcessingInfo* pInfo) = 0;

protected:
    ~ISPublication() = default;
};
COM_INTERFACE_IID(ISPublication, 0xA9DAFA90, 0x07D7, 0x4CFC, 0x90, 0x99, 0x5D, 0xC4, 0x15, 0x40, 0xF2, 0xC7);

// ---- categories ----

// A category's documents (IDs). The commit of the category's collection stores them and the
// query relation "Category-Document" follows.
struct ISCategoryDocuments : IDispatch {
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    // The document ID at a 1-based position.
    STDMETHOD(get_Item)(VARIANT Index, LONG* pID) = 0;
    // A document already held is not added twice.
    STDMETHOD(Add)(LONG ID) = 0;
    STDMETHOD(Delete)(VARIANT Index) = 0;

protected:
    ~ISCategoryDocuments() = default;
};
COM_INTERFACE_IID(ISCategoryDocuments, 0x5B0E6A3C, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

// Kind "Category" (corporate).
struct ISCategory : IDispatch {
    STDMETHOD(get_Documents)(ISCategoryDocuments** ppDocuments) = 0;

protected:
    ~ISCategory() = default;
};
COM_INTERFACE_IID(ISCategory, 0xF14E66F6, 0x35DC, 0x436D, 0xBA, 0x1A, 0xC9, 0x1B, 0xE5, 0xAB, 0x97, 0x73);

// The other category kinds (a user's own categories).
struct ISPersonalCategory : IDispatch {
    STDMETHOD(get_Documents)(ISCategoryDocuments** ppDocuments) = 0;

protected:
    ~ISPersonalCategory() = default;
};
COM_INTERFACE_IID(ISPersonalCategory, 0xBB32B5CF, 0x0F53, 0x4EC1, 0x8C, 0x80, 0xBA, 0x3F, 0xEA, 0x1A, 0xBD, 0x1F);

// ---- documents with a format choice ----

struct IDocumentFormatOptions : IDispatch {
    // The document's output format number.
    STDMETHOD(get_Format)(LONG* pFormat) = 0;

protected:
    ~IDocumentFormatOptions() = default;
};
COM_INTERFACE_IID(IDocumentFormatOptions, 0x5B0E6A3D, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

// Documents of the kind "KorvaneEnterprise.Frelm".
struct IFrelmDocument : IDispatch {
    STDMETHOD(get_FormatOptions)(IDocumentFormatOptions** ppOptions) = 0;

protected:
    ~IFrelmDocument() = default;
};
COM_INTERFACE_IID(IFrelmDocument, 0x4101FDFE, 0x899E, 0x4DC9, 0x85, 0xE5, 0x84, 0xC5, 0x40, 0x17, 0xF4, 0xDC);

// Documents of the kind "KorvaneEnterprise.Brondel".
struct IBrondelDocument : IDispatch {
    STDMETHOD(get_FormatOptions)(IDocumentFormatOptions** ppOptions) = 0;

protected:
    ~IBrondelDocument() = default;
};
COM_INTERFACE_IID(IBrondelDocument, 0x026A5FDD, 0xD16D, 0x4AAB, 0xB4, 0x10, 0x72, 0x28, 0x4B, 0x7F, 0x67, 0x48);

// ---- the console's application object ("KorvaneEnterprise.Pruvel" under folder 99) ----

struct IPruvelApplication : IDispatch {
    // Above this many objects a search asks the user to narrow it.
    STDMETHOD(get_SearchThreshold)(LONG* pThreshold) = 0;

protected:
    ~IPruvelApplication() = default;
};
COM_INTERFACE_IID(IPruvelApplication, 0x22B90DDE, 0x7CDC, 0x4722, 0x91, 0xEE, 0x68, 0xFB, 0xC3, 0x4F, 0xDA, 0xFC);

// ---- servers ----

// The services a server runs (ISEnterpriseSession::GetServerServices).
struct IServerServices : IDispatch {
    STDMETHOD(get_Count)(LONG* pCount) = 0;
    // An IEnumVARIANT over the service names (VT_BSTR).
    STDMETHOD(get__NewEnum)(IUnknown** ppEnum) = 0;

protected:
    ~IServerServices() = default;
};
COM_INTERFACE_IID(IServerServices, 0x5B0E6A3E, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);

// A server's general administration service: its machine metrics by name.
struct IServerGeneralAdmin : IDispatch {
    // PROPBAG_E_NOT_FOUND for a metric the server does not report.
    STDMETHOD(GetMetric)(BSTR Name, VARIANT* pValue) = 0;

protected:
    ~IServerGeneralAdmin() = default;
};
COM_INTERFACE_IID(IServerGeneralAdmin, 0x5B0E6A3F, 0x2C47, 0x4E19, 0xA5, 0x8D, 0x61, 0x3F, 0x0C, 0x92, 0xB7, 0x14);
