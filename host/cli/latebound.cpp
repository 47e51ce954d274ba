/*
 * Turns a line of text into a late-bound call, and the call's result into printed text. ParseCall
 * splits the line into a member path and VT_I4 or VT_BSTR arguments. RunCall walks the path with
 * property gets and invokes the last member through InvokeByName, which also turns a failure into
 * a CallError message. Format, reached through FormatResult and AnswerLine, prints scalars
 * directly and recurses into collections from depth 0, stopping at kMaxNesting. It prints each day
 * object as its nine numbers. Fail records an HRESULT and message in the caller's CallError and
 * returns the HRESULT, so each step can return it at once.
 */
#include "latebound.h"

#include <cctype>
#include <charconv>
#include <climits>

#include "com/enumvariant.h"
#include "com/hresultname.h"
#include "morlib/swcharstring.h"

namespace {

std::string Utf8(const std::u16string& text) { return MorLib400::Utf16ToUtf8(text); }

// The index order is the print order of a day line and of ReadDay's fields. For example, "1 1 2008
// 31 12 2008 0 0 5" has DayOfWeek, WeekNumber and GroupID last.
const char16_t* const kDayFields[9] = {u"StartDay", u"StartMonth", u"StartYear", u"EndDay",   u"EndMonth",
                                       u"EndYear",  u"DayOfWeek",  u"WeekNumber", u"GroupID"};

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }


bool HasMember(IDispatch* object, const char16_t* name) {
    DISPID id = DISPID_UNKNOWN;
    // GetIDsOfNames takes non-const name pointers; the name is only read.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    return SUCCEEDED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
}

// Stores the code and the message and returns the code, so callers can write return Fail(...).
HRESULT Fail(CallError& error, HRESULT hr, std::string message) {
    error.hr = hr;
    error.message = std::move(message);
    return hr;
}

// Depth is 0 for the top value and grows by one per element level. A collection met at depth 4
// fails the whole format.
const int kMaxNesting = 4;  // collections of collections are printed this deep at most

HRESULT Format(const VARIANT& value, std::vector<std::string>& lines, CallError& error, int depth);

// Whether the object is a collection: one with Count and Item, or with an enumerator.
bool IsCollection(IDispatch* object) {
    // An object with both Count and Item is taken without calling anything. Otherwise _NewEnum is
    // invoked and must give a non-null object.
    if (HasMember(object, u"Count") && HasMember(object, u"Item")) return true;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    CComVariant enumerator;
    EXCEPINFO excep{};
    const HRESULT hr = object->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                                      &enumerator, &excep, nullptr);
    // Invoke may fill these strings even when it fails. SysFreeString ignores a null, so all three
    // are freed every time.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    return SUCCEEDED(hr) && (enumerator.vt == VT_UNKNOWN || enumerator.vt == VT_DISPATCH) && enumerator.punkVal;
}

