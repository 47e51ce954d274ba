// Type libraries: a module's TYPELIB resource is a small text description of the library, its
// imports, interfaces and classes. Registration writes the library's TypeLib key and an Interface
// key for each dual interface (marshaled by the automation marshaler).
//
// Lines (blank lines and '#' comments ignored; texts in double quotes):
//   library NAME {LIBID} MAJOR.MINOR LCID "help string"
//   importlib {LIBID} MAJOR.MINOR NAME
//   interface NAME {IID} [dual] [oleautomation] "help string"
//   coclass NAME {CLSID} [noncreatable] "help string" DEFAULTINTERFACE [OTHERINTERFACE ...]
#pragma once
#include <string>
#include <vector>

#include "com/guid.h"
#include "com/hresult.h"

struct TypeLibInterface {
    std::string name;
    IID iid;
    bool dual = false;
    std::string help;
};

struct TypeLibClass {
    std::string name;
    CLSID clsid;
    bool creatable = true;
    std::string help;
    std::vector<std::string> interfaces;  // the default first
};

struct TypeLibDescription {
    std::string name;
    GUID libid{};
    WORD major = 0, minor = 0;
    LCID lcid = 0;
    std::string help;
    std::vector<std::pair<GUID, std::string>> imports;
    std::vector<TypeLibInterface> interfaces;
    std::vector<TypeLibClass> classes;
};

// TYPE_E_CANTLOADLIBRARY when the text does not parse.
HRESULT ParseTypeLib(const std::string& text, TypeLibDescription& out);
HRESULT LoadTypeLibFromModule(HINSTANCE module, int resourceId, TypeLibDescription& out);
// Registers the library held in the module (library file: the module's path; help folder: its folder).
HRESULT RegisterTypeLibFromModule(HINSTANCE module, int resourceId);
// Removes the library's version key (and the library key when nothing else is left) and its interfaces.
HRESULT UnRegisterTypeLibFromModule(HINSTANCE module, int resourceId);

// The automation marshaler's proxy/stub class, named under each registered dual interface.
inline constexpr CLSID CLSID_PSOAInterface = {0x00020424, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
