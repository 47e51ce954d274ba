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
