// The generic administration page of one repository object (a report, a folder, an instance of
// a report, ...): its frame sets, breadcrumb and tab strip, the quick-schedule wizard, the schedule
// and recurrence, destination, notification, server group and schedule-for pages, the instances
// and the categories, and the submit tail that every form of these pages ends in. One page object
// answers one console request with exactly one page; nothing survives the request.
//
// The class is spread over several files, each named ObjectAdminPage<Area>.cpp.
#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "PluginAdminPage.h"
#include "formfingerprint.h"
#include "atl/atlbase.h"
#include "morlib/swcharstring.h"
#include "qoarray.h"
#include "repository/objects/infostore.h"
#include "repository/propbag/propbag.h"
#include "repository/services/destinationinterfaces.h"

// The actions the object pages put into "infoobject.tzq" URLs.
enum HTMLActionId : LONG {
    HTMLActionOpenObject = -10005,  // an object's page; the action of every command URL
    HTMLActionInstances = -10006,   // an object's page on its instances
    HTMLActionNewObject = -7,       // a new object of a kind ("obtype")
};

// The "cmd" words of the object page, each leading to one handler (the dispatch table of
// HandleRequest in ObjectAdminPage.cpp, which also names the words of the tab strips and the
// content pages).
namespace ObjectPageCommand {
// Written by the pages into their own links.
inline constexpr char16_t BreadCrumb[] = u"path2";
inline constexpr char16_t TabFrameSet[] = u"tabf";
inline constexpr char16_t TabStripSuffix[] = u"_tab";
inline constexpr char16_t QuickScheduleFrameSet[] = u"quickschedframe";
inline constexpr char16_t QuickScheduleContent[] = u"quickschedtabframe";
inline constexpr char16_t QuickScheduleMenu[] = u"quickschedmenu";
inline constexpr char16_t Recurrence[] = u"recurr";
inline constexpr char16_t SetRecurrence[] = u"set_recurr";
inline constexpr char16_t ProcessingInfo[] = u"get_proc";
inline constexpr char16_t SetProcessingInfo[] = u"set_proc";
inline constexpr char16_t InstanceProperty[] = u"instprop";
inline constexpr char16_t Destination[] = u"dest";
inline constexpr char16_t SetDestination[] = u"set_dest";
inline constexpr char16_t InboxList[] = u"inboxlist";
inline constexpr char16_t ScheduleFor[] = u"schedulefor";
inline constexpr char16_t SetScheduleFor[] = u"set_schedulefor";
inline constexpr char16_t ScheduleForList[] = u"schedfor_list";
inline constexpr char16_t Notification[] = u"notification";
inline constexpr char16_t SetNotification[] = u"set_notification";
inline constexpr char16_t Instances[] = u"inst";
inline constexpr char16_t CorporateCategories[] = u"corpcat";
inline constexpr char16_t PersonalCategories[] = u"perscat";
inline constexpr char16_t CategoryEditor[] = u"acfrm";
// Our words for the handlers no link of the pages names.
inline constexpr char16_t NewObjectBreadCrumb[] = u"newpath";
inline constexpr char16_t NewObjectBottomFrame[] = u"newbottom";
inline constexpr char16_t InstancePropertyFrameSet[] = u"instpropframe";
inline constexpr char16_t SendToFrameSet[] = u"sendtoframe";
inline constexpr char16_t PauseInstances[] = u"pause";
inline constexpr char16_t ResumeInstances[] = u"resume";
inline constexpr char16_t ScheduleNow[] = u"schedulenow";
inline constexpr char16_t NewObjectCategories[] = u"newcategories";
inline constexpr char16_t SetCategories[] = u"set_cats";
// The content pages of the default tab, of the tab "category" and of the item "objects".
inline constexpr char16_t Properties[] = u"prop";
inline constexpr char16_t Category[] = u"category";
inline constexpr char16_t Objects[] = u"objects";
}  // namespace ObjectPageCommand

class CObjectAdminPage : public CPluginAdminPage {
public:
    // A tab's state: TabStatusSelected, TabStatusLink, TabStatusDisabled or TabStatusSelectedLink; held
    // as a signed 32-bit value, so that a state outside those four stays a value to report.
    using TabStatus = LONG;

