// A month as a small text calendar, laid out as `cal` prints one: the month and year centred
// over "Su Mo Tu We Th Fr Sa", then one line per week. A marked day is followed by '*' in the
// place of the space after it, so the columns stay where they are.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "com/hresult.h"

// isMarked(day, marked) answers for each day of the month that exists; a failure ends the
// printing with that HRESULT. The year must be 1 or later and the month 1-12.
HRESULT MonthText(int year, int month, const std::function<HRESULT(int day, bool& marked)>& isMarked,
                  std::vector<std::string>& lines);

const char* MonthName(int month);
