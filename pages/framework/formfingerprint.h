// What a form drew, as a fingerprint: a hash of the stored values of the fields the form shows,
// read the same way when the form is drawn and when it is posted, with nothing read before it that
// could change what it reads (nothing stored is a state like any other, and its fingerprint stays
// current while nothing is stored). The form's URL carries it ("fp"), unchanged through every
// redraw from the user's own values and every sub-page on the way to its Save; a submission whose
// fingerprint is not that of what is stored now was drawn before the object changed, so it changes
// nothing and the user is offered the page as it is now. Values the form does not show are not
// added, so a change of them does not make it stale. What the save then writes, field by field, is
// formfields.h's.
// Use: FormFingerprint fp; fp.Add(title).Add(description);
//      url += CarriedFingerprintPart(urlData, u"recurr", fp);  // the page's own word
//      then at the save: if (CheckFingerprint(urlData, fp) == FingerprintCheck::Stale) ...
#pragma once
#include <cstdint>

#include "atl/atlbase.h"

#include "com/wintypes.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"
#include "repository/propbag/propbag.h"

class FormFingerprint {
public:
    FormFingerprint& Add(const MorLib400::SWCharString& text);
    FormFingerprint& Add(const char16_t* text);
    FormFingerprint& Add(int64_t number);
    FormFingerprint& Add(double number);
    // A stored value: its type and its text; an empty variant (a value that could not be read)
    // is a value of its own.
    FormFingerprint& Add(const VARIANT& value);
    // A bag whole: each property's name, value and nested bag, in the bag's order.
    FormFingerprint& AddBag(IPropBag* bag);
    // That a value could not be read (a form drawn from a failed read is never current).
    FormFingerprint& Unreadable();
    // Sixteen lower-case hexadecimal digits.
    MorLib400::SWCharString Text() const;

private:
    void Mix(const void* bytes, size_t size);
    uint64_t m_hash = 14695981039346656037ull;
};

// The URL key that carries a form's fingerprint.
inline constexpr char16_t kFingerprintKey[] = u"fp";
// "&fp=" and the fingerprint, for the URL a form posts to.
MorLib400::SWCharString FingerprintPart(const FormFingerprint& fingerprint);
// The fingerprint a form's page puts into its links and its Save. Drawn again from the user's own
// values (the request is for the page's own command word, `pageCommand`, and carries the
// fingerprint its first draw put into the link that led here), it is that first one; drawn anew
// (from a tab, after a save, or without one in the link), it is `storedNow`'s.
MorLib400::SWCharString CarriedFingerprintPart(IUrlData* urlData, const char16_t* pageCommand,
                                               const FormFingerprint& storedNow);
// "&fp=" and the URL's own fingerprint, for the links of a sub-page that lead back to its form;
// nothing when the URL carries none.
MorLib400::SWCharString PassedFingerprintPart(IUrlData* urlData);

enum class FingerprintCheck {
    Absent,   // the submission carries none (an address made by hand): taken as it comes
    Current,  // drawn from what is stored now
    Stale,    // drawn from something else (or refused as text)
};
FingerprintCheck CheckFingerprint(IUrlData* urlData, const FormFingerprint& stored);

// The "changed meanwhile" page: `message` (a string resource) and a link to `reloadURL` labelled
// `linkText` (a string resource), under the no-cache headers.
HRESULT WriteChangedMeanwhilePage(IRequest* request, IResponseWriter* writer,
                                  const MorLib400::SWCharString& reloadURL, int message, int linkText);

// ---- forms that add what is not stored yet ------------------------------------------------------
// A form that adds (a calendar not made yet, the run days a grid adds) shows nothing stored, so
// no fingerprint of what is stored tells one of its posts from another. Its URL carries a draw of
// its own instead: "fp" with sixteen random hexadecimal digits, another at each draw. Its save is
// taken once: before it changes anything it claims the draw in the console session, under one
// lock, and a second post of the same draw (a double click, Back and post again) finds it claimed
// and changes nothing; while the first is still being saved, the second waits for its end. A save
// that fails or changes nothing gives the draw back, so that the form may be posted again.
// Use: url += NewDrawPart();
//      DrawClaim claim(request, urlData);
//      if (claim.State() == DrawClaim::Taken) ... say so, change nothing
//      ... change, commit ...; claim.Done(madeId, postedFingerprint);

// The page that says a draw was taken before, so that this post changed nothing: `message` and a
// link to `url` labelled `linkText` (string resources), under the no-cache headers.
HRESULT WriteTakenBeforePage(IRequest* request, IResponseWriter* writer, const MorLib400::SWCharString& url,
                             int message, int linkText);

// "&fp=" and a new draw.
MorLib400::SWCharString NewDrawPart();

class DrawClaim {
public:
    enum Outcome {
        Unclaimed,  // the URL carries no draw (an address made by hand) or there is no session: taken as it comes
        Claimed,    // this post holds the draw and may change what it adds
        Taken,      // another post of the same draw was saved (or is still being saved after a long wait)
        Refused,    // the URL's "fp" is no draw: changes nothing
    };
    DrawClaim(IRequest* request, IUrlData* urlData);
    ~DrawClaim();  // a claim that was not Done is given back
    DrawClaim(const DrawClaim&) = delete;
    DrawClaim& operator=(const DrawClaim&) = delete;

    Outcome State() const { return m_outcome; }
    // For Taken: what the post that took the draw made (an object's ID, 0 for none or while it is
    // still being saved) and the fingerprint of what it posted (empty while it is being saved).
    LONG Made() const { return m_made; }
    const MorLib400::SWCharString& Posted() const { return m_posted; }
    // The save went through: the draw stays taken, with what it made and what it posted.
    void Done(LONG made, const MorLib400::SWCharString& posted);

private:
    CComPtr<ISessionData> m_session;
    MorLib400::SWCharString m_key;
    Outcome m_outcome = Unclaimed;
    LONG m_made = 0;
    MorLib400::SWCharString m_posted;
};
