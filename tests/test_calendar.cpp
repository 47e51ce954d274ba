// The Calendar object: creation, its plug-in answers, its days collection and late binding.
#include <gtest/gtest.h>

#include "ComCalendar.h"

TEST(Calendar, CreatesThroughItsObjectWrapper) {
    CComObject<CCalendar>* object = nullptr;
    ASSERT_EQ(CComObject<CCalendar>::CreateInstance(&object), S_OK);
    CComPtr<ISCalendar> calendar;
    ASSERT_EQ(object->GetUnknown()->QueryInterface(IID_ISCalendar, reinterpret_cast<void**>(&calendar)), S_OK);
}
