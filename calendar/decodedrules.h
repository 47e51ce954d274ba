// A calendar's rules read once, and the Calendar's answers taken from them. The days collection
// keeps the rules while its bag vouches that nothing in it changed (DecodedRules); the answers are
// the ones the Calendar's walks through the day objects give, and are defined beside those walks
// (ComCalendarRunDay.cpp).
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calendarrulereader.h"
#include "calendarrules.h"
#include "morlib/swcharstring.h"
#include "qoarray.h"
#include "qoset.h"

// Made once and not changed after, but for the descriptions it keeps: a group's texts in a locale
// follow from its rules and the locale alone, so they are worked out on the first request.
struct DecodedDayRules {
    std::vector<StoredRule> rules;  // in collection order
    std::vector<bool> valid;        // IsValid() of each rule
    // The positions in `rules` of each group's rules, ascending.
    std::unordered_map<LONG, std::vector<uint32_t>> groups;

    mutable std::mutex textsLock;  // guards texts
    // (group, locale) -> the group's descriptions.
    mutable std::map<std::pair<LONG, LONG>, std::vector<MorLib400::SWCharString>> texts;
};

// The groups of the valid rules that cover the date, found in the walk's order (with stopAtFirst,
// the first only). Both answer S_OK, as the walk does once every rule is read.
HRESULT CollectDecodedGroups(const DecodedDayRules& decoded, const RunDayQuery& query, MorLib400::QOSet<LONG>& groups,
                             bool stopAtFirst);
// Each valid rule of the group in words, in collection order, appended to texts.
HRESULT DescribeDecodedGroup(const DecodedDayRules& decoded, LONG groupID, LONG locale,
                             MorLib400::QOArray<MorLib400::SWCharString>& texts);
// Whether the group's valid rules cover more than one day.
bool DecodedGroupCoversMoreThanOneDay(const DecodedDayRules& decoded, LONG groupID);
