// The Calendar object: the plug-in that stands in front of a calendar InfoObject. It answers the
// generic InfoObject and plug-in interfaces (most of them by forwarding to the inner object),
// hands out the calendar's days collection and turns the stored rules into answers: run days,
// groups, group descriptions; it removes run days and groups and simplifies the rules on commit.
//
// The class is spread over several files: ComCalendar.cpp (the object, its plug-in answers and
// the days collection), ComCalendarRunDay.cpp, ComCalendarRemove.cpp and ComCalendarSimplify.cpp.
#pragma once
#include <atomic>
#include <memory>
#include <optional>

#include "ISBusinessCalendarDays.h"
#include "ISCalendar.h"
#include "ISGroupCollections.h"
#include "bagbinding.h"
#include "calendarids.h"
#include "calendarmessages.h"
#include "extbaseinfoobject.h"
#include "morlib/morlib.h"
#include "repository/propbag/propbag.h"
#include "retiringslot.h"

class CCalendar : public IDispatchImpl<ISCalendarBase, &IID_ISCalendarBase, &LIBID_KorvaneCalendarPluginLib>,
                  public ISExtendedDesktopPluginImpl2<ISInfoObject, &IID_ISInfoObject, &LIBID_KorvaneInfoStoreLib,
                                                      ISCalendar, &IID_ISCalendar, &LIBID_KorvaneCalendarPluginLib>,
                  public CComCoClass<CCalendar, &CLSID_Calendar> {
    using PluginBase = ISExtendedDesktopPluginImpl2<ISInfoObject, &IID_ISInfoObject, &LIBID_KorvaneInfoStoreLib,
                                                    ISCalendar, &IID_ISCalendar, &LIBID_KorvaneCalendarPluginLib>;

public:
    // The folder that holds the calendars; a new calendar is put there.
    static constexpr LONG SEC_ID_CALENDAR_FOLDER = 22;
    // The repository's flags for the days property when the Calendar creates it.
    static constexpr LONG kDaysPropertyFlags = 0x8000000;

    CCalendar() = default;
    ~CCalendar() override;

    DECLARE_REGISTRY_RESOURCEID(101)

    BEGIN_COM_MAP(CCalendar)
    COM_INTERFACE_ENTRY(ISDesktopPlugin)
    COM_INTERFACE_ENTRY(ISDesktopPluginInfo)
    COM_INTERFACE_ENTRY(ISCalendarBase)
    COM_INTERFACE_ENTRY(ISCalendar)
    COM_INTERFACE_ENTRY(ISDesktopPluginEx)
    COM_INTERFACE_ENTRY(ISInfoObject)
    COM_INTERFACE_ENTRY2(IDispatch, ISCalendar)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_pUnkMarshaler.p)
    COM_INTERFACE_ENTRY_INNER_INFOOBJECT()
    END_COM_MAP()

    HRESULT FinalConstruct();
    void FinalRelease() {}

    // ---- ISCalendarBase and ISCalendar ----
    STDMETHODIMP get_Days(ISBusinessCalendarDays** ppDays) override;
    STDMETHODIMP RunDay(LONG inDay, LONG inMonth, LONG inYear, VARIANT_BOOL* pResult) override;
    STDMETHODIMP Remove(LONG inStartDay, LONG inStartMonth, LONG inStartYear, LONG inEndDay, LONG inEndMonth,
                        LONG inEndYear) override;
    STDMETHODIMP RemoveGroup(LONG GroupID) override;
    STDMETHODIMP get_GroupIDs(LONG inDay, LONG inMonth, LONG inYear, ISGroupIDs** ppGroupIDs) override;
    STDMETHODIMP get_GroupDescriptions(LONG GroupID, ISGroupDescriptions** ppDescs) override;
    STDMETHODIMP MoreThanOneDay(LONG GroupID, VARIANT_BOOL* pVal) override;

    // ---- ISDesktopPlugin / ISDesktopPluginEx ----
    STDMETHODIMP Initialize(ISInfoObject* pInnerInfoObject, VARIANT_BOOL IsNew) override;
    STDMETHODIMP PrepareForCommit(LONG Reserved) override;

    // ---- ISDesktopPluginInfo ----
    STDMETHODIMP get_LocalizedName(BSTR* pbstrLocalizedName) override;

    // ---- ISupportErrorInfo ----
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

    // ---- ISInfoObject and its repetition in ISCalendar ----
    STDMETHODIMP get_Actions(IActionCollection** ppActions) override;
    STDMETHODIMP DoAction(LONG WindowHandle, LONG ActionId, VARIANT Argument) override;
    STDMETHODIMP get_Picture(LONG RequestedPicture, VARIANT* pPicture) override;
    STDMETHODIMP get_Files(ISFiles** ppFiles) override;
    STDMETHODIMP get_SchedulingInfo(ISSchedulingInfo** ppSchedulingInfo) override;
    STDMETHODIMP get_ProcessingInfo(ISProcessingInfo** ppProcessingInfo) override;
    STDMETHODIMP DoHTMLAction(IRequest* Request, LONG ActionIID, BSTR SubmitData) override;

    // ---- Error reporters of every calendar method ----

    // Reports hr with the message ID that belongs to it, the argument name as its one text (none
    // when argName is null), CLSID_Calendar and the interface ID; returns what the reporter does.
    HRESULT ReportError(HRESULT hr, const OLECHAR* argName, REFIID iid);
    // S_OK when min <= value <= max; otherwise SDK_E_INVALID_VALUE reported for argName.
    HRESULT CheckRange(const OLECHAR* argName, LONG value, LONG min, LONG max);
    // Reports hr with the given message ID and no arguments, CLSID_Calendar and the interface ID.
    HRESULT ReportErrorById(HRESULT hr, unsigned long messageId, REFIID iid);

    // The days collection, with the days the inner object holds now pinned for this thread until
    // `pin` goes: every call of the collection (and of its clones) on this thread reads and writes
    // those days, and no other caller adds or deletes a rule of them meanwhile. Held from reading
    // the rules until the last write that addresses them by position, and by the answers that walk
    // the rules, so that a walk never skips a rule a concurrent Delete moved down. A days property
    // deleted since the collection was made gives a pin without rules; nothing is created.
    // With reading, the walk only reads: the pin takes no lock and the rules are read as they are
    // at each step, beside any writer (a rule another thread is still adding is not among them).
    // The collection and the days pinned are those of one inner object, even when the Calendar is
    // bound to another meanwhile: the call is made wholly as that object's.
    HRESULT HoldDays(CComPtr<ISBusinessCalendarDays>& days, std::optional<BagPin>& pin, bool reading = false);

