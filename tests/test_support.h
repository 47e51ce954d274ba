// Small helpers shared by the tests of the COM classes.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "com/errorinfo.h"
#include "morlib/sassert.h"
#include "morlib/strace.h"
#include "morlib/swcharstring.h"
#include "uvohelper/reportdornicerror.h"

namespace testsupport {

// Switches tracing and assertions off and drops every recorded line, assertion, error report
// and the thread's error information, so a test sees only what it causes. Error reports are
// recorded from here on (the test reads them with TakeErrorReports); a process that never asks
// keeps none.
inline void ResetObservations() {
    MorLib400::ResetTraceSettings();
    MorLib400::ResetAssertionSettings();
    MorLib400::TakeTraceRecords();
    MorLib400::TakeAssertionReports();
    RecordErrorReports(false);
    RecordErrorReports(true);
    SetErrorInfo(0, nullptr);
}

// The conditions of the assertion reports made since the last look, in order (taking them).
inline std::vector<std::string> AssertionConditions() {
    std::vector<std::string> out;
    for (const auto& r : MorLib400::TakeAssertionReports()) out.push_back(r.condition);
    return out;
}

// The description of the thread's error information, whole, as UTF-8 (empty when there is
// none); reading it clears it.
inline std::string ErrorText() {
    IErrorInfo* info = nullptr;
    std::string text;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        info->GetDescription(&description);
        if (description) text = MorLib400::Utf16ToUtf8(std::u16string(description, SysStringLen(description)));
        SysFreeString(description);
        info->Release();
    }
    return text;
}

// A minimal outer object for aggregation: it answers IUnknown itself and hands every other
// request to the inner object it holds. It lives on the stack; its count is only observed.
struct AggregatingOuter : IUnknown {
    std::atomic<ULONG> refs{1};
    IUnknown* inner = nullptr;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

}  // namespace testsupport
