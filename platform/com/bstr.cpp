/*
 * Allocates each BSTR as one malloc block: a 4-byte byte length, the text, then zero bytes. The
 * caller gets a pointer 4 bytes into the block, so SysFreeString and SysStringByteLen step back 4
 * bytes to reach the block and its length. A live count and a one-shot failure countdown, shared
 * by every allocation, serve the test hooks.
 */
#include "com/bstr.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {
std::atomic<long> g_live{0};
// Allocations left before the one that fails; negative when none is to fail.
std::atomic<long> g_failCountdown{-1};

// Takes one from the countdown with a compare-exchange loop, so concurrent callers each see a
// distinct value; after FailBstrAllocationAfter(2), two calls see 2 and 1 and succeed, the third
// sees 0 and fails, and the countdown rests at -1.
bool InjectedFailure() {
    long left = g_failCountdown.load();
    while (left >= 0 && !g_failCountdown.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

BSTR AllocBytes(const void* data, UINT bytes) {
    if (bytes > std::numeric_limits<UINT>::max() - 8) return nullptr;
    if (InjectedFailure()) return nullptr;
    // Three zero bytes follow the data: with an odd length such as 3, byte 3 completes the last
    // OLECHAR and bytes 4 and 5 make a whole zero OLECHAR.
    auto* block = static_cast<char*>(std::malloc(size_t(bytes) + 4 + sizeof(OLECHAR) + 1));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, 4);
    if (data)
        std::memcpy(block + 4, data, bytes);
    else
        std::memset(block + 4, 0, bytes);
    std::memset(block + 4 + bytes, 0, sizeof(OLECHAR) + 1);
    ++g_live;
    return reinterpret_cast<BSTR>(block + 4);
}

size_t Length(const OLECHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
}  // namespace

extern "C" BSTR SysAllocString(const OLECHAR* psz) {
    if (!psz) return nullptr;
    return SysAllocStringLen(psz, UINT(Length(psz)));
}

extern "C" BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
    // Keeps cch * 2 within UINT and under AllocBytes' own limit, so the byte count cannot wrap.
    if (cch > std::numeric_limits<UINT>::max() / 2 - 8) return nullptr;
    return AllocBytes(pch, cch * UINT(sizeof(OLECHAR)));
}

extern "C" BSTR SysAllocStringByteLen(const char* psz, UINT len) { return AllocBytes(psz, len); }

extern "C" INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
    if (!pbstr) return FALSE;
    BSTR n = SysAllocString(psz);
    if (psz && !n) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = n;
    return TRUE;
}

extern "C" INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
    if (!pbstr) return FALSE;
    BSTR n = SysAllocStringLen(psz, len);
    if (!n) return FALSE;
    SysFreeString(*pbstr);
    *pbstr = n;
    return TRUE;
}

extern "C" void SysFreeString(BSTR bstr) {
    if (!bstr) return;
    --g_live;
    std::free(reinterpret_cast<char*>(bstr) - 4);
}

extern "C" UINT SysStringByteLen(BSTR bstr) {
    if (!bstr) return 0;
    UINT bytes;
    std::memcpy(&bytes, reinterpret_cast<char*>(bstr) - 4, 4);
    return bytes;
}

extern "C" UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / UINT(sizeof(OLECHAR)); }

long LiveBstrCount() { return g_live.load(); }

void FailBstrAllocationAfter(long successes) { g_failCountdown.store(successes < 0 ? -1 : successes); }
