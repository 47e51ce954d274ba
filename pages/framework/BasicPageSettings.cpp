// The admin pages' settings: objects per page and page index characters, each a machine-wide
// registry value read once per process that the user's own setting overrides; the page count;
// a boolean system property.
#include "BasicPageSettings.h"

#include <atomic>

#include "PluginAdminPage.h"
#include "repository/propbag/propbag.h"
#include "repository/objects/infostore.h"

using MorLib400::SWCharString;

namespace {

constexpr char16_t kSettingsSubkey[] = u"KorvaneEnterprise.SkeldAdmin";
constexpr int kUnread = -1;

// Process-wide; -1 until the first read. Two first readers at once both read the registry and
// store the same value.
std::atomic<int> g_objectsPerPage{kUnread};
std::atomic<int> g_maxPageIndexChars{kUnread};

// A number only when the text is wholly a decimal 32-bit integer, blanks around it allowed.
bool ParseSetting(const SWCharString& text, int& value) {
    const std::u16string& t = text.str();
    size_t begin = 0, end = t.size();
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (begin < end && blank(t[begin])) ++begin;
    while (end > begin && blank(t[end - 1])) --end;
    int parsed = 0;
    if (!MorLib400::SWCharStringConv::FromString(SWCharString(t.substr(begin, end - begin)), parsed, 10)) return false;
    value = parsed;
    return true;
}

int RegistryValue(std::atomic<int>& cache, const char16_t* valueName, int defaultValue, int cap) {
    int cached = cache.load();
    if (cached != kUnread) return cached;
    int value = defaultValue;
    {
        AdminPluginsRegistry key{SWCharString(kSettingsSubkey)};
        if (!ParseSetting(key.ReadValue(SWCharString(valueName), defaultValue), value)) value = defaultValue;
    }
    if (cap > 0 && value > cap) value = cap;
    cache.store(value);
    return value;
}

// The user's setting over the machine-wide value: unchanged when there is no session, no user
// information or no (or an empty) setting; the fallback when it is not a number.
int UserOverride(ISEnterpriseSession* session, const char16_t* settingName, int value, int fallback) {
    if (!session) return value;
    CComPtr<ISUserInfo> userInfo;
    if (FAILED(session->get_UserInfo(&userInfo)) || !userInfo) return value;
    CComBSTR text;
    if (FAILED(userInfo->GetSetting(CComBSTR(settingName), &text)) || text.Length() == 0) return value;
    int parsed = 0;
    return ParseSetting(SWCharString(text.str()), parsed) ? parsed : fallback;
}

}  // namespace

int GetObjectsPerPage(ISEnterpriseSession* session) {
    const int value = RegistryValue(g_objectsPerPage, u"ObjectsPerPage", 100, 0);
    return UserOverride(session, u"PLOV_ADMIN_OBJSPERPAGE", value, 100);
}

int GetMaxPageIndexChars(ISEnterpriseSession* session) {
    const int value = RegistryValue(g_maxPageIndexChars, u"MaxPageIndexChars", 6, 32);
    return UserOverride(session, u"PLOV_ADMIN_MAXCHARSINDEX", value, 6);
}

int GetPageCount(ISEnterpriseSession* session, long total) {
    const int perPage = GetObjectsPerPage(session);
    if (perPage <= 0 || perPage >= total) return 1;
    return int(total / perPage + (total % perPage ? 1 : 0));
}

HRESULT GetSystemPropertyFlag(ISEnterpriseSession* session, const VARIANT& name, bool& flag) {
    flag = false;
    if (!session) return E_POINTER;
    CComPtr<IPropBag> properties;
    HRESULT hr = session->get_SystemProperties(&properties);
    if (FAILED(hr)) return hr;
    if (!properties) return E_FAIL;
    CComPtr<IPropBagProperty> property;
    CComVariant value;
    if (SUCCEEDED(properties->get_Item(name, &property)) && property && SUCCEEDED(property->get_Value(&value)) &&
        value.vt == VT_BOOL && value.boolVal == VARIANT_TRUE)
        flag = true;
    return S_OK;
}

void ResetAdminSettingsForTesting() {
    g_objectsPerPage.store(kUnread);
    g_maxPageIndexChars.store(kUnread);
}
