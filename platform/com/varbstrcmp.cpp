#include "com/varbstrcmp.h"

#include "com/bstr.h"

// Compares code units over the common length, then compares the lengths, so "ab" comes before
// "abc"; the locale and flags are ignored.
extern "C" HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG) {
    const UINT leftLength = left ? SysStringLen(left) : 0;
    const UINT rightLength = right ? SysStringLen(right) : 0;
    const UINT common = leftLength < rightLength ? leftLength : rightLength;
    for (UINT i = 0; i < common; ++i) {
        if (left[i] != right[i]) return left[i] < right[i] ? VARCMP_LT : VARCMP_GT;
    }
    if (leftLength == rightLength) return VARCMP_EQ;
    return leftLength < rightLength ? VARCMP_LT : VARCMP_GT;
}
