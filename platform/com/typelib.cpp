/*
 * Reads a module's TYPELIB resource as line-based text into a TypeLibDescription, then writes or
 * deletes the matching HKEY_CLASSES_ROOT keys. Words splits each line, ParseTypeLib checks each
 * line's keyword and word count, and LoadTypeLibFromModule feeds it the resource bytes. Both
 * registration functions begin with that load, so they act only on text that parsed in full.
 * Registration writes the library's version key before any Interface key. Removal deletes the
 * version key, then the library key if it is empty, then the keys of the dual interfaces.
 */
#include "com/typelib.h"

#include <cstdio>
#include <sstream>

#include "morlib/swcharstring.h"
#include "win32/registry.h"
#include "win32/resources.h"
#include "win32/win32.h"

using MorLib400::Utf8ToUtf16;

namespace {
// Splits a line into words; a double-quoted text is one word without its quotes.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        // Carriage returns count as blanks, so CRLF text splits like LF text; for example `library
        // Foo "a b"` gives three words, the last being "a b".
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            // A quote that is never closed takes the rest of the line as its word.
            if (end == std::string::npos) end = line.size();
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        size_t end = line.find_first_of(" \t\r", i);
        if (end == std::string::npos) end = line.size();
        out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

bool Version(const std::string& s, WORD& major, WORD& minor) {
    unsigned a = 0, b = 0;
    // Both numbers must be present: "1.0" gives 1 and 0, while "1" fails; the WORD casts cut each
    // value to 16 bits.
    if (std::sscanf(s.c_str(), "%u.%u", &a, &b) != 2) return false;
    major = WORD(a);
    minor = WORD(b);
    return true;
}

LONG SetString(HKEY root, const std::u16string& path, const std::u16string& name, const std::u16string& value) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // An empty name writes the key's default value. The byte count includes the terminating zero,
    // so "0" is stored as 4 bytes.
    rc = RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()), DWORD((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return rc;
}

std::u16string VersionText(const TypeLibDescription& d) {
    char buf[32];
    // Both numbers are written in hexadecimal, so major 1 and minor 10 give "1.a"; registering and
    // unregistering build the version key here, so they name the same key.
    std::snprintf(buf, sizeof buf, "%x.%x", d.major, d.minor);
    return Utf8ToUtf16(buf);
}
}  // namespace

HRESULT ParseTypeLib(const std::string& text, TypeLibDescription& out) {
    // The output is reset first; when a line fails, it keeps whatever the earlier lines added.
    out = TypeLibDescription{};
    std::istringstream in(text);
    std::string line;
    bool haveLibrary = false;
    while (std::getline(in, line)) {
        std::vector<std::string> w = Words(line);
        // A line whose first word starts with '#' is skipped; an unknown keyword, or a known one
        // with too few words, fails the whole parse in the else branch.
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] == "library" && w.size() >= 5) {
            out.name = w[1];
            if (!GuidFromText(w[2], out.libid) || !Version(w[3], out.major, out.minor)) return TYPE_E_CANTLOADLIBRARY;
            // Base 0 accepts the locale in decimal or with a 0x prefix; a later library line
            // overwrites these fields.
            out.lcid = LCID(std::strtoul(w[4].c_str(), nullptr, 0));
            out.help = w.size() > 5 ? w[5] : std::string();
            haveLibrary = true;
        } else if (w[0] == "importlib" && w.size() >= 4) {
            GUID g;
            if (!GuidFromText(w[1], g)) return TYPE_E_CANTLOADLIBRARY;
            // Only the GUID is checked; the version word w[2] is skipped and w[3] becomes the
            // import's name.
            out.imports.emplace_back(g, w[3]);
        } else if (w[0] == "interface" && w.size() >= 3) {
            TypeLibInterface itf;
            itf.name = w[1];
            if (!GuidFromText(w[2], itf.iid)) return TYPE_E_CANTLOADLIBRARY;
            for (size_t i = 3; i < w.size(); ++i) {
                if (w[i] == "dual") itf.dual = true;
                else if (w[i] != "oleautomation") itf.help = w[i];
            }
            out.interfaces.push_back(itf);
        } else if (w[0] == "coclass" && w.size() >= 4) {
            TypeLibClass cls;
            cls.name = w[1];
            if (!GuidFromText(w[2], cls.clsid)) return TYPE_E_CANTLOADLIBRARY;
            size_t i = 3;
            // The size check above guarantees that w[3] exists; after the optional flag, the next
            // word is the help text and the remaining words are interface names.
            if (w[i] == "noncreatable") {
                cls.creatable = false;
                ++i;
            }
            if (i < w.size()) cls.help = w[i++];
            for (; i < w.size(); ++i) cls.interfaces.push_back(w[i]);
            out.classes.push_back(cls);
        } else {
            return TYPE_E_CANTLOADLIBRARY;
        }
    }
    return haveLibrary ? S_OK : TYPE_E_CANTLOADLIBRARY;
}

