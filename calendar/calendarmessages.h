// Message and text resource IDs of the Calendar object (texts in resources/strings.*.txt).
#pragma once

// The Calendar was used before it was bound to its InfoObject.
constexpr unsigned long CAL_MSG_NOT_INITIALIZED = 49104;
// The Calendar's kind name as the console shows it.
constexpr unsigned long CAL_STR_KIND_NAME = 49843;
// An HTML action the Calendar has no page for.
constexpr unsigned long CAL_MSG_UNKNOWN_HTML_ACTION = 42508;

// Names of the Calendar's five actions (IDs -1, -3, -4, -5 and -10003, in that order).
constexpr unsigned long CAL_STR_ACTION_1 = 49146;
constexpr unsigned long CAL_STR_ACTION_3 = 49149;
constexpr unsigned long CAL_STR_ACTION_4 = 49150;
constexpr unsigned long CAL_STR_ACTION_5 = 49151;
constexpr unsigned long CAL_STR_ACTION_10003 = 49156;