    // One tab of a tab strip. The label goes into the page as it is (it is markup of ours).
    struct TabElement {
        MorLib400::SWCharString label;
        TabStatus status = TabStatusLink;
        MorLib400::SWCharString tabId;  // the URL's "tab" that selects it, and the stem of its cmd words
    };
    // One row of tabs and one further text of the strip's frame template.
    struct TabRow {
        MorLib400::QOArray<TabElement> elements;
        MorLib400::SWCharString further;
    };

    // The browser cookie "EMBED" marks a console embedded in another page when it is exactly this.
    static const MorLib400::SWCharString EMBED_COOKIE_ON;
    // Between the year and the month of the year view's month keys.
    static const MorLib400::SWCharString MONTH_KEY_SEPARATOR;
    // The filler of the year view's cells.
    static const MorLib400::SWCharString YEAR_VIEW_CELL_SPACER;
    // The posted field holding the quick-schedule wizard's next page.
    static constexpr char16_t PARAM_QUICK_SCHEDULE_NEXT_PAGE_URL[] = u"qschedulenextpage";
    // The answer of Commit and Schedule when the user may not change the object.
    static constexpr HRESULT RepositoryAccessDenied = HRESULT(0x80041E01);

    // The page works on this object (a plain object, an instance, or a new uncommitted one).
    explicit CObjectAdminPage(ISInfoObject* infoObject);
    ~CObjectAdminPage() override;

    // Dispatches on the URL's "cmd" (exact, case-sensitive); without "cmd" opens the object. A
    // word of no handler goes to CPluginAdminPage::HandleRequest. S_OK when a page was written.
    HRESULT HandleRequest(IRequest* request, IErrorSink* errorSink) override;

    // ---- Virtual operations, in slot order --------------------------------------------------
    // The object's frame set: breadcrumb and tab frame. `objectId` -1 takes the URL's "id"; a
    // null `tab` takes the URL's "tab", or "prop".
    virtual bool HandleOpenObject(IRequest* request, IErrorSink* errorSink, LONG objectId, const char16_t* tab);
    virtual bool HandleGetBreadCrumb2Core(IRequest* request, IErrorSink* errorSink, int templateId);
    virtual bool HandleGetProcessingInfo(IRequest* request, IErrorSink* errorSink);
    virtual bool HandleGetDestination(IRequest* request, IErrorSink* errorSink);
    virtual bool HandleGetNotification(IRequest* request, IErrorSink* errorSink);
    // The recurrence page writes it as "true": the calendar choice of the schedule is offered.
    virtual bool GetRecurrencePageFlag();
    virtual bool HandleGetInstances(IRequest* request, IErrorSink* errorSink);
    // True: the destination page offers the object-ID file-name option.
    virtual bool GetFileNameIdOptionFlag();

    // ---- Short forms ------------------------------------------------------------------------
    bool HandleOpenObject(IRequest* request, IErrorSink* errorSink);
    bool HandleOpenObject(IRequest* request, IErrorSink* errorSink, LONG objectId);
    // Redirect to the object's tab frame set (no headers; a null `tab` as above).
    bool HandleOpenObject(IRequest* request, IErrorSink* errorSink, const MorLib400::SWCharString& objectId,
                          const char16_t* tab);
    // Redirect to the object's page by action (no headers).
    bool HandleOpenObject(IRequest* request, IErrorSink* errorSink, const MorLib400::SWCharString& objectId,
                          HTMLActionId action);
    bool HandleGetBreadCrumb2(IRequest* request, IErrorSink* errorSink);

    // ---- URL and fragment builders ----------------------------------------------------------
    // The page's own URL ("?action=-10005") + "&cmd=" + cmd; with parameters, "&" + them (even
    // empty). Nothing is encoded here: callers pass URL-safe words and encoded values.
    static MorLib400::SWCharString BuildCommandURL(IRequest* request, IUrlData* urlData,
                                                   const MorLib400::SWCharString& cmd);
    static MorLib400::SWCharString BuildCommandURL(IRequest* request, IUrlData* urlData,
                                                   const MorLib400::SWCharString& cmd,
                                                   const MorLib400::SWCharString& parameters);
    // An option element (template 11228) with the value and label HTML-encoded.
    static MorLib400::SWCharString BuildOptionHTML(const MorLib400::SWCharString& label,
                                                   const MorLib400::SWCharString& value, bool selected);
    // "[" + title + "]" for an object package, otherwise the title.
    static MorLib400::SWCharString GetDecoratedObjectTitle(ISInfoObject* object, const MorLib400::SWCharString& title);

