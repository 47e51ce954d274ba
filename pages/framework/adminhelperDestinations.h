// A destination's file, addresses and ID lists as the destination pages show and post them, and
// the posted recipients of a managed destination.
#pragma once
#include <functional>

#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"
#include "qoset.h"

struct ISDestinationFiles;
struct ISAddresses;
struct ISAttachments;
struct ISIDCollection;
struct ISInfoStore;

// The first file entry split after its last separator ("/" or, when it has none, "\"): the
// directory with that separator, and the file name. False, both empty, when there is no entry.
bool GetDestinationFile(ISDestinationFiles* files, MorLib400::SWCharString& directory,
                        MorLib400::SWCharString& fileName);
// Makes the first entry (the one the page draws) the one path: the directory with "/" separators
// and a final "/" ("./" when empty), then the file name. The entries after it stay as they are.
void SetDestinationFile(ISDestinationFiles* files, const MorLib400::SWCharString& directory,
                        const MorLib400::SWCharString& fileName);
// Gives the first attachment (the one the page draws) the file name, its MIME type kept; the
// attachments after it stay as they are. Without one, adds one of the output's own type.
void SetFirstAttachmentName(ISAttachments* attachments, const MorLib400::SWCharString& fileName);
// Appends the addresses to the text, "; " between them; false when there are none.
bool GetAddressesText(ISAddresses* addresses, MorLib400::SWCharString& text);
// Replaces the addresses with the trimmed, non-empty ";"-separated parts of the text.
bool SetAddressesFromText(ISAddresses* addresses, const MorLib400::SWCharString& text);
// Inserts each ","-separated decimal ID (until the first empty piece); others are skipped.
void BuildIDSetFromString(const MorLib400::SWCharString& ids, MorLib400::QOSet<LONG>& set);
// The IDs of a managed destination's list into the set and, joined with ",", into `ids`.
bool BuildIDSetFromManagedDests(ISIDCollection* list, MorLib400::QOSet<LONG>& set, MorLib400::SWCharString& ids,
                                IErrorSink* errorSink, HRESULT& hr, MorLib400::SWCharString& message);
// The posted "grouplist" and "userlist" IDs (read as ReadPostedIds reads them: the reader that
// checks them) into the list as a list drawn in part changes (formfields.h): the form drew the
// stored recipients `shown` answers true for; a recipient it could not show stays, and a list
// posted back as drawn stays as stored. False after an error page, whose result is in `hr`.
bool UpdateSendToList(ISIDCollection* list, const std::function<bool(LONG)>& shown, IClientData* clientData,
                      IResponseWriter* writer, IErrorSink* errorSink, HRESULT& hr);
// The posted send option and recipients into the managed destination's options (`options` may
// be any interface of them): the send option when it is not the one stored, the recipients by
// UpdateSendToList, the form having drawn those the InfoStore's user sees. The destination
// option, which the form does not show, stays as it is.
bool SetManagedOptions(ISInfoStore* infoStore, IUnknown* options, IClientData* clientData, IResponseWriter* writer,
                       IErrorSink* errorSink, HRESULT& hr);
