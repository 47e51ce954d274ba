// The plug-in library from outside: its exports, its registration and its class factories.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "atl/atlbase.h"
#include "calendarids.h"
#include "plugin_loader.h"
#include "win32/registry.h"

namespace {

// One served class and the registry text expected for it: the default value of its CLSID key, its
// versioned ProgID and its version-independent ProgID.
struct ClassInfo {
    CLSID clsid;
    const char16_t* text;
    const char16_t* progId;
    const char16_t* independentProgId;
};
// Order matters to AFailingScriptStopsTheRun: index 1 is the day class whose script is refused,
// and indices 0 and 2 are the classes registered before and after it.
const std::array<ClassInfo, 5> kClasses = {{
    {CLSID_Calendar, u"Calendar Class", u"KorvaneEnterprise12.Calendar.1", u"KorvaneEnterprise.Calendar"},
    {CLSID_BusinessCalendarDay, u"BusinessCalendarDay Class", u"KorvaneEnterprise12.FW_BusinessCalendarDay.1",
     u"KorvaneEnterprise.FW_BusinessCalendarDay"},
    {CLSID_BusinessCalendarDays, u"BusinessCalendarDays Class", u"KorvaneEnterprise12.FW_BusinessCalendarDays.1",
     u"KorvaneEnterprise.FW_BusinessCalendarDays"},
    {CLSID_GroupIDs, u"GroupIDs Class", u"KorvaneEnterprise12.FW_GroupIDs.1", u"KorvaneEnterprise.FW_GroupIDs"},
    {CLSID_GroupDescriptions, u"GroupDescriptions Class", u"KorvaneEnterprise12.FW_GroupDescriptions.1",
     u"KorvaneEnterprise.FW_GroupDescriptions"},
}};

// Key path under HKEY_CLASSES_ROOT: "CLSID\" followed by the GUID's text.
std::u16string ClassKey(const ClassInfo& c) { return u"CLSID\\" + GuidToText(c.clsid); }

// Reads a string value; an empty name reads the default value. A missing key or value yields
// "<missing>", so a failed comparison prints a readable value.
std::u16string Str(const std::u16string& key, const std::u16string& name = u"") {
    std::u16string out;
    return Registry::GetString(HKEY_CLASSES_ROOT, key, name, out) ? out : u"<missing>";
}

class Registration : public ::testing::Test {
protected:
    // Clears the registry and lifts any write denial before checking that the plug-in loaded;
    // dlerror gives the loader's reason when it did not.
    void SetUp() override {
        Registry::Clear();
        Registry::DenyWritesUnder("");
        ASSERT_TRUE(plugin.ok()) << dlerror();
    }
    // Undoes both settings so a denial or a written key never leaks into the next test.
    void TearDown() override {
        Registry::DenyWritesUnder("");
        Registry::Clear();
    }
    // Whether the plug-in hands out a class factory for the class.
    bool Served(const CLSID& clsid) {
        // The factory is held only to be released when this returns.
        CComPtr<IClassFactory> cf;
        return plugin.DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)) == S_OK;
    }
    LoadedPlugin plugin;
};

// After DllRegisterServer, every class must be served and carry its full key set. InprocServer32
// must equal the plug-in's realpath, and ThreadingModel must be "Both".
TEST_F(Registration, RegisterWritesEveryServedClassAndTheTypeLibrary) {
    ASSERT_EQ(plugin.DllRegisterServer(), S_OK);
    char resolved[4096];
    ASSERT_NE(realpath(CAL_PLUGIN_PATH, resolved), nullptr);
    // Widens the resolved path one char at a time into UTF-16; this matches the stored path only
    // for ASCII paths.
    std::u16string path(resolved, resolved + std::strlen(resolved));
    for (const ClassInfo& c : kClasses) {
        std::u16string key = ClassKey(c);
        ASSERT_TRUE(Served(c.clsid));
        EXPECT_EQ(Str(key), c.text);
        EXPECT_EQ(Str(key + u"\\ProgID"), c.progId);
        EXPECT_EQ(Str(key + u"\\VersionIndependentProgID"), c.independentProgId);
        EXPECT_TRUE(Registry::KeyExists(HKEY_CLASSES_ROOT, key + u"\\Programmable"));
        EXPECT_EQ(Str(key + u"\\InprocServer32"), path);
        EXPECT_EQ(Str(key + u"\\InprocServer32", u"ThreadingModel"), u"Both");
        EXPECT_EQ(Str(key + u"\\TypeLib"), u"{F7A3FFDC-C7CE-4062-918B-C2922E2C4726}");
    }
    // Only the Calendar's versioned ProgID exists by name.
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"KorvaneEnterprise.Calendar"));
    // Only the Calendar gets a ProgID key at the root; the other classes' ProgIDs live only under
    // their CLSID keys.
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"KorvaneEnterprise12.FW_GroupIDs.1"));
    // The versioned Calendar ProgID leads back to its class through its CLSID subkey.
    EXPECT_EQ(Str(u"KorvaneEnterprise12.Calendar.1\\CLSID"), u"{514553FB-0F33-49E2-9420-C9B7576AF88A}");
    // The type library is written under version 1.0, with its LCID 409 win32 subkey pointing at
    // the plug-in file.
    const std::u16string lib = u"TypeLib\\{F7A3FFDC-C7CE-4062-918B-C2922E2C4726}\\1.0";
    EXPECT_EQ(Str(lib), u"Korvane Enterprise Calendar PlugIn 12");
    EXPECT_EQ(Str(lib + u"\\409\\win32"), path);
    EXPECT_EQ(Str(u"Interface\\{9259B558-7CD9-4F55-BF9F-A19FECB943FB}"), u"ISCalendar");
}

