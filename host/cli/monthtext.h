// A month as a small text calendar, laid out like `cal`'s: the month and year centred over
// "Su  Mo  Tu  We  Th  Fr  Sa", then one line per week, a day in each four-character column under
// its weekday. A marked day is followed by '*', and a space still parts it from the next day.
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