protected:
    // The collection HoldDays hands out over the Calendar's own (`own`, whose days it pins): that
    // one. A derived Calendar may show one in front of it that passes its calls on to `own`.
    virtual CComPtr<ISBusinessCalendarDays> DaysShownFor(ISBusinessCalendarDays* own) { return own; }

private:
    // get_Days, also giving where the collection handed out finds its days: both from one state of
    // the cached days (the source lives as long as the collection does).
    HRESULT GetDays(ISBusinessCalendarDays** ppDays, BagSource*& source);
    // Makes the days collection over the inner object's days property, creating the property when
    // the object has none.
    HRESULT CreateDaysCollection(CComPtr<ISBusinessCalendarDays>& days, std::shared_ptr<BagSource>& source);
    // Fills the inner object's action collection with the Calendar's actions.
    HRESULT FillActions(IActionCollection* actions);

    // Drops the days collection and the action collection made for an earlier inner object.
    void DropCachedCollections();

    // The days collection (a CCOMBusinessCalendarDays, made by CreateDaysCollection) and where it
    // finds the days at each call, made together on first use.
    struct CachedDays {
        CComPtr<ISBusinessCalendarDays> days;
        std::shared_ptr<BagSource> source;
    };

    // Each holds one reference, set on first use. Both belong to the inner object they were made
    // for: binding a different one drops them. The actions are read under their lock; the days
    // are made and dropped under theirs and read without it: a reader that found them before they
    // were dropped holds its own reference to the collection, and what the Calendar dropped is
    // freed once no reader can be taking one (RetiringSlot).
    CComPtr<IActionCollection> m_pActions;
    RetiringSlot<CachedDays> m_cachedDays;
    MorLib400::CS_Wrapper m_ActionsLock;
    MorLib400::CS_Wrapper m_DaysLock;

    // --- run days and groups ---

    // --- removal ---
    // A closed run of real dates, and one rule's nine fields with the years it is read in; both
    // are defined beside the removal code, the only code that uses them.
    struct DayRange;
    struct RemovalRule;
    // Where remainder rules go: into the days collection, or only counted (see the removal code).
    struct RemainderTarget;
    // Deletes the rules at the listed 1-based positions, the last listed first, so that no
    // deletion moves a rule still to be deleted. Defined and instantiated with the removal code.
    template <class IndexList>
    HRESULT DeleteDaysByIndex(const IndexList& indices, ISBusinessCalendarDays* days);
    // Re-adds, by the rule's shape, the rule's days outside the removed range; changed is set when
    // the rule is to be deleted.
    HRESULT RewriteRule(RemainderTarget& days, const DayRange& removed, const RemovalRule& rule, bool& changed);
    // Re-adds the parts of a piece of dates that lie outside the removed range.
    HRESULT SplitDatedPiece(RemainderTarget& days, const DayRange& removed, const DayRange& piece,
                            LONG DayOfWeek, LONG WeekNumber, LONG GroupID, bool& changed);
    // Adds one remainder rule when it is a valid rule; one without days is dropped.
    HRESULT AddRemainderDay(RemainderTarget& days, LONG StartDay, LONG StartMonth, LONG StartYear,
                            LONG EndDay, LONG EndMonth, LONG EndYear, LONG DayOfWeek, LONG WeekNumber,
                            LONG GroupID, bool& changed);

    // --- simplification ---
    // Rewrites the rules of the days collection in simplified form (calendarsimplify.h). The first
    // failure is returned; rulesMixed tells that a failed write-back could not put the stored rules
    // back as they were.
    HRESULT SimplifyDays(bool& rulesMixed);
};