    // ---- Frame sets and redirects -----------------------------------------------------------
    bool HandleGetTabFrameSet(IRequest* request, IErrorSink* errorSink);
    bool HandleGetTabFrameSet(IRequest* request, IErrorSink* errorSink, bool contentFlag);
    bool HandleGetInstancePropertyFrameSet(IRequest* request, IErrorSink* errorSink);
    bool HandleSendToFrmset(IRequest* request, IErrorSink* errorSink);
    bool HandleGetNewObjectBreadCrumb(IRequest* request, IErrorSink* errorSink);
    bool HandleGetNewObjectBottomFrame(IRequest* request, IErrorSink* errorSink);

    // ---- Quick-schedule frames and menu -----------------------------------------------------
    bool HandleGetQuickScheduleFrameSet(IRequest* request, IErrorSink* errorSink);
    bool HandleGetQuickScheduleContentFrameset(IRequest* request, IErrorSink* errorSink);
    bool HandleGetQuickScheduleMenu(IRequest* request, IErrorSink* errorSink);

    // ---- Tab strips -------------------------------------------------------------------------
    bool HandleGetTabsCore(IRequest* request, IErrorSink* errorSink, const TabRow& firstRow, const TabRow& secondRow,
                           bool stripFlag);
    bool HandleGetTabs(IRequest* request, IErrorSink* errorSink, const TabRow& row, bool stripFlag);
    // The strip of the tab `tabId` ("<tab>_tab"): this page kind's one row of tabs.
    bool HandleGetObjectTabs(IRequest* request, IErrorSink* errorSink, const MorLib400::SWCharString& tabId);
    // The tab row of this page kind with `currentTab` selected.
    void BuildObjectTabRow(const MorLib400::SWCharString& currentTab, TabRow& row);

    // ---- Small content pages ----------------------------------------------------------------
    // "prop": title, description, kind and ID, read only.
    bool HandleGetObjectProperties(IRequest* request, IErrorSink* errorSink);
    // "category": the links to the corporate and the personal categories.
    bool HandleGetCategoryChoice(IRequest* request, IErrorSink* errorSink);
    // "objects": the objects of a folder or object package, each with its quick-schedule link.
    bool HandleGetObjects(IRequest* request, IErrorSink* errorSink);

    // ---- Submit tail, scheduling commit and publication checks ------------------------------
    // What a submit handler holds when it reaches the tail.
    struct SubmitContext {
        IRequest* request = nullptr;
        IErrorSink* errorSink = nullptr;
        IResponseWriter* writer = nullptr;
        IUrlData* urlData = nullptr;
        IClientData* clientData = nullptr;
        ISInfoObjects* collection = nullptr;  // the object's parent collection; item 1 is the object
        ISInfoStore* infoStore = nullptr;
        // Whether the user may replace the instance, when the submission's right check decided
        // it (submitright::Decide); otherwise the tail asks MayReplaceInstance when it needs to.
        std::optional<bool> mayReplaceInstance;
    };
    // The object collection and its InfoStore of the page's object; false (asserted) when either
    // cannot be had.
    bool GetSubmitCollection(CComPtr<ISInfoObjects>& collection, CComPtr<ISInfoStore>& infoStore);
    // The common end of every submit handler: run now, on to the wizard's next page, replace a
    // rescheduled instance, or commit and `redisplay`. A context without collection or InfoStore
    // answers the general error page and changes nothing.
    bool SubmitTail(const SubmitContext& context, const std::function<bool()>& redisplay);
    bool GoToInstancePageHelper(IRequest* request, IErrorSink* errorSink);
    HRESULT DoDeleteHelper(IErrorSink* errorSink, IResponseWriter* writer, ISInfoStore* infoStore,
                           ISInfoObjects* collection, bool& pageWritten);
    HRESULT CommitWithPublicationCheck(IResponseWriter* writer, ISInfoStore* infoStore, ISInfoObjects* collection,
                                       bool& pageWritten);
    HRESULT PreparePublicationCommit(IResponseWriter* writer, ISInfoStore* infoStore, ISInfoObjects* collection,
                                     bool& pageWritten);
    HRESULT CheckPublicationList(IResponseWriter* writer, ISInfoStore* infoStore, ISInfoObject* publication,
                                 bool& pageWritten);
    HRESULT CopyPublicationProcessingInfo(IResponseWriter* writer, ISInfoStore* infoStore, ISInfoObject* publication,
                                          bool& pageWritten);