HRESULT LoadTypeLibFromModule(HINSTANCE module, int resourceId, TypeLibDescription& out) {
    const ResourceEntry* res = FindModuleResource(module, u"TYPELIB", resourceId);
    if (!res) return TYPE_E_CANTLOADLIBRARY;
    return ParseTypeLib(std::string(reinterpret_cast<const char*>(res->data), res->size), out);
}

HRESULT RegisterTypeLibFromModule(HINSTANCE module, int resourceId) {
    TypeLibDescription d;
    HRESULT hr = LoadTypeLibFromModule(module, resourceId, d);
    if (FAILED(hr)) return hr;
    std::u16string path = ModuleFileName(module);
    // The folder keeps its trailing slash, so "/opt/app/lib.so" gives "/opt/app/"; with no slash,
    // npos + 1 wraps to 0 and the folder is empty.
    std::u16string folder = path.substr(0, path.find_last_of(u'/') + 1);
    std::u16string lib = u"TypeLib\\" + GuidToText(d.libid) + u"\\" + VersionText(d);
    char lcid[16];
    std::snprintf(lcid, sizeof lcid, "%x", d.lcid);
    // Each write runs only while rc is ERROR_SUCCESS, so the first failing write stops the rest,
    // keys already written stay, and its Win32 code is returned as an HRESULT.
    LONG rc = SetString(HKEY_CLASSES_ROOT, lib, u"", Utf8ToUtf16(d.help.empty() ? d.name : d.help));
    if (rc == ERROR_SUCCESS) rc = SetString(HKEY_CLASSES_ROOT, lib + u"\\" + Utf8ToUtf16(lcid) + u"\\win32", u"", path);
    if (rc == ERROR_SUCCESS) rc = SetString(HKEY_CLASSES_ROOT, lib + u"\\FLAGS", u"", u"0");
    if (rc == ERROR_SUCCESS) rc = SetString(HKEY_CLASSES_ROOT, lib + u"\\HELPDIR", u"", folder);
    for (const TypeLibInterface& itf : d.interfaces) {
        if (rc != ERROR_SUCCESS) break;
        // Only dual interfaces get an Interface key, which points at the automation marshaler and
        // back to this library and version.
        if (!itf.dual) continue;
        std::u16string key = u"Interface\\" + GuidToText(itf.iid);
        std::u16string ps = GuidToText(CLSID_PSOAInterface);
        rc = SetString(HKEY_CLASSES_ROOT, key, u"", Utf8ToUtf16(itf.name));
        if (rc == ERROR_SUCCESS) rc = SetString(HKEY_CLASSES_ROOT, key + u"\\ProxyStubClsid", u"", ps);
        if (rc == ERROR_SUCCESS) rc = SetString(HKEY_CLASSES_ROOT, key + u"\\ProxyStubClsid32", u"", ps);
        if (rc == ERROR_SUCCESS) rc = SetString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u"", GuidToText(d.libid));
        if (rc == ERROR_SUCCESS) rc = SetString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u"Version", VersionText(d));
    }
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

HRESULT UnRegisterTypeLibFromModule(HINSTANCE module, int resourceId) {
    TypeLibDescription d;
    HRESULT hr = LoadTypeLibFromModule(module, resourceId, d);
    if (FAILED(hr)) return hr;
    std::u16string libKey = u"TypeLib\\" + GuidToText(d.libid);
    // A missing version key gives TYPE_E_LIBNOTREGISTERED before anything is deleted; other
    // versions under the same LIBID are left alone.
    if (!Registry::KeyExists(HKEY_CLASSES_ROOT, libKey + u"\\" + VersionText(d))) return TYPE_E_LIBNOTREGISTERED;
    LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, (libKey + u"\\" + VersionText(d)).c_str());
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    // The library key goes too when no other version is left in it.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD subKeys = 0, values = 0;
        RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr);
        RegCloseKey(key);
        if (subKeys == 0 && values == 0) RegDeleteKeyW(HKEY_CLASSES_ROOT, libKey.c_str());
    }
    // An interface key that is already gone is skipped; the first failing delete returns at once,
    // after the library keys are already removed.
    for (const TypeLibInterface& itf : d.interfaces) {
        if (!itf.dual) continue;
        std::u16string key = u"Interface\\" + GuidToText(itf.iid);
        if (Registry::KeyExists(HKEY_CLASSES_ROOT, key)) {
            rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
            if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
        }
    }
    return S_OK;
}
