// Calendars made by the plug-in's code linked into the tests, as the console's store hands them out.
#pragma once

#include <string>

#include "ISCalendar.h"
#include "atl/atlbase.h"
#include "calendarids.h"
#include "module.h"
#include "repository/repositoryhost.h"

// Builds calendar plug-in objects in-process from the linked module's class object, for the
// repository host to hand out.
class InProcessCalendarFactory final : public repository::IPluginObjectFactory {
public:
    // Only this one kind is claimed; the host gets false for every other kind.
    bool HasPlugin(const std::u16string& kind) override { return kind == u"KorvaneEnterprise.Calendar"; }
    // The kind argument is not used, so every object made is a calendar.
    HRESULT CreatePluginObject(const std::u16string&, ISInfoObject* inner, bool isNew,
                               CComPtr<ISDesktopPlugin>& object) override {
        CComPtr<IClassFactory> factory;
        // Each later step runs only if the one before it succeeded, so the first failing HRESULT
        // is the one returned.
        HRESULT hr = _Module.GetClassObject(CLSID_Calendar, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        if (SUCCEEDED(hr)) hr = factory->CreateInstance(nullptr, IID_ISDesktopPlugin, reinterpret_cast<void**>(&object));
        // The new plug-in wraps the given inner info object, with isNew turned into a
        // VARIANT_BOOL.
        if (SUCCEEDED(hr)) hr = object->Initialize(inner, isNew ? VARIANT_TRUE : VARIANT_FALSE);
        return hr;
    }
};