HRESULT FormatObject(IDispatch* object, std::vector<std::string>& lines, CallError& error, int depth) {
    if (HasMember(object, u"Count")) {
        // The depth check comes before Item is looked for, so a too-deep object with Count fails
        // even if it would have gone on to its enumerator.
        if (depth >= kMaxNesting) return Fail(error, E_FAIL, "collections are nested too deeply to print");
        LONG count = 0;
        if (HasMember(object, u"Item")) {
            HRESULT hr = GetNumber(object, u"Count", count, error);
            if (FAILED(hr)) return hr;
            // Items are indexed from 1 to Count; a Count of 0 or below adds no line.
            for (LONG i = 1; i <= count; ++i) {
                CComVariant element;
                hr = InvokeByName(object, u"Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {CComVariant(i)},
                                  element, error);
                // Format runs only when Item succeeded. The first failure of either ends the walk
                // with its HRESULT, and the lines already added stay.
                if (FAILED(hr) || FAILED(hr = Format(element, lines, error, depth + 1))) return hr;
            }
            return S_OK;
        }
    }
    // A collection without Item is walked through its enumerator.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    CComVariant enumerator;
    EXCEPINFO excep{};
    HRESULT hr = object->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                                &enumerator, &excep, nullptr);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    // This is reached by an object with Count but no Item and by one with no Count at all. A
    // failing _NewEnum only means the object is not walked as a collection.
    if (SUCCEEDED(hr) && (enumerator.vt == VT_UNKNOWN || enumerator.vt == VT_DISPATCH) && enumerator.punkVal) {
        if (depth >= kMaxNesting) return Fail(error, E_FAIL, "collections are nested too deeply to print");
        CComQIPtr<IEnumVARIANT> items(enumerator.punkVal);
        if (!items) return Fail(error, E_NOINTERFACE, "the collection's enumerator is no IEnumVARIANT");
        for (;;) {
            CComVariant element;
            ULONG fetched = 0;
            // Elements are fetched one at a time. A non-failing result with nothing fetched, such
            // as S_FALSE, ends the collection normally.
            hr = items->Next(1, &element, &fetched);
            if (FAILED(hr)) return Fail(error, hr, "the collection's enumerator failed");
            if (fetched == 0) return S_OK;
            if (FAILED(hr = Format(element, lines, error, depth + 1))) return hr;
        }
    }
    bool isDay = true;
    // A day object must answer all nine names of kDayFields; missing any one makes it print as
    // "(object)".
    for (const char16_t* field : kDayFields) isDay = isDay && HasMember(object, field);
    if (isDay) {
        LONG fields[9];
        hr = ReadDay(object, fields, error);
        if (FAILED(hr)) return hr;
        std::string line;
        for (LONG f : fields) {
            if (!line.empty()) line += ' ';
            line += std::to_string(f);
        }
        lines.push_back(line);
        return S_OK;
    }
    lines.push_back("(object)");
    return S_OK;
}

HRESULT Format(const VARIANT& value, std::vector<std::string>& lines, CallError& error, int depth) {
    char buf[64];
    switch (value.vt) {
    // VT_EMPTY adds no line; AnswerLine is what turns a call without a value into "ok".
    case VT_EMPTY: return S_OK;
    case VT_NULL: lines.push_back("null"); return S_OK;
    // Any nonzero VARIANT_BOOL prints true.
    case VT_BOOL: lines.push_back(value.boolVal ? "true" : "false"); return S_OK;
    case VT_BSTR:
        // A null BSTR prints as an empty line. Text goes through OneLineText so one value never
        // spans lines.
        lines.push_back(value.bstrVal ? OneLineText(std::u16string(value.bstrVal, SysStringLen(value.bstrVal))) : "");
        return S_OK;
    case VT_R4: case VT_R8: case VT_DATE: {
        // VT_DATE prints as its raw double, the OLE day number with its fraction. to_chars writes
        // the shortest text that reads back as the same double, which fits in buf.
        const double d = value.vt == VT_R4 ? double(value.fltVal) : value.dblVal;
        auto r = std::to_chars(buf, buf + sizeof buf, d);
        lines.emplace_back(buf, r.ptr);
        return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        if (!value.punkVal) {
            lines.push_back("null");
            return S_OK;
        }
        // An IUnknown that does not answer IDispatch cannot be asked for members, so it prints
        // "(object)".
        CComQIPtr<IDispatch> object(value.punkVal);
        if (!object) {
            lines.push_back("(object)");
            return S_OK;
        }
        return FormatObject(object, lines, error, depth);
    }
    default: break;
    }
    // Integers of every width, and whatever else converts to a number or a text.
    CComVariant converted;
    if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_I8))) {
        // VT_UI8 is printed from its own unsigned field rather than from the signed converted
        // copy.
        lines.push_back(value.vt == VT_UI8 ? std::to_string(value.ullVal) : std::to_string(converted.llVal));
        return S_OK;
    }
    // The second chance is for whatever converts to text; that text also goes through OneLineText.
    if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_BSTR)) && converted.bstrVal) {
        lines.push_back(OneLineText(std::u16string(converted.bstrVal, SysStringLen(converted.bstrVal))));
        return S_OK;
    }
    // The vt is printed in decimal, so VT_ARRAY|VT_VARIANT would read "(value of type 8204)".
    lines.push_back("(value of type " + std::to_string(value.vt) + ")");
    return S_OK;
}

}  // namespace

