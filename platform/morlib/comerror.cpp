#include "morlib/comerror.h"

#include <cstdio>

#include "com/hresultname.h"

namespace MorLib400 {
namespace {
struct CodeText {
    HRESULT hr;
    const char* text;
};
// Common codes and the plug-in's own; the repository's texts come from the platform's HRESULT
// table (HResultDescription).
const CodeText kTexts[] = {
    {S_OK, "The operation completed successfully."},
    {S_FALSE, "The operation completed without a result."},
    {E_NOTIMPL, "Not implemented."},
    {E_NOINTERFACE, "No such interface supported."},
    {E_POINTER, "Invalid pointer."},
    {E_ABORT, "Operation aborted."},
    {E_FAIL, "Unspecified error."},
    {E_UNEXPECTED, "Catastrophic failure."},
    {E_ACCESSDENIED, "Access is denied."},
    {E_HANDLE, "The handle is invalid."},
    {E_OUTOFMEMORY, "Not enough memory to complete the operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation."},
    {CLASS_E_CLASSNOTAVAILABLE, "The class is not available."},
    {REGDB_E_CLASSNOTREG, "Class not registered."},
    {DISP_E_TYPEMISMATCH, "Type mismatch."},
    {DISP_E_OVERFLOW, "Out of present range."},
    {DISP_E_BADINDEX, "Invalid index."},
    {DISP_E_MEMBERNOTFOUND, "Member not found."},
    {DISP_E_UNKNOWNNAME, "Unknown name."},
    {DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
    {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
    {(HRESULT)0x80042A2F, "The object could not be created."},  // SDK_E_CREATE_FAILED
    {(HRESULT)0x80042A32, "A value is not valid."},             // SDK_E_INVALID_VALUE
    {(HRESULT)0x80042A37, "The item was not found."},           // SDK_E_NOT_FOUND
    {(HRESULT)0x80043001, "The request holds no such value."},  // CONSOLE_E_NOTPRESENT
};
}  // namespace

SWCharString GetCOMError(HRESULT hr) {
    for (const CodeText& e : kTexts)
        if (e.hr == hr) return SWCharString(e.text);
    const std::string text = HResultDescription(hr);
    if (!text.empty()) return SWCharString(text.c_str());
    char buf[32];
    std::snprintf(buf, sizeof buf, "Error 0x%08X", static_cast<unsigned>(hr));
    return SWCharString(buf);
}

}  // namespace MorLib400
