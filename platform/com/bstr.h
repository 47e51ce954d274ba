// BSTR: UTF-16 text with a 4-byte byte-length prefix and a terminating 0.
#pragma once
#include "com/wintypes.h"

extern "C" {
BSTR SysAllocString(const OLECHAR* psz);
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
BSTR SysAllocStringByteLen(const char* psz, UINT len);
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);
}

// Number of BSTRs allocated and not yet freed in this process, for leak checks in tests.
long LiveBstrCount();
// Test hook: after `successes` more BSTR allocations the next one fails (returns null), once; a
// negative value switches the failure off.
void FailBstrAllocationAfter(long successes);