    // ---- Quick-schedule buttons and run now -------------------------------------------------
    void BuildQuickScheduleButtons(IRequest* request, IUrlData* urlData, const MorLib400::SWCharString& pageDirectory,
                                   bool mayEdit, const MorLib400::SWCharString& objectId, BSTR packageId,
                                   bool isPackage, bool rescheduling, MorLib400::SWCharString& runFragment,
                                   MorLib400::SWCharString& componentsFragment, MorLib400::SWCharString& formFragment,
                                   MorLib400::SWCharString& exitFragment);
    bool HandleScheduleNow(IRequest* request, IErrorSink* errorSink);

    // ---- Recurrence -------------------------------------------------------------------------
    bool DisplayRecurrence(IRequest* request, IErrorSink* errorSink);
    bool SubmitRecurrence(IRequest* request, IErrorSink* errorSink);
    // The posted field that asks for the recurrence page again after a save ("true", any case).
    static constexpr char16_t PARAM_UPDATE_SAME_PAGE[] = u"updatesamepage";
    // One run-day entry in words, month and weekday names in the session's locale (the same
    // sentences as the Calendar's rule descriptions).
    void DescribeCalendarDay(LONG StartDay, LONG StartMonth, LONG StartYear, LONG EndDay, LONG EndMonth, LONG EndYear,
                             LONG WeekNumber, LONG DayOfWeek, MorLib400::SWCharString& text);
    static MorLib400::SWCharString GetDayOrdinalText(LONG n);
    static MorLib400::SWCharString GetWeekOfMonthText(LONG week);
    static void AppendWeekSuffix(MorLib400::SResString& text, LONG P, LONG WeekNumber, LONG DayOfWeek, LONG locale);
    // The schedule's run-day entries as table rows in up to three blocks (weekday entries, week
    // entries, dated entries); false after a reported failure, `html` untouched.
    bool GetRecurrPropCalendar(IErrorSink* errorSink, ISSchedulingInfo* schedulingInfo, MorLib400::SWCharString& html);
    // The enterprise session's locale; 1024 when the session cannot be had or cannot tell.
    LONG GetSessionLocale();

    // ---- Destination, notification, server group, schedule for ------------------------------
    bool HandleSetProcessingInfo(IRequest* request, IErrorSink* errorSink);
    bool HandleSetDestination(IRequest* request, IErrorSink* errorSink);
    bool HandleUpdateNotification(IRequest* request, IErrorSink* errorSink);
    bool HandleGetScheduleFor(IRequest* request, IErrorSink* errorSink);
    bool HandleSetScheduleFor(IRequest* request, IErrorSink* errorSink);
    bool HandleGetScheduleForList(IRequest* request, IErrorSink* errorSink);
    bool HandleGetInboxList(IRequest* request, IErrorSink* errorSink);
    // The add/remove page of users and groups: the schedule-for list (flag set) or the inbox
    // destination's recipients.
    bool WriteAddRemoveUserListPage(IRequest* request, IErrorSink* errorSink, bool scheduleFor);