bool ParseCall(const std::string& line, ParsedCall& call, std::string& error) {
    // The result is reset first, so a false return leaves nothing of an earlier call behind.
    call = ParsedCall{};
    // A text reaches the object as a BSTR, which a NUL would cut short: "15\0x" would arrive as
    // "15" and run as another call than the one written.
    if (line.find('\0') != std::string::npos) {
        error = "the call holds a NUL character";
        return false;
    }
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    };
    skipSpace();
    // The member path.
    for (;;) {
        // A name begins with a letter or underscore and goes on with letters, digits and
        // underscores. "Days.Add" gives the path Days, Add, while "Days." and ".Add" are refused.
        if (i >= line.size() || !IsNameStart(line[i])) {
            error = call.path.empty() ? "a call begins with a member name" : "a member name is missing after '.'";
            return false;
        }
        const size_t start = i;
        while (i < line.size() && IsNameChar(line[i])) ++i;
        call.path.push_back(MorLib400::Utf8ToUtf16(line.substr(start, i - start)));
        if (i < line.size() && line[i] == '.') {
            ++i;
            continue;
        }
        break;
    }
    // The path must end at a space or at the end of the line, so "Add(1)" is refused at '('.
    if (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
        error = "unexpected '" + std::string(1, line[i]) + "' in the member name";
        return false;
    }
    // The arguments.
    for (;;) {
        skipSpace();
        if (i >= line.size()) return true;
        // This is the argument's 1-based position, used only in messages.
        const size_t number = call.arguments.size() + 1;
        CallArgument argument;
        const size_t start = i;
        if (line[i] == '"') {
            std::string text;
            bool closed = false;
            for (++i; i < line.size(); ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    text += line[++i];
                } else if (line[i] == '"') {
                    closed = true;
                    ++i;
                    break;
                } else {
                    text += line[i];
                }
            }
            if (!closed) {
                error = "argument " + std::to_string(number) + " has no closing '\"'";
                return false;
            }
            // A closing quote must be followed by a space or the end: "a"b is refused rather than
            // read as two arguments.
            if (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
                error = "argument " + std::to_string(number) + " goes on after its closing '\"'";
                return false;
            }
            argument.isText = true;
            argument.text = MorLib400::Utf8ToUtf16(text);
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            const std::string token = line.substr(start, i - start);
            // token is never empty here, since i stood on a non-space character. A leading '+' is
            // skipped before parsing.
            const char* first = token.data() + (token[0] == '+' ? 1 : 0);
            const char* last = token.data() + token.size();
            long long value = 0;
            auto parsed = std::from_chars(first, last, value);
            // The first character must be a digit, or a '-' with more after it, so "-" and "+"
            // alone are refused. "0x10" and "12abc" fail because parsing stops before the end.
            const bool digitsOnly = first < last && (std::isdigit(static_cast<unsigned char>(*first)) ||
                                                     (*first == '-' && first + 1 < last));
            if (!digitsOnly || parsed.ec == std::errc::invalid_argument || parsed.ptr != last) {
                error = "argument " + std::to_string(number) + " ('" + token +
                        "') is neither a decimal number nor text in double quotes";
                return false;
            }
            // A long long overflow still leaves ptr at the end of the token, so it lands here.
            // 2147483648 is refused, while -2147483648 is taken.
            if (parsed.ec == std::errc::result_out_of_range || value < INT32_MIN || value > INT32_MAX) {
                error = "argument " + std::to_string(number) + " (" + token + ") is out of the range of a long";
                return false;
            }
            argument.number = LONG(value);
        }
        call.arguments.push_back(std::move(argument));
    }
}

