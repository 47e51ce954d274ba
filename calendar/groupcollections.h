// The GroupIDs and GroupDescriptions collections: the snapshots in which the Calendar returns the
// group IDs of a date and the descriptions of a group's rules. Everything but the element type,
// its copy and the filling is the snapshot template's.
#pragma once
#include "ISGroupCollections.h"
#include "calendarids.h"
#include "enumtypesimpl.h"
#include "qoset.h"

// Group IDs, ascending; each stored as VT_I4.
class ComEnumGroupIDs
    : public IEnumTypesImpl<ComEnumGroupIDs, ISGroupIDs, LONG, &CLSID_GroupIDs, &IID_ISGroupIDs,
                            &LIBID_KorvaneCalendarPluginLib>,
      public CComCoClass<ComEnumGroupIDs, &CLSID_GroupIDs> {
public:
    DECLARE_REGISTRY_RESOURCEID(2005)

    // No free-threaded marshaler: a caller in another apartment goes through a proxy.
    BEGIN_COM_MAP(ComEnumGroupIDs)
    COM_INTERFACE_ENTRY2(IDispatch, ISGroupIDs)
    COM_INTERFACE_ENTRY(ISGroupIDs)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    // Takes the IDs in ascending order and the locale the guarded methods run with. Called once,
    // before the collection is handed out; takes no lock and no reference. Always S_OK.
    HRESULT Fill(const MorLib400::QOSet<long>& ids, long locale) { return FillFrom(ids, locale); }
    HRESULT Fill(const MorLib400::QOSet<LONG>& ids, long locale) { return FillFrom(ids, locale); }

    static HRESULT CopyOut(const CComVariant& value, LONG* out) {
        *out = value.lVal;
        return S_OK;
    }
    static void FreeOut(LONG*) {}
    static MorLib400::SWCharString FormatTraceElement(const LONG* element) {
        return MorLib400::SWCharStringConv::ToString(long(*element), 10);
    }

private:
    template <class Id>
    HRESULT FillFrom(const MorLib400::QOSet<Id>& ids, long locale) {
        SetObjectLocale(static_cast<unsigned long>(locale));
        m_Values.SetSize(ids.GetCount(), MorLib400::QOArray<CComVariant>::AutoGrow);
        int slot = 0;
        for (auto it = ids.GetIterator(); it.IsValid(); it.Next(), ++slot) {
            CComVariant& value = m_Values.ElementAt(slot);
            value.Clear();
            value.vt = VT_I4;
            value.lVal = LONG(it.Get());
        }
        return S_OK;
    }
};

// Description texts in the order given; each stored as the collection's own VT_BSTR.
class ComEnumGroupDescs
    : public IEnumTypesImpl<ComEnumGroupDescs, ISGroupDescriptions, BSTR, &CLSID_GroupDescriptions,
                            &IID_ISGroupDescriptions, &LIBID_KorvaneCalendarPluginLib>,
      public CComCoClass<ComEnumGroupDescs, &CLSID_GroupDescriptions> {
public:
    DECLARE_REGISTRY_RESOURCEID(2004)

    BEGIN_COM_MAP(ComEnumGroupDescs)
    COM_INTERFACE_ENTRY2(IDispatch, ISGroupDescriptions)
    COM_INTERFACE_ENTRY(ISGroupDescriptions)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()

    // Copies the texts, so the caller may drop its array at once. E_OUTOFMEMORY when a copy
    // cannot be made; the collection is then left empty.
    HRESULT Fill(const MorLib400::QOArray<MorLib400::SWCharString>& texts, long locale);

    // Hands the caller a new string equal to the stored one; E_OUTOFMEMORY (slot untouched) when
    // it cannot be allocated.
    static HRESULT CopyOut(const CComVariant& value, BSTR* out);
    static void FreeOut(BSTR* out);
    static MorLib400::SWCharString FormatTraceElement(const BSTR* element);
};
