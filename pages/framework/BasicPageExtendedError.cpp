// The page's reader of the server's extended error information on the last repository failure.
#include "BasicPage.h"
#include "com/cocreate.h"
#include "com/safearray.h"
#include "pageassert.h"
#include "sourceline.h"

using MorLib400::SWCharString;

namespace {

// The first element of a VARIANT array when it is a VT_I4; false for any other shape.
bool FirstLong(const VARIANT& list, LONG& value) {
    // Accepts only a VARIANT that holds an array of VARIANTs. It reads the element at the lower
    // bound of the first dimension, and an empty array fails at the element read.
    if (list.vt != (VT_ARRAY | VT_VARIANT) || !list.parray) return false;
    LONG lower = 0;
    if (FAILED(SafeArrayGetLBound(list.parray, 1, &lower))) return false;
    CComVariant element;
    if (FAILED(SafeArrayGetElement(list.parray, &lower, static_cast<VARIANT*>(&element)))) return false;
    if (element.vt != VT_I4) return false;
    value = element.lVal;
    return true;
}

// The discriminant values this reader recognises. Any other value ends the read with false.
constexpr LONG kDiscriminantMessage = 1;
constexpr LONG kDiscriminantSupplementary = 2;

}  // namespace

// Returns true only when the supplementary information yields a failure code, its message and a
// failed item. The out values are written as each one is read, so a false return can leave
// failureCode and message already changed.
bool CBasicPage::GetExtendedErrorInfo(LONG& failureCode, SWCharString& message, LONG& failedItem) {
    // The helper is created on the first call and kept in m_pErrorHelper, so later calls reuse it.
    if (!m_pErrorHelper &&
        FAILED(CoCreateInstance(CLSID_ExtendedErrorHelper, nullptr, CLSCTX_ALL, IID_IExtendedErrorHelper,
                                reinterpret_cast<void**>(&m_pErrorHelper))))
        PageAssert(__LINE__, "SUCCEEDED(m_pErrorHelper.CoCreateInstance(CLSID_ExtendedErrorHelper))");
    if (!m_pErrorHelper) {
        PageAssert(__LINE__, "FALSE", "Failed to create ExtendedErrorHelper instance");
        return false;
    }
    CComPtr<IEnterpriseError> error;
    if (FAILED(m_pErrorHelper->get_EnterpriseError(&error)) || !error) {
        PageAssert(__LINE__, "FALSE", "Failed to get EnterpriseError interface");
        return false;
    }
    LONG discriminant = 0;
    // On failure the discriminant stays 0, which falls through to the unknown-type branch below.
    if (FAILED(error->get_Discriminant(&discriminant)))
        PageAssert(__LINE__, "SUCCEEDED(pError->get_Discriminant(&discr))");

    if (discriminant == kDiscriminantMessage) {
        CComBSTR text;
        if (FAILED(error->get_Message(&text)))
            PageAssert(__LINE__, "FALSE", "Failed to get error message from extended error info");
        else message = SWCharString(text.str());
        // A plain message still returns false. The caller gets the text but no failure code or
        // failed item.
        return false;
    }
    if (discriminant != kDiscriminantSupplementary) {
        PageAssert(__LINE__, "FALSE", "Unknown error message discriminant type");
        return false;
    }

    CComPtr<IUnknown> supplementary;
    if (FAILED(error->get_SupplErrInfo(&supplementary)))
        PageAssert(__LINE__, "SUCCEEDED(pError->get_SupplErrInfo(&pSuppl))");
    // A missing or non-supporting supplementary object gives a null pointer here, and the function
    // returns false without an assertion.
    CComQIPtr<ISupplementalErrorInfo> info(supplementary);
    if (!info) return false;

    CComVariant codes;
    if (FAILED(info->get_FailureCodes(&codes))) PageAssert(__LINE__, "SUCCEEDED(pSupplInfo->get_FailureCodes(&codes))");
    LONG code = 0;
    if (!FirstLong(codes, code)) {
        PageAssert(__LINE__, "FALSE", "Failure codes in unexpected format");
        return false;
    }
    // The code is stored before its message is looked up, so a failed lookup still leaves
    // failureCode set.
    failureCode = code;
    CComBSTR codeText;
    if (FAILED(info->GetMessage(code, &codeText))) {
        PageAssert(__LINE__, "FALSE", "Unable to get message for error code");
        return false;
    }
    // The message is stored before the failed items are read. A false return below still leaves
    // both the code and the message set.
    message = SWCharString(codeText.str());
    CComVariant items;
    if (FAILED(info->get_FailedItems(&items))) PageAssert(__LINE__, "SUCCEEDED(pSupplInfo->get_FailedItems(&items))");
    LONG item = 0;
    if (!FirstLong(items, item)) {
        PageAssert(__LINE__, "FALSE", "Failed items in unexpected format");
        return false;
    }
    failedItem = item;
    return true;
}