HRESULT InvokeByName(IDispatch* object, const std::u16string& name, WORD flags,
                     const std::vector<CComVariant>& arguments, CComVariant& result, CallError& error) {
    // Clearing first means the caller's variant never carries an earlier value into this call.
    result.Clear();
    if (!object) return Fail(error, E_POINTER, "there is no object to call " + Utf8(name) + " on");
    DISPID id = DISPID_UNKNOWN;
    // This is a copy because GetIDsOfNames takes a non-const name.
    std::u16string text = name;
    LPOLESTR names[] = {text.data()};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return Fail(error, hr, "the object has no member named " + Utf8(name));

    // Arguments go last first.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    // reversed holds bitwise copies of the CComVariants. Their BSTRs stay owned by arguments,
    // which outlives the call, so reversed is never cleared. Invoke wants the last argument at
    // index 0: for Add 1 1 2008, rgvarg[0] is 2008.
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
    EXCEPINFO excep{};
    UINT argErr = 0;
    // Stale error information is cleared, so any message TakeErrorMessage finds afterwards comes
    // from this Invoke.
    SetErrorInfo(0, nullptr);
    hr = object->Invoke(id, IID_NULL, 0, flags, &params, &result, &excep, &argErr);
    std::string description;
    if (hr == DISP_E_EXCEPTION) {
        if (excep.bstrDescription) description = Utf8(std::u16string(excep.bstrDescription,
                                                                      SysStringLen(excep.bstrDescription)));
        // An exception whose scode is not a failure still fails, as E_FAIL. The thread's error
        // information is cleared because the description was already taken from EXCEPINFO.
        hr = FAILED(excep.scode) ? excep.scode : E_FAIL;
        SetErrorInfo(0, nullptr);
    }
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    if (SUCCEEDED(hr)) return hr;
    // The member's own error information comes before the host's words below.
    if (description.empty()) description = TakeErrorMessage();
    if (description.empty()) {
        switch (hr) {
        case DISP_E_BADPARAMCOUNT: description = Utf8(name) + " takes fewer arguments"; break;
        case DISP_E_PARAMNOTOPTIONAL: description = Utf8(name) + " needs more arguments"; break;
        case DISP_E_TYPEMISMATCH:
            // argErr counts from the end of rgvarg, so with three arguments an argErr of 0 names
            // argument 3.
            description = "argument " + std::to_string(arguments.size() - argErr) + " of " + Utf8(name) +
                          " has the wrong type";
            break;
        case DISP_E_MEMBERNOTFOUND: description = Utf8(name) + " cannot be called that way"; break;
        default:
            // A collection's Item or Delete past its end: the plug-in's not-found code.
            if (HResultName(hr) == "SDK_E_NOT_FOUND" && (name == u"Item" || name == u"Delete") &&
                arguments.size() == 1 && arguments[0].vt == VT_I4) {
                description = "there is no element at index " + std::to_string(arguments[0].lVal) +
                              " (Count tells how many there are)";
                break;
            }
            description = Utf8(name) + " failed";
            break;
        }
    }
    return Fail(error, hr, description);
}

HRESULT RunCall(IDispatch* object, const ParsedCall& call, CComVariant& result, CallError& error) {
    // CComPtr holds each object of the path while the next member is read from it. call.path must
    // hold at least one name, which a successful ParseCall always gives.
    CComPtr<IDispatch> current(object);
    for (size_t i = 0; i + 1 < call.path.size(); ++i) {
        CComVariant step;
        HRESULT hr = InvokeByName(current, call.path[i], DISPATCH_PROPERTYGET, {}, step, error);
        if (FAILED(hr)) return hr;
        // A step that gives a number, text or null object ends the walk with DISP_E_TYPEMISMATCH.
        CComQIPtr<IDispatch> next((step.vt == VT_DISPATCH || step.vt == VT_UNKNOWN) ? step.punkVal : nullptr);
        if (!next) return Fail(error, DISP_E_TYPEMISMATCH, Utf8(call.path[i]) + " is no object");
        current = next;
    }
    std::vector<CComVariant> arguments;
    for (const CallArgument& a : call.arguments)
        arguments.push_back(a.isText ? CComVariant(a.text.c_str()) : CComVariant(a.number));
    // The last member is invoked as either a method or a property get, so both "Days.Count" and
    // "Days.Item 1" are answered.
    return InvokeByName(current, call.path.back(), DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments, result, error);
}

