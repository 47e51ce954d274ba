// The OLE Automation comparison of two texts, as the pages compare request values with fixed
// words: exact and case-sensitive, code unit by code unit; a null text equals an empty one.
#pragma once
#include "com/wintypes.h"

#define VARCMP_LT 0
#define VARCMP_EQ 1
#define VARCMP_GT 2
#define VARCMP_NULL 3

#ifndef LOCALE_USER_DEFAULT
#define LOCALE_USER_DEFAULT 0x0400
#endif

extern "C" {
// VARCMP_LT, VARCMP_EQ or VARCMP_GT. The locale is accepted but not used and no flag changes the
// comparison: every caller here wants an exact match.
HRESULT VarBstrCmp(BSTR left, BSTR right, LCID lcid, ULONG flags);
}
