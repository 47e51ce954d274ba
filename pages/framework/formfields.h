// What a form drew, field by field, and what its save writes back: a field the user did not change
// is written back exactly as it is stored, whatever it holds (line ends, a NUL, an unpaired
// surrogate, the order and repeats of a list, entries the user cannot see); only what the user
// changed is written.
//
// The save reads the stored values again, as the draw read them (the form's fingerprint,
// formfingerprint.h, vouches that they are still the ones drawn), and compares each posted field
// with what the browser sends back for the value drawn into it. Use:
//   PutText(options, &Get, &Put, DrawnAs::Line, posted);          // one text
//   if (auto list = ChangedList(stored, shown, posted)) Write(*list);  // a list drawn in part
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "atl/atlbase.h"
#include "com/wintypes.h"
#include "morlib/swcharstring.h"

// The control a text was drawn into, for what the browser sends back when nobody touches it.
enum class DrawnAs {
    Line,  // a one-line text box: its line breaks are dropped
    Text,  // a text area, a choice, or a value the page's script posts: every line break comes back
           // as CR LF
};

// Whether `posted` is what the browser sends back for a field drawn holding `drawn` that nobody
// changed. Whatever the control, the page's parser reads a NUL as U+FFFD, and an unpaired
// surrogate (no character at all) reaches the browser as bytes it reads as U+FFFD each, so a run
// of U+FFFD matches any run of them, and of NULs and unpaired surrogates.
bool SentBackUnchanged(DrawnAs how, const MorLib400::SWCharString& drawn, const MorLib400::SWCharString& posted);

// The text a save writes: `stored` when `posted` is it sent back unchanged, otherwise `posted`.
MorLib400::SWCharString StoredUnlessChanged(DrawnAs how, const MorLib400::SWCharString& stored,
                                            const MorLib400::SWCharString& posted);

// ---- values put through a view ------------------------------------------------------------------
// A value is put only when it differs from what the view reads (for a property the object does not
// hold, the view's default), so that a form posted back as it was shown leaves the object as it was.

template <class Itf, class T>
HRESULT PutChanged(Itf* object, HRESULT (Itf::*get)(T*), HRESULT (Itf::*put)(T), std::type_identity_t<T> value) {
    T current{};
    if (SUCCEEDED((object->*get)(&current)) && current == value) return S_OK;
    return (object->*put)(value);
}

// Truth values compare by truth.
template <class Itf>
HRESULT PutChangedFlag(Itf* object, HRESULT (Itf::*get)(VARIANT_BOOL*), HRESULT (Itf::*put)(VARIANT_BOOL),
                       bool value) {
    VARIANT_BOOL current = VARIANT_FALSE;
    if (SUCCEEDED((object->*get)(&current)) && (current != VARIANT_FALSE) == value) return S_OK;
    return (object->*put)(value ? VARIANT_TRUE : VARIANT_FALSE);
}

// A posted text: put only when it is not the stored one sent back unchanged through `how`.
// `changed`, when given, tells whether it was put.
template <class Itf>
HRESULT PutText(Itf* object, HRESULT (Itf::*get)(BSTR*), HRESULT (Itf::*put)(BSTR), DrawnAs how,
                const MorLib400::SWCharString& posted, bool* changed = nullptr) {
    CComBSTR current;
    const bool same = SUCCEEDED((object->*get)(&current)) &&
                      SentBackUnchanged(how, MorLib400::SWCharString(current.m_str ? current.m_str : u"",
                                                                     current.Length()),
                                        posted);
    if (changed) *changed = !same;
    if (same) return S_OK;
    return (object->*put)(CComBSTR(posted.str()));
}

// ---- lists drawn in part ------------------------------------------------------------------------

// How a save changes a stored list of which the form drew the entries `shown` answers true for,
// given the entries posted back. Nothing (std::nullopt) when the posted entries are the drawn
// ones, in any order and each once: the stored list stays exactly as it is. Otherwise the drawn
// entries no longer posted go (`dropped`: their places in the stored list, ascending, repeats
// and all), and the posted entries the list did not hold come after the rest (`added`, in posted
// order, each once); the stored entries the form did not draw stay where they are.
struct ListChange {
    std::vector<size_t> dropped;
    std::vector<LONG> added;
};
std::optional<ListChange> ChangeOfList(const std::vector<LONG>& stored, const std::function<bool(LONG)>& shown,
                                       const std::vector<LONG>& posted);
// The whole list a ListChange makes of the stored one; nothing when the list stays as it is.
std::optional<std::vector<LONG>> ChangedList(const std::vector<LONG>& stored, const std::function<bool(LONG)>& shown,
                                             const std::vector<LONG>& posted);