HRESULT FormatResult(const VARIANT& value, std::vector<std::string>& lines, CallError& error) {
    return Format(value, lines, error, 0);
}

HRESULT AnswerLine(const VARIANT& value, std::string& line, CallError& error) {
    line.clear();
    if (value.vt == VT_EMPTY) {
        line = "ok";
        return S_OK;
    }
    std::vector<std::string> lines;
    HRESULT hr = Format(value, lines, error, 0);
    if (FAILED(hr)) return hr;
    CComQIPtr<IDispatch> object((value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) ? value.punkVal : nullptr);
    // A collection that yields no lines answers "(none)". A value that yields no lines and is not
    // a collection answers an empty line.
    if (object && IsCollection(object) && lines.empty()) {
        line = "(none)";
        return S_OK;
    }
    // Elements are joined by " | ", so two day objects give "1 1 2008 ... | 2 1 2008 ...".
    for (const std::string& element : lines) line += (line.empty() ? "" : " | ") + element;
    return S_OK;
}

std::string OneLineText(const std::u16string& text) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string escaped;
    const auto unicode = [&](char16_t c) {
        escaped += u"\\u";
        for (int shift = 12; shift >= 0; shift -= 4) escaped += kHex[(c >> shift) & 0xF];
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        switch (c) {
        case u'\\': escaped += u"\\\\"; break;
        case u'\t': escaped += u"\\t"; break;
        case u'\r': escaped += u"\\r"; break;
        case u'\n': escaped += u"\\n"; break;
        case u'\u2028':
        case u'\u2029': unicode(c); break;
        default:
            // A high surrogate followed by a low one is a valid pair and is copied as it is. Utf8
            // then writes the pair as one character.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                escaped += c;
                escaped += text[++i];
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                unicode(c);
            } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                escaped += u"\\x";
                escaped += kHex[c >> 4];
                escaped += kHex[c & 0xF];
            } else {
                escaped += c;
            }
        }
    }
    return Utf8(escaped);
}

HRESULT GetNumber(IDispatch* object, const std::u16string& name, LONG& value, CallError& error) {
    CComVariant result, number;
    HRESULT hr = InvokeByName(object, name, DISPATCH_PROPERTYGET, {}, result, error);
    if (FAILED(hr)) return hr;
    // Any result that converts to VT_I4 is taken, so the text "12" gives 12. One that does not
    // convert is reported by the member's name.
    hr = VariantChangeType(&number, &result, 0, VT_I4);
    if (FAILED(hr)) return Fail(error, hr, Utf8(name) + " is no number");
    value = number.lVal;
    return S_OK;
}

HRESULT ReadDay(IDispatch* day, LONG (&fields)[9], CallError& error) {
    for (int i = 0; i < 9; ++i) {
        // The first failing field ends the read; the fields after it keep whatever they held
        // before.
        HRESULT hr = GetNumber(day, kDayFields[i], fields[i], error);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// The message of the thread's error information, cleared; empty when there is none.
std::string TakeErrorMessage() {
    IErrorInfo* info = nullptr;
    // S_FALSE means there is no information, so only S_OK with an object yields text.
    if (GetErrorInfo(0, &info) != S_OK || !info) return {};
    CComBSTR text;
    // If GetDescription fails, text stays empty and the message is empty.
    info->GetDescription(&text);
    info->Release();
    return MorLib400::Utf16ToUtf8(text.str());
}