// A foreign CLSID key created before registering must survive unregistration: the unregister pass
// removes only the keys registration wrote.
TEST_F(Registration, UnregisterRemovesOnlyWhatTheScriptsWrote) {
    HKEY other = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-1111-2222-3333-444444444444}", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &other, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(other);
    ASSERT_EQ(plugin.DllRegisterServer(), S_OK);
    ASSERT_EQ(plugin.DllUnregisterServer(), S_OK);
    for (const ClassInfo& c : kClasses) EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, ClassKey(c)));
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"KorvaneEnterprise12.Calendar.1"));
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"TypeLib\\{F7A3FFDC-C7CE-4062-918B-C2922E2C4726}"));
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"Interface\\{9259B558-7CD9-4F55-BF9F-A19FECB943FB}"));
    EXPECT_TRUE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-1111-2222-3333-444444444444}"));
}

// Registration replaces the day class key whole. A subkey it never writes, placed there
// beforehand, is gone afterwards, while its own InprocServer32 is written again.
TEST_F(Registration, StaleSubkeyUnderForceRemoveKeyIsGoneAfterRegistration) {
    const std::u16string key = ClassKey(kClasses[1]);
    HKEY stale = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (key + u"\\Stale").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &stale, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(stale);
    ASSERT_EQ(plugin.DllRegisterServer(), S_OK);
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, key + u"\\Stale"));
    EXPECT_TRUE(Registry::KeyExists(HKEY_CLASSES_ROOT, key + u"\\InprocServer32"));
}

TEST_F(Registration, AFailingScriptStopsTheRun) {
    // The second script in map order (the day object's) is refused.
    Registry::DenyWritesUnder("HKEY_CLASSES_ROOT\\CLSID\\" + GuidToString(CLSID_BusinessCalendarDay));
    // The Win32 access error comes back wrapped by HRESULT_FROM_WIN32, not replaced by a generic
    // failure.
    EXPECT_EQ(plugin.DllRegisterServer(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    Registry::DenyWritesUnder("");
    // What the first script wrote stays; the later scripts and the type library did not run.
    EXPECT_TRUE(Registry::KeyExists(HKEY_CLASSES_ROOT, ClassKey(kClasses[0])));
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, ClassKey(kClasses[2])));
    EXPECT_FALSE(Registry::KeyExists(HKEY_CLASSES_ROOT, u"TypeLib\\{F7A3FFDC-C7CE-4062-918B-C2922E2C4726}"));
}

// DllCanUnloadNow answers S_OK only while no factory, no object and no server lock is held. Each
// class is checked for all three in turn.
TEST_F(Registration, ClassFactoriesAndTheUnloadAnswer) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(plugin.DllGetClassObject(GUID_NULL, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(plugin.DllGetClassObject(CLSID_Calendar, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(plugin.DllCanUnloadNow(), S_OK);
    for (const ClassInfo& c : kClasses) {
        CComPtr<IClassFactory> cf;
        ASSERT_EQ(plugin.DllGetClassObject(c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
        EXPECT_EQ(plugin.DllCanUnloadNow(), S_FALSE);  // a client holds the factory
        CComPtr<IUnknown> obj;
        ASSERT_EQ(cf->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&obj)), S_OK);
        cf.Release();
        EXPECT_EQ(plugin.DllCanUnloadNow(), S_FALSE);  // a live object
        obj.Release();
        EXPECT_EQ(plugin.DllCanUnloadNow(), S_OK);
        // A server lock outlives the factory that took it: unloading stays refused until a later
        // factory releases the lock.
        ASSERT_EQ(plugin.DllGetClassObject(c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
        cf->LockServer(TRUE);
        cf.Release();
        EXPECT_EQ(plugin.DllCanUnloadNow(), S_FALSE);
        ASSERT_EQ(plugin.DllGetClassObject(c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
        cf->LockServer(FALSE);
        cf.Release();
        EXPECT_EQ(plugin.DllCanUnloadNow(), S_OK);
    }
}

// Lists the dynamic symbols the plug-in defines and requires exactly the four DLL entry points
// once toolchain symbols are dropped.
TEST(PluginLibrary, ExportsOnlyTheFourEntryPoints) {
    std::string command = std::string("nm -D --defined-only ") + CAL_PLUGIN_PATH;
    // pclose as deleter closes the pipe on every exit, including a failed ASSERT.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::vector<std::string> ours;
    char line[1024];
    while (fgets(line, sizeof line, pipe.get())) {
        std::string l(line);
        // The symbol name is the last space-separated field of nm's line, with the trailing line
        // break trimmed.
        std::string name = l.substr(l.find_last_of(' ') + 1);
        name.erase(name.find_last_not_of("\r\n") + 1);
        // In 64-bit nm output, 16 address digits and a space come first, so index 17 holds the
        // type letter. Shorter lines get '?'.
        char kind = l.size() > 17 ? l[17] : '?';
        // Sanitizer and linker bookkeeping symbols are not ours.
        if (name.rfind("__", 0) == 0 || name.rfind("_init", 0) == 0 || name.rfind("_fini", 0) == 0 ||
            name.rfind("_edata", 0) == 0 || name.rfind("_end", 0) == 0 || kind == 'A')
            continue;
        ours.push_back(name);
    }
    // Sorted so the comparison does not depend on nm's order.
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                              "DllUnregisterServer"}));
}

}  // namespace
