// What the destination, notification, server-group and schedule-for pages of the object admin
// page share besides the page toolkit (request faces and values, page text, assertions and the
// one write): the page's opening, the reports and pages of a failed step, the page parameters of
// their links and the edit right. The toolkit's HRESULTs are taken as these pages' "written" at
// the call (Written).
#pragma once
#include <vector>

#include "ObjectAdminPage.h"
#include "morlib/swcharstring.h"
#include "pageassert.h"
#include "pageframe.h"
#include "pagetext.h"
#include "pagevalues.h"
#include "repository/services/destinationinterfaces.h"
#include "repository/services/schedulinginterfaces.h"
#include "sourceline.h"

namespace destpages {

using MorLib400::SWCharString;

inline constexpr int kMsgInterfaceUnavailable = 42254;
inline constexpr int kMsgMissingFormField = 47309;

// A page's opening after its faces: the no-cache headers (else the general error page), the page
// directory and the URL's "id" (else the missing-parameter page naming what is missing). False,
// with `written` whether that page was written, when the page stops there.
bool OpenPage(IRequest* request, IErrorSink* errorSink, IResponseWriter* writer, IUrlData* urlData,
              SWCharString& directory, SWCharString& id, bool& written);

// Appends "&" + name + "=" + value (the value as it is: callers encode request values).
void AddPair(SWCharString& parameters, const char16_t* name, const SWCharString& value);
// The quick-schedule wizard's flags as the URL has them: "qsched" (appended to `parameters` when
// `carryQuickSchedule`), and within the wizard "reschedmod", appended as "true"; whether each is set.
void AddWizardFlags(IUrlData* urlData, SWCharString& parameters, bool& quickSchedule, bool& rescheduling,
                    bool carryQuickSchedule = true);

// A form field that was not posted: reported (47309 filled with its name) and answered with the
// missing-field page; true when that page was written.
bool MissingFormField(IResponseWriter* writer, IErrorSink* errorSink, const SWCharString& name, SourceLine line,
                      const char* method);
// The reporter's text of hr, reported, then shown on the error-message page; true when written.
bool ShowFailure(IResponseWriter* writer, IErrorSink* errorSink, HRESULT hr, SourceLine line, const char* method);
// Reports 42254 under `method`; always false.
bool ReportUnavailable(IErrorSink* errorSink, SourceLine line, const char* method);
// Whether an HRESULT-returning page writer wrote its page.
inline bool Written(HRESULT hr) { return SUCCEEDED(hr); }

// A posted "filenametype" is one of the file-name form's two choices: "specified" (the posted
// "specname") or "default" (the server names the file).
inline bool IsFileNameType(const SWCharString& posted) {
    return posted == SWCharString(u"specified") || posted == SWCharString(u"default");
}

// What the destination page draws of a stored destination of one of the console's kinds, read from
// the kind's options as they hold the destination (ReadDrawnDestination): the page's fields, and
// what a save compares them with.
struct DrawnDestination {
    bool serverDefault = true;  // cleared by any stored option read
    SWCharString user, password, server, account, directory, fileName;  // password: the mask or empty
    LONG port = 21;
    SWCharString sender, to, cc, subject, message, attachmentName;
    bool attachments = true;
    LONG sendOption = 0;         // an inbox destination's
    std::vector<LONG> sendList;  // an inbox destination's recipients, as stored
};
// The settings of a destination of the kind `word` ("disk", "ftp", "smtp" or "courier") from its
// options (the kind's options interface), as the page shows them.
void ReadDrawnDestination(const SWCharString& word, IUnknown* options, DrawnDestination& drawn);
// What the page draws of the stored destination of the kind `kind` (its name is the kind's): read
// through a plug-in of the kind's own, so that nothing of the destination is touched. False with
// the failure's message when it cannot be read.
bool ReadStoredDestination(CObjectAdminPage& page, IErrorSink* errorSink, ISInfoObject* object,
                           ISDestination* destination, const CObjectAdminPage::DestinationKind& kind,
                           DrawnDestination& drawn, SWCharString& message);
// The "filenametype" the file-name form draws for a file name.
inline const char16_t* FileNameType(const SWCharString& fileName) { return fileName.empty() ? u"default" : u"specified"; }

// The list's IDs in decimal joined by "," without blanks (12,14,20); empty for an empty list.
SWCharString MultiPassIdText(ISIDList* list);

// The object's collection and its InfoStore; a missing one is asserted and gives false.
bool ObjectCollection(ISInfoObject* object, CComPtr<ISInfoObjects>& collection, CComPtr<ISInfoStore>& infoStore);

}  // namespace destpages
