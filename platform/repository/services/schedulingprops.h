// Where the scheduling, destination, instance, category and server pieces of an InfoObject live
// in its bag. These texts are the stored format: once data has been written under a name, the
// name must never change.
//
// Lists of IDs and texts are numbered lists (items "1".."n", count under QO_TOTAL); lists of
// entries (run days, destinations, attachments) are numbered lists of nested bags.
#pragma once
#include "com/wintypes.h"
#include "repository/repositoryfaults.h"

namespace repository {

// ---- on the object ----
// The schedule (nested bag, below).
inline constexpr OLECHAR kPropScheduleInfo[] = u"QO_SCHEDULEINFO";
// An instance's status (VT_I4): 0 running, 1 succeeded, 3 failed, 8 paused, 9 pending.
inline constexpr OLECHAR kPropScheduleStatus[] = u"QO_SCHEDULE_STATUS";
// An instance that runs again (VT_BOOL).
inline constexpr OLECHAR kPropRecurring[] = u"QO_RECURRING";
inline constexpr OLECHAR kPropNextRunTime[] = u"QO_NEXTRUNTIME";
inline constexpr OLECHAR kPropStartTime[] = u"QO_STARTTIME";
inline constexpr OLECHAR kPropEndTime[] = u"QO_ENDTIME";
// The owner's name (text) shown for an instance.
inline constexpr OLECHAR kPropOwner[] = u"QO_OWNER";
// An instance (VT_BOOL).
inline constexpr OLECHAR kPropInstance[] = u"QO_INSTANCE";
// The object's output files: texts "frs://Output/...".
inline constexpr OLECHAR kPropFiles[] = u"QO_FILES";
// Processing information, opaque to the pages (nested bag).
inline constexpr OLECHAR kPropProcessInfo[] = u"QO_PROCESSINFO";
// A category's or a publication's documents: IDs.
inline constexpr OLECHAR kPropDocuments[] = u"QO_DOCUMENTS";
// A publication's required items: IDs.
inline constexpr OLECHAR kPropRequiredItems[] = u"QO_REQUIRED_ITEMS";
// An event's type (VT_I4; 2 = schedule event) and its features (nested bag holding the
// dependency type).
inline constexpr OLECHAR kPropEventType[] = u"QO_TYPE";
inline constexpr OLECHAR kPropEventFeatures[] = u"QO_FEATURES";
inline constexpr OLECHAR kPropDependencyType[] = u"QO_DEPENDENCY_TYPE";
// A document's output format (VT_I4).
inline constexpr OLECHAR kPropFormat[] = u"QO_FORMAT";
// The application object's search threshold (VT_I4).
inline constexpr OLECHAR kPropSearchThreshold[] = u"QO_SEARCH_THRESHOLD";
// A destination plug-in object's default options (nested bag, laid out as a destination's own
// options) and its global options (opaque).
inline constexpr OLECHAR kPropDestScheduleOptions[] = u"QO_DEST_SCHEDULEOPTIONS";
inline constexpr OLECHAR kPropDestGlobalOptions[] = u"QO_DEST_GLOBALOPTIONS";
// A server's services (texts) and its metrics (nested bag of values by metric name).
inline constexpr OLECHAR kPropServices[] = u"QO_SERVICES";
inline constexpr OLECHAR kPropMetrics[] = u"QO_METRICS";

// ---- in the schedule ----
inline constexpr OLECHAR kSchedType[] = u"QO_SCHEDULE_TYPE";
inline constexpr OLECHAR kSchedRightNow[] = u"QO_RIGHTNOW";
inline constexpr OLECHAR kSchedIntervalMinutes[] = u"QO_INTERVAL_MINUTES";
inline constexpr OLECHAR kSchedIntervalHours[] = u"QO_INTERVAL_HOURS";
inline constexpr OLECHAR kSchedIntervalDays[] = u"QO_INTERVAL_DAYS";
inline constexpr OLECHAR kSchedIntervalMonths[] = u"QO_INTERVAL_MONTHS";
inline constexpr OLECHAR kSchedIntervalNthDay[] = u"QO_INTERVAL_NTHDAY";
inline constexpr OLECHAR kSchedBeginDate[] = u"QO_BEGINDATE";
inline constexpr OLECHAR kSchedEndDate[] = u"QO_ENDDATE";
inline constexpr OLECHAR kSchedFlags[] = u"QO_SCHEDULE_FLAGS";
inline constexpr OLECHAR kSchedServerGroupChoice[] = u"QO_SERVER_GROUP_CHOICE";
inline constexpr OLECHAR kSchedServerGroup[] = u"QO_SERVER_GROUP";
inline constexpr OLECHAR kSchedRetryInterval[] = u"QO_RETRY_INTERVAL";
inline constexpr OLECHAR kSchedRetriesAllowed[] = u"QO_RETRIES_ALLOWED";
inline constexpr OLECHAR kSchedCalendarTemplate[] = u"QO_CALENDAR_TEMPLATE";
inline constexpr OLECHAR kSchedErrorMessage[] = u"QO_ERROR_MESSAGE";
// Run-day entries: item bags with the calendar rule keys (QO_DATES_START_DAY, ...,
// QO_DAYS_OF_WEEK, QO_DAYS_NTH_WEEK).
inline constexpr OLECHAR kSchedCalendarDays[] = u"QO_CALENDAR_DAYS";
// Event IDs waited for and triggered; principal IDs run for.
inline constexpr OLECHAR kSchedDependencies[] = u"QO_DEPENDENCIES";
inline constexpr OLECHAR kSchedDependants[] = u"QO_DEPENDANTS";
inline constexpr OLECHAR kSchedMultiPass[] = u"QO_MULTIPASS_OBJECTS";
// Notifications (nested bag: audit option and two destination lists); present = on.
inline constexpr OLECHAR kSchedNotification[] = u"QO_NOTIFICATION";
inline constexpr OLECHAR kNotifyAuditOption[] = u"QO_AUDIT_OPTION";
inline constexpr OLECHAR kNotifyOnSuccess[] = u"QO_DESTINATIONS_ON_SUCCESS";
inline constexpr OLECHAR kNotifyOnFailure[] = u"QO_DESTINATIONS_ON_FAILURE";
// The machine that ran an instance (text).
inline constexpr OLECHAR kSchedMachineUsed[] = u"QO_MACHINE_USED";
// The destination (nested bag, below).
inline constexpr OLECHAR kSchedDestination[] = u"QO_DESTINATION";

// ---- in a destination ----
inline constexpr OLECHAR kDestName[] = u"QO_DEST_NAME";
inline constexpr OLECHAR kDestCleanup[] = u"QO_DEST_CLEANUP";
// The destination's own options (nested bag; missing = none, the plug-in's defaults apply).
inline constexpr OLECHAR kDestOptions[] = u"QO_DEST_OPTIONS";

// ---- in a destination's options ----
inline constexpr OLECHAR kOptUserName[] = u"QO_USERNAME";
// Kept scrambled (never the clear text), see ScramblePassword.
inline constexpr OLECHAR kOptPassword[] = u"QO_PASSWORD";
inline constexpr OLECHAR kOptServerName[] = u"QO_SERVERNAME";
inline constexpr OLECHAR kOptPort[] = u"QO_PORT";
inline constexpr OLECHAR kOptAccount[] = u"QO_ACCOUNT";
inline constexpr OLECHAR kOptFiles[] = u"QO_DEST_FILES";
inline constexpr OLECHAR kOptSender[] = u"QO_SENDER_ADDRESS";
inline constexpr OLECHAR kOptTo[] = u"QO_TO_ADDRESSES";
inline constexpr OLECHAR kOptCC[] = u"QO_CC_ADDRESSES";
inline constexpr OLECHAR kOptSubject[] = u"QO_SUBJECT";
inline constexpr OLECHAR kOptMessage[] = u"QO_MESSAGE";
inline constexpr OLECHAR kOptAttachments[] = u"QO_ATTACHMENTS";
inline constexpr OLECHAR kOptEnableAttachments[] = u"QO_ENABLE_ATTACHMENTS";
inline constexpr OLECHAR kOptMimeType[] = u"QO_MIME_TYPE";
inline constexpr OLECHAR kOptEmbedName[] = u"QO_EMBED_NAME";
inline constexpr OLECHAR kOptSendList[] = u"QO_SEND_LIST";
inline constexpr OLECHAR kOptSendOption[] = u"QO_SEND_OPTION";
inline constexpr OLECHAR kOptDestinationOption[] = u"QO_DEST_OPTION";

// The ProgIDs of the destination kinds.
inline constexpr OLECHAR kProgIdDisk[] = u"KorvaneEnterprise.DiskUnmanaged";
inline constexpr OLECHAR kProgIdFtp[] = u"KorvaneEnterprise.Ftp";
inline constexpr OLECHAR kProgIdSmtp[] = u"KorvaneEnterprise.Smtp";
inline constexpr OLECHAR kProgIdManaged[] = u"KorvaneEnterprise.Managed";

// Failure injection of the operations here (RepositoryOp values of their own; the key each
// one is keyed by follows the name).
struct ObjectPageOp {
    static constexpr int kBase = int(RepositoryOp::FirstExtension);
    // ISInfoObject::get_SchedulingInfo; object ID.
    static constexpr RepositoryOp GetSchedulingInfo = RepositoryOp(kBase + 0);
    // Every scalar getter of the views (schedule, destination, options, event, format, ...);
    // the stored property name (e.g. "QO_SCHEDULE_TYPE", "QO_PASSWORD").
    static constexpr RepositoryOp GetValue = RepositoryOp(kBase + 1);
    // Every scalar put of the views; the stored property name.
    static constexpr RepositoryOp PutValue = RepositoryOp(kBase + 2);
    // Getters that hand out a list or part view (get_CalendarDays, get_Dependencies,
    // get_Notifications, get_Destination, get_DestinationFiles, get_Documents, get_Files, ...);
    // the stored property name of the part.
    static constexpr RepositoryOp GetPart = RepositoryOp(kBase + 3);
    // get_Item of any list; the list's stored property name.
    static constexpr RepositoryOp ListGetItem = RepositoryOp(kBase + 4);
    // Add of any list; the list's stored property name.
    static constexpr RepositoryOp ListAdd = RepositoryOp(kBase + 5);
    // Delete and Clear of any list; the list's stored property name.
    static constexpr RepositoryOp ListDelete = RepositoryOp(kBase + 6);
    // ISDestination::CopyFromPlugin, CopyToPlugin, Clear; the destination's kind ProgID.
    static constexpr RepositoryOp DestinationCopyFromPlugin = RepositoryOp(kBase + 7);
    static constexpr RepositoryOp DestinationCopyToPlugin = RepositoryOp(kBase + 8);
    static constexpr RepositoryOp DestinationClear = RepositoryOp(kBase + 9);
    // ISDestinationPlugin::get_ScheduleOptions; the plug-in's ProgID.
    static constexpr RepositoryOp GetScheduleOptions = RepositoryOp(kBase + 10);
    // ISSchedulingInfo::put_Flags; the flags in decimal.
    static constexpr RepositoryOp PutFlags = RepositoryOp(kBase + 11);
    // ISInfoObject::get_ProcessingInfo and ISPublication::put_ProcessingInfo; object ID.
    static constexpr RepositoryOp GetProcessingInfo = RepositoryOp(kBase + 12);
    static constexpr RepositoryOp PutProcessingInfo = RepositoryOp(kBase + 13);
    // Server lookups: the services list of a server (its name), a server's service (the
    // service name), one metric (its name).
    static constexpr RepositoryOp GetServerServices = RepositoryOp(kBase + 14);
    static constexpr RepositoryOp GetServerService = RepositoryOp(kBase + 15);
    static constexpr RepositoryOp GetMetric = RepositoryOp(kBase + 16);
    // The format-options object of a document, the application object's search threshold.
    static constexpr RepositoryOp GetFormatOptions = RepositoryOp(kBase + 17);
    // get_Count and Next of the ID and text lists; the list's stored property name.
    static constexpr RepositoryOp ListCount = RepositoryOp(kBase + 40);
    static constexpr RepositoryOp ListNext = RepositoryOp(kBase + 41);
};

}  // namespace repository
