// The server-helper library's property-name constants: the names under which InfoObject
// properties are kept in the repository. These texts are the stored format: once data has been
// written under a name, the name must never change.
#pragma once
#include "com/wintypes.h"

// Marks an InfoObject that has not been committed yet.
inline constexpr OLECHAR WP_QO_NEWOBJECT_W[] = u"QO_NEWOBJECT";
// The ID of the folder that holds an InfoObject.
inline constexpr OLECHAR WP_QO_PARENTID_W[] = u"QO_PARENTID";
// Marks an InfoObject that belongs to the system (not listed among the users' own objects).
inline constexpr OLECHAR WP_QO_SYSTEM_OBJECT_W[] = u"QO_SYSTEM_OBJECT";

// A calendar's rules: the days property (the repository's queries select it under this name),
// whose nested bag holds the item count, the group-ID counter and one numbered item bag per rule.
inline constexpr OLECHAR WP_QO_TEMPLATE_DAYS_W[] = u"QO_TEMPLATE_DAYS";
inline constexpr OLECHAR WP_QO_TOTAL_W[] = u"QO_TOTAL";
inline constexpr OLECHAR WP_QO_MAX_W[] = u"QO_MAX";

// The keys of one rule's item bag.
inline constexpr OLECHAR WP_QO_DATES_START_YEAR_W[] = u"QO_DATES_START_YEAR";
inline constexpr OLECHAR WP_QO_DATES_START_MONTH_W[] = u"QO_DATES_START_MONTH";
inline constexpr OLECHAR WP_QO_DATES_START_DAY_W[] = u"QO_DATES_START_DAY";
inline constexpr OLECHAR WP_QO_DATES_END_YEAR_W[] = u"QO_DATES_END_YEAR";
inline constexpr OLECHAR WP_QO_DATES_END_MONTH_W[] = u"QO_DATES_END_MONTH";
inline constexpr OLECHAR WP_QO_DATES_END_DAY_W[] = u"QO_DATES_END_DAY";
inline constexpr OLECHAR WP_QO_DAYS_OF_WEEK_W[] = u"QO_DAYS_OF_WEEK";
inline constexpr OLECHAR WP_QO_DAYS_NTH_WEEK_W[] = u"QO_DAYS_NTH_WEEK";
inline constexpr OLECHAR WP_QO_GROUP_ID_W[] = u"QO_GROUP_ID";

// Core properties of every InfoObject; the repository's queries name them.
inline constexpr OLECHAR WP_QO_ID_W[] = u"QO_ID";
inline constexpr OLECHAR WP_QO_NAME_W[] = u"QO_NAME";
inline constexpr OLECHAR WP_QO_DESCRIPTION_W[] = u"QO_DESCRIPTION";
inline constexpr OLECHAR WP_QO_PROGID_W[] = u"QO_PROGID";
inline constexpr OLECHAR WP_QO_KIND_W[] = u"QO_KIND";
inline constexpr OLECHAR WP_QO_CUID_W[] = u"QO_CUID";
inline constexpr OLECHAR WP_QO_INSTANCE_W[] = u"QO_INSTANCE";
inline constexpr OLECHAR WP_QO_LOCALE_W[] = u"QO_LOCALE";
// The ID of the user who made the object (VT_I4), set by its first commit.
inline constexpr OLECHAR WP_QO_OWNERID_W[] = u"QO_OWNERID";
// When the object was last committed (VT_DATE).
inline constexpr OLECHAR WP_QO_UPDATE_TS_W[] = u"QO_UPDATE_TS";
// The object's version as it was read (VT_I4; 0 before its first commit): each commit of the
// object raises it by one. Read-only and never kept in the bag. A form carries it so that a
// change posted from a page drawn before another commit is told apart.
inline constexpr OLECHAR WP_QO_VERSION_W[] = u"QO_VERSION";
// The same names in the form the query-text builders use.
inline constexpr OLECHAR WP_QO_ID_T[] = u"QO_ID";
inline constexpr OLECHAR WP_QO_NAME_T[] = u"QO_NAME";
inline constexpr OLECHAR WP_QO_DESCRIPTION_T[] = u"QO_DESCRIPTION";

// The folder path of an object, computed when a query selects it and never stored: a nested bag
// with the level count and, for k = 1 (the direct parent) .. count, "QO_FOLDER_NAME" k,
// "QO_FOLDER_ID" k and "QO_FOLDER_OBTYPE" k.
inline constexpr OLECHAR WP_QO_PATH_W[] = u"QO_PATH";
inline constexpr OLECHAR WP_QO_NUM_FOLDERS_W[] = u"QO_NUM_FOLDERS";

// A principal's groups: a nested bag used as bag collection (count under WP_QO_TOTAL_W) whose
// items are the group IDs (VT_I4).
inline constexpr OLECHAR WP_QO_USERGROUPS_W[] = u"QO_USERGROUPS";
// A user's named settings: a nested bag of texts by setting name.
inline constexpr OLECHAR WP_QO_USER_SETTINGS_W[] = u"QO_USER_SETTINGS";
// The answer of SELECT COUNT(...): a nested bag holding WP_QO_ID_T = the count (VT_I4).
inline constexpr OLECHAR WP_QO_AGGREGATE_COUNT_W[] = u"QO_AGGREGATE_COUNT";
// A schedule's notifications (nested bag in the scheduling information); absent: none at all.
inline constexpr OLECHAR WP_QO_NOTIFICATION_W[] = u"QO_NOTIFICATION";
