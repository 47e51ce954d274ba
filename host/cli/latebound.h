// Calls on an object through IDispatch alone (GetIDsOfNames, Invoke), the way a script makes
// them, and the text calhost prints for what they return.
//
// A call is a member path and its arguments, e.g. `Days.Add 1 1 2008 31 12 2008`: the segments
// before the last are property gets without arguments; the last segment gets the arguments,
// each a decimal integer (VT_I4) or text in double quotes (VT_BSTR, with \" and \\ inside).
#pragma once
#include <string>
#include <vector>

#include "atl/atlbase.h"

struct CallArgument {
    bool isText = false;
    LONG number = 0;
    std::u16string text;
};

struct ParsedCall {
    std::vector<std::u16string> path;
    std::vector<CallArgument> arguments;
};

// False with a message when the line is no call.
bool ParseCall(const std::string& line, ParsedCall& call, std::string& error);

// What a failed call tells: the member's HRESULT and the message of its error information (or
// the host's own words when the member left none).
struct CallError {
    HRESULT hr = S_OK;
    std::string message;
};

// Gets a property or calls a method by name. `flags` is DISPATCH_PROPERTYGET, or
// DISPATCH_METHOD | DISPATCH_PROPERTYGET for the last segment of a call, as scripts do.
HRESULT InvokeByName(IDispatch* object, const std::u16string& name, WORD flags,
                     const std::vector<CComVariant>& arguments, CComVariant& result, CallError& error);

HRESULT RunCall(IDispatch* object, const ParsedCall& call, CComVariant& result, CallError& error);

// The message of the thread's error information, cleared; empty when there is none.
std::string TakeErrorMessage();

// The lines printed for a result: VT_BOOL as true/false, numbers in decimal, text on one line
// (OneLineText), a collection (Count and Item, or _NewEnum) one line per element, a day object as
// its nine numbers, nothing for VT_EMPTY.
HRESULT FormatResult(const VARIANT& value, std::vector<std::string>& lines, CallError& error);

// The one line a call answers: its value as FormatResult prints it, a collection's elements
// joined by " | " ("(none)" when it is empty), "ok" for a call without a value. Texts are
// written with OneLineText.
HRESULT AnswerLine(const VARIANT& value, std::string& line, CallError& error);

// The text as well-formed UTF-8 on one line, whole: a backslash, tab, carriage return and line
// break become \\, \t, \r and \n, any other control character (NUL among them) \xHH; the Unicode
// line breaks and a surrogate half without its pair (which UTF-8 cannot hold) \uHHHH.
std::string OneLineText(const std::u16string& text);

// The nine fields of a day object, in print order.
HRESULT ReadDay(IDispatch* day, LONG (&fields)[9], CallError& error);

// A property get that must give a number.
HRESULT GetNumber(IDispatch* object, const std::u16string& name, LONG& value, CallError& error);
