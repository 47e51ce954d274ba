// The repository's extended error information: the last repository failure of the calling
// thread, as the server's ExtendedErrorHelper class hands it out (CoCreateInstance with
// CLSID_ExtendedErrorHelper, interface IExtendedErrorHelper).
#pragma once
#include <string>
#include <vector>

#include "com/variant.h"

// One failure. Discriminant 1: a message; 2: supplementary information (a commit or schedule
// failure with failure codes and failed object IDs).
struct IEnterpriseError : IUnknown {
    STDMETHOD(get_Discriminant)(LONG* pDiscriminant) = 0;
    STDMETHOD(get_Message)(BSTR* pMessage) = 0;
    // An object answering ISupplementalErrorInfo (discriminant 2; E_FAIL otherwise).
    STDMETHOD(get_SupplErrInfo)(IUnknown** ppInfo) = 0;

protected:
    ~IEnterpriseError() = default;
};
COM_INTERFACE_IID(IEnterpriseError, 0x6B3F0A18, 0x4C7E, 0x4D21, 0x8A, 0x5B, 0x2E, 0x9C, 0x1D, 0x7F, 0x30, 0x08);

struct ISupplementalErrorInfo : IUnknown {
    // VT_ARRAY|VT_VARIANT of VT_I4 HRESULTs, one per failed object.
    STDMETHOD(get_FailureCodes)(VARIANT* pCodes) = 0;
    // VT_ARRAY|VT_VARIANT of VT_I4 object IDs, in the order of the codes.
    STDMETHOD(get_FailedItems)(VARIANT* pItems) = 0;
    // The text of a failure code.
    STDMETHOD(GetMessage)(LONG FailureCode, BSTR* pMessage) = 0;

protected:
    ~ISupplementalErrorInfo() = default;
};
COM_INTERFACE_IID(ISupplementalErrorInfo, 0x6B3F0A19, 0x4C7E, 0x4D21, 0x8A, 0x5B, 0x2E, 0x9C, 0x1D, 0x7F, 0x30, 0x09);

struct IExtendedErrorHelper : IUnknown {
    // The thread's last repository failure; E_FAIL (and null) when there was none.
    STDMETHOD(get_EnterpriseError)(IEnterpriseError** ppError) = 0;

protected:
    ~IExtendedErrorHelper() = default;
};
COM_INTERFACE_IID(IExtendedErrorHelper, 0x0D1D15C1, 0xC958, 0x11D3, 0x9C, 0x02, 0x00, 0x90, 0x27, 0x19, 0x14, 0x8B);

inline constexpr CLSID CLSID_ExtendedErrorHelper = {
    0x0D1D15C2, 0xC958, 0x11D3, {0x9C, 0x02, 0x00, 0x90, 0x27, 0x19, 0x14, 0x8B}};

namespace repository {

// What the repository records of a failure for the thread that met it.
struct RepositoryFailure {
    HRESULT hr = S_OK;
    std::u16string message;
    // Commit and schedule failures: the objects that failed (discriminant 2).
    std::vector<LONG> failedIds;
};

// Replaces the calling thread's last repository failure.
void SetLastRepositoryFailure(RepositoryFailure failure);
void ClearLastRepositoryFailure();
// False when the thread met no failure since the last clear.
bool GetLastRepositoryFailure(RepositoryFailure& failure);

// Test hook: the next `times` creations of ExtendedErrorHelper fail with hr.
void FailExtendedErrorHelperCreation(HRESULT hr, int times = 1);

}  // namespace repository
