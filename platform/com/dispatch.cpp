/*
 * Keeps a stack of registered dispatch tables for each type library and interface pair, newest
 * last and served first. Over such a table it implements IDispatch's name lookup and Invoke.
 * DispTableInvoke finds the member by DISPID and call kind and checks the named and positional
 * arguments. It coerces each argument into a VARIANT of the declared type and calls the member's
 * invoke function. A failure becomes an EXCEPINFO filled from the thread's error info.
 */
#include "com/dispatch.h"

#include <map>
#include <mutex>
#include <utility>

#include "com/errorinfo.h"
#include "morlib/swcharstring.h"

namespace {
struct Key {
    GUID libid;
    IID iid;
    // Orders by the bytes of the library id, then of the interface id.
    bool operator<(const Key& o) const {
        int c = std::memcmp(&libid, &o.libid, sizeof(GUID));
        return c ? c < 0 : std::memcmp(&iid, &o.iid, sizeof(GUID)) < 0;
    }
};
std::mutex g_mutex;
// Several modules (a library and a program linking the same code) may register a table for one
// interface; the newest serves, and each module takes away only its own.
std::map<Key, std::vector<const DispInterface*>>& Tables() {
    static std::map<Key, std::vector<const DispInterface*>> tables;
    return tables;
}

// Case-insensitive per code unit; both must end together, so "Name" does not match "Names", and a
// null side never matches.
bool SameName(const char16_t* a, const char16_t* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (MorLib400::FoldCase(*a) != MorLib400::FoldCase(*b)) return false;
    return *a == *b;
}

void FillException(EXCEPINFO* excep, HRESULT hr) {
    *excep = EXCEPINFO{};
    excep->scode = hr;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        info->GetSource(&excep->bstrSource);
        info->GetDescription(&excep->bstrDescription);
        info->GetHelpFile(&excep->bstrHelpFile);
        info->GetHelpContext(&excep->dwHelpContext);
        // Put it back so the caller can still read it the usual way.
        SetErrorInfo(0, info);
        info->Release();
    }
}
}  // namespace

void RegisterDispInterface(REFGUID libid, const DispInterface* table) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Tables()[Key{libid, table->iid}].push_back(table);
}

void UnregisterDispInterface(REFGUID libid, const DispInterface* table) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Tables().find(Key{libid, table->iid});
    if (it == Tables().end()) return;
    auto& list = it->second;
    for (auto i = list.begin(); i != list.end(); ++i)
        if (*i == table) {
            list.erase(i);
            break;
        }
    // An emptied list is removed, so FindDispInterface never calls back() on an empty vector.
    if (list.empty()) Tables().erase(it);
}

const DispInterface* FindDispInterface(REFGUID libid, REFIID iid) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Tables().find(Key{libid, iid});
    return it == Tables().end() ? nullptr : it->second.back();
}

HRESULT DispTableGetIDsOfNames(const DispInterface& table, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids) return E_INVALIDARG;
    if (count == 0) return S_OK;
    // Only names[0], the member, is looked up; further names are always reported unknown, so a
    // count of 3 with a known member gives {id, DISPID_UNKNOWN, DISPID_UNKNOWN} and
    // DISP_E_UNKNOWNNAME.
    HRESULT hr = S_OK;
    ids[0] = DISPID_UNKNOWN;
    for (const DispMember& m : table.members)
        if (SameName(m.name, names[0])) {
            ids[0] = m.id;
            break;
        }
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT DispTableInvoke(const DispInterface& table, IDispatch* self, DISPID id, WORD flags, DISPPARAMS* params,
                        VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    if (!params) return E_INVALIDARG;
    // An unknown DISPID and a known one called the wrong way (a method as a property) both
    // answer "member not found".
    const DispMember* member = nullptr;
    for (const DispMember& m : table.members) {
        // kind is matched as a bit mask against the caller's flags, so a method member also
        // answers a call flagged DISPATCH_METHOD | DISPATCH_PROPERTYGET.
        if (m.id == id && (m.kind & flags)) {
            member = &m;
            break;
        }
    }
    if (!member) return DISP_E_MEMBERNOTFOUND;

    // A property put carries its value as the one named argument DISPID_PROPERTYPUT.
    UINT named = params->cNamedArgs;
    if (member->kind == DISPATCH_PROPERTYPUT) {
        if (named != 1 || !params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTOPTIONAL;
    } else if (named) {
        return DISP_E_NONAMEDARGS;
    }
    const size_t declared = member->params.size();
    // Fewer arguments than declared are allowed; the missing trailing ones are treated below as
    // omitted.
    if (params->cArgs > declared) return DISP_E_BADPARAMCOUNT;

    std::vector<VARIANT> args(declared);
    for (VARIANT& v : args) VariantInit(&v);
    auto clearArgs = [&] {
        for (VARIANT& v : args) VariantClear(&v);
    };
    HRESULT hr = S_OK;
    for (size_t i = 0; i < declared; ++i) {
        const DispParam& p = member->params[i];
        // rgvarg holds the arguments last first; a property put's value is rgvarg[0].
        const VARIANT* given = nullptr;
        if (i < params->cArgs) {
            // With cArgs 3, declared parameter 0 reads rgvarg[2] and parameter 2 reads rgvarg[0].
            size_t slot = params->cArgs - 1 - i;
            given = &params->rgvarg[slot];
            // An explicit missing-argument marker counts the same as an argument not passed.
            if (given->vt == VT_ERROR && given->scode == DISP_E_PARAMNOTFOUND) given = nullptr;
        }
        if (!given) {
            if (!p.optional) {
                clearArgs();
                return DISP_E_PARAMNOTOPTIONAL;
            }
            // The integer default is converted to the declared type, or copied as is for a
            // VT_VARIANT parameter.
            if (p.hasDefault) {
                VARIANT d;
                VariantInit(&d);
                d.vt = VT_I4;
                d.lVal = p.defaultValue;
                hr = p.vt == VT_VARIANT ? VariantCopy(&args[i], &d) : VariantChangeType(&args[i], &d, 0, p.vt);
            } else {
                args[i].vt = VT_ERROR;
                args[i].scode = DISP_E_PARAMNOTFOUND;
            }
        } else if (p.vt == VT_VARIANT) {
            // VariantCopyInd follows a by-reference argument, so the member gets the value rather
            // than the caller's reference.
            hr = VariantCopyInd(&args[i], given);
        } else {
            hr = VariantChangeType(&args[i], given, 0, p.vt);
        }
        if (FAILED(hr)) {
            if (argErr) *argErr = UINT(params->cArgs - 1 - i);
            clearArgs();
            // Any failure other than running out of memory is reported as a type mismatch, with
            // argErr given as an rgvarg index.
            return hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
        }
    }

    VARIANT local;
    VariantInit(&local);
    // A caller that wants no result still gets a place for one, cleared right after the call.
    VARIANT* out = result ? result : &local;
    if (result) VariantInit(result);
    hr = member->invoke(self, args.data(), out);
    clearArgs();
    VariantClear(&local);
    // Without an EXCEPINFO, the member's own HRESULT is returned unchanged.
    if (FAILED(hr) && excep) {
        FillException(excep, hr);
        return DISP_E_EXCEPTION;
    }
    return hr;
}
