// The plug-in's error codes and message IDs, and the reporter every failure goes through.
#pragma once
#include "com/hresult.h"
#include "qoarray.h"  // the argument lists the plug-in hands to ReportDornicError
#include "uvohelper/reportdornicerror.h"

constexpr HRESULT SDK_E_CREATE_FAILED = (HRESULT)0x80042A2F;
constexpr HRESULT SDK_E_INVALID_VALUE = (HRESULT)0x80042A32;
constexpr HRESULT SDK_E_NOT_FOUND = (HRESULT)0x80042A37;
constexpr unsigned long SDK_MSG_OUT_OF_MEMORY = 42502;
constexpr unsigned long SDK_MSG_INVALID_POINTER = 42505;

// The message ID of one of the plug-in's codes: (HRESULT + 0x7FFC7AA9) mod 2^32. Defined for any
// HRESULT (it never reads a table), so a foreign code gives a number, never a crash.
constexpr unsigned long MessageIdFromHResult(HRESULT hr) {
    return static_cast<unsigned long>(static_cast<uint32_t>(static_cast<uint32_t>(hr) + 0x7FFC7AA9u));
}