    // A destination kind: its page word, its plug-in's ProgID (the destination's name) and the
    // options interface of its settings. The word "fexo" (the default location) has no entry.
    struct DestinationKind {
        const char16_t* word;
        const char16_t* progId;
        const IID* optionsInterface;
    };
    static const DestinationKind DestinationKindTable[4];
    static const DestinationKind* FindDestinationKindByWord(const MorLib400::SWCharString& word);
    static const DestinationKind* FindDestinationKindByProgID(const MorLib400::SWCharString& progId);
    // Shown in place of a stored password; posted back, it keeps the stored one.
    static constexpr char16_t DestinationPasswordMask[] = u"*******";
    // The destination plug-in object of the ProgID as the object's user sees it. False: failure
    // reported, `message` for the error page. True with `notFound`: the repository gave no such
    // object to this user.
    bool GetDestinationPlugin(IErrorSink* errorSink, ISInfoObject* object, BSTR progId,
                              CComPtr<ISDestinationPlugin>& plugin, bool& notFound, MorLib400::SWCharString& message);
    // The object's e-mail destination plug-in; false after the general error page (none could be
    // had) or the access-denied page (the user is given none).
    bool GetSmtpPlugin(IResponseWriter* writer, IErrorSink* errorSink, CComPtr<ISDestinationPlugin>& plugin);
    // The posted "dir", "filenametype" and "specname" as the list's one entry; false after a
    // missing field's page, the error page of a "filenametype" that is neither of its two
    // choices, or a missing request face (reported).
    bool SetDestFiles(IRequest* request, IErrorSink* errorSink, ISDestinationFiles* files);
    // The e-mail settings of a notification destination; false after an error page or report.
    bool GetSMTPOptions(IResponseWriter* writer, ISDestination* destination, IErrorSink* errorSink,
                        MorLib400::SWCharString& sender, MorLib400::SWCharString& to, MorLib400::SWCharString& cc,
                        MorLib400::SWCharString& subject, MorLib400::SWCharString& message, bool& serverDefaults);
    // What an e-mail block of the notification page shows of a stored e-mail (GetSMTPOptions).
    struct DrawnMail {
        MorLib400::SWCharString sender, to, cc, subject, message;
        bool serverDefaults = true;
    };
    // The posted e-mail settings (field names + `suffix`) into the destination. With `drawn`
    // (what the block showed of the stored e-mail) only the settings the user changed are
    // written and the others stay as stored; without, every one.
    bool UpdateSMTPOption(IResponseWriter* writer, IClientData* clientData, IErrorSink* errorSink,
                          ISDestination* destination, const MorLib400::SWCharString& suffix,
                          const DrawnMail* drawn = nullptr);

    // Whether the object runs: a kind without scheduling information (a folder, a category, a
    // user, ...) does not.
    bool ObjectRuns();
    // An instance whose run has started or ended (any status but pending and paused): its
    // schedule stays as it ran. A plain object is none.
    bool IsStartedOrEndedInstance();
    static constexpr LONG kInstanceStatusPaused = 8;
    static constexpr LONG kInstanceStatusPending = 9;

    // ---- What the schedule forms drew (ObjectAdminPageFingerprint.cpp) ----------------------
    enum class ScheduleForm { Recurrence, Destination, Notification, ServerGroup, ScheduleFor };
    // The fingerprint of the stored values the form shows (formfingerprint.h).
    FormFingerprint StoredFingerprint(IErrorSink* errorSink, ScheduleForm form);
    // "&fp=" + the fingerprint the form's page `pageCommand` carries into its links and its Save:
    // that of its first draw when the page is drawn again from the user's own values, otherwise
    // that of what is stored now (CarriedFingerprintPart).
    MorLib400::SWCharString ScheduleFingerprintPart(IErrorSink* errorSink, ScheduleForm form, IUrlData* urlData,
                                                    const char16_t* pageCommand);
    // Whether the submission may change the schedule: its fingerprint is that of what is stored
    // now, or it carries none, or it only schedules the object ("qschedrun": an instance as posted,
    // the object itself not saved). Otherwise the changed-meanwhile page is written, its link to the
    // form's page (`pageCommand`) of the object `id`, and nothing may change.
    bool IsScheduleFormCurrent(ScheduleForm form, IRequest* request, IErrorSink* errorSink, IUrlData* urlData,
                               IResponseWriter* writer, const char16_t* pageCommand, const MorLib400::SWCharString& id);
    // A destination's name, cleanup, and the settings of a kind the console edits.
    void AddDestinationFingerprint(IErrorSink* errorSink, ISDestination* destination, FormFingerprint& fp);

