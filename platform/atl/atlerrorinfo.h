// ISupportErrorInfo for a class with one interface that carries error information.
#pragma once
#include "com/errorinfo.h"

template <const IID* piid>
class ISupportErrorInfoImpl : public ISupportErrorInfo {
public:
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override { return riid == *piid ? S_OK : S_FALSE; }
};