    // ---- Instances and categories -----------------------------------------------------------
    bool HandleGetInstanceProperty(IRequest* request, IErrorSink* errorSink);
    // Whether `instanceId` (the URL's text) names an instance of the page's object that the user
    // may see; asked of the store at each call.
    bool NamesOwnInstance(const MorLib400::SWCharString& instanceId);
    // The page object's ID; 0 (asserted) when it cannot be read.
    LONG OwnId();
    bool HandlePauseResumeInstancesImpl(IRequest* request, IErrorSink* errorSink, LONG flags);
    bool HandlePauseInstances(IRequest* request, IErrorSink* errorSink);
    bool HandleResumeInstances(IRequest* request, IErrorSink* errorSink);
    // `kind` "personal" lists the personal categories, any other text the corporate ones.
    bool GetCategories(IRequest* request, IErrorSink* errorSink, const MorLib400::SWCharString& kind);
    // E_POINTER for a null request, E_FAIL after the page of a picked category that cannot be
    // fetched, otherwise 1 when a page was written and 0 when none was.
    int GetNewObjectCategoryProperties(IRequest* request, IErrorSink* errorSink);
    // Puts the page's object into the documents of every category of the "*"-separated ID list
    // and commits them together. S_FALSE (nothing read or written) when the list holds no ID;
    // E_INVALIDARG (nothing written) for a list that is no list of at most 1000 IDs or names an
    // object the user sees that is no category; an ID that names nothing the user sees is passed
    // over (S_OK, nothing written, when none is left); otherwise the first failure on the way or
    // the commit's result.
    HRESULT AddObjectToCategories(const MorLib400::SWCharString& categoryIds);
    // "acfrm": the categories of one kind (URL "accorp" "true": corporate, "false": personal) that
    // hold the object, each to be taken out of, and the category browser to pick more.
    bool HandleGetCategoryEditor(IRequest* request, IErrorSink* errorSink);
    // "set_cats": the object put into the posted "addcats" and taken out of the posted "outcats"
    // ("*"-separated IDs of visible categories of the URL's kind), in one commit; then "303 See
    // Other" to the object's tab of that kind.
    bool HandleSetCategories(IRequest* request, IErrorSink* errorSink);

    // The message naming an object's schedule status (47503 when it has no schedule).
    static void GetScheduleStatusTextId(ISInfoObject* object, long* id);
    // The block of a pending instance: recurrence, next run, server group and events. False after
    // a reported failure; `message` then holds the reporter's text for the caller's error page.
    bool GetRecurrInfoFromInst(ICookieData* cookies, ISInfoStore* infoStore, ISInfoObject* instance,
                               IErrorSink* errorSink, MorLib400::SWCharString& text, MorLib400::SWCharString& message);
    bool HandleInstanceGetServerGroupInfo(IErrorSink* errorSink, ISInfoStore* infoStore, ISInfoObject* instance,
                                          MorLib400::SWCharString& text, MorLib400::SWCharString& message);
    // Appends the event block; nothing when the schedule waits for no event.
    bool HandleInstanceGetEventInfo(IErrorSink* errorSink, ISInfoStore* infoStore, ISInfoObject* instance, bool link,
                                    MorLib400::SWCharString& text, MorLib400::SWCharString& message);
    // Where the instance's output goes, in words.
    bool BuildDestinationInformation(IErrorSink* errorSink, ISInfoObject* instance, long statusId,
                                     MorLib400::SWCharString& text, MorLib400::SWCharString& message);
    static void ExpandDestFileNamePlaceholders(const MorLib400::SWCharString& name, const MorLib400::SWCharString& id,
                                               const MorLib400::SWCharString& owner,
                                               const MorLib400::SWCharString& startTime,
                                               const MorLib400::SWCharString& outputFile,
                                               MorLib400::SWCharString& pattern);
    static bool IsDestinationEmpty(ISDestination* destination);
    static HRESULT GetObjectFileName(ISInfoObject* object, BSTR* name);
    // The names of at most MAX_JOINED_IDS principals of the list, joined by ", ".
    static HRESULT JoinObjectIds(ISIDCollection* ids, ISInfoStore* infoStore, MorLib400::SWCharString& names);
    static HRESULT GetNamesForIds(ISInfoStore* infoStore, const std::vector<LONG>& ids,
                                  MorLib400::SWCharString& names);
    static constexpr LONG MAX_JOINED_IDS = 1000;

private:
    // ---- Recurrence (private helpers) -------------------------------------------------------

    // ---- Destination, notification, server group, schedule for (private helpers) ------------

    // ---- Instances and categories (private helpers) -----------------------------------------
    // The categories of `ids` (the caller checked them) with the object's ID added to (`add`) or
    // taken out of their document lists, merged into `toCommit` (the first answer becomes it when
    // it is null), batch after batch in ID order; nothing is committed. S_FALSE for no ID.
    static HRESULT ChangeCategoryDocuments(ISInfoStore* infoStore, const std::vector<LONG>& ids, LONG objectId,
                                           bool add, CComPtr<ISInfoObjects>& toCommit);

    // The instance list (HandleGetInstances), with a line at its top for each instance a pause or
    // resume passed over.
    bool ShowInstances(IRequest* request, IErrorSink* errorSink,
                       const std::vector<MorLib400::SWCharString>& passedOver);
};
