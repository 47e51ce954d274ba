// The pages of a managed destination's recipients (and of the schedule-for list): its form, one
// page of the list, and the page that adds and removes recipients.
#pragma once
#include "atl/atlbase.h"
#include "console/requestinterfaces.h"
#include "morlib/swcharstring.h"

struct ISInfoStore;
struct ISManagedOptions;

// The recipients form of the managed destination (template 12053) or of the schedule-for list
// (`scheduleForList`, template 12124, whose IDs are `ids`).
HRESULT LoadDestManagedPropertiesHTML(ISInfoStore* infoStore, ISManagedOptions* options,
                                      const MorLib400::SWCharString& pageDirectory,
                                      const MorLib400::SWCharString& pageURL, const MorLib400::SWCharString& listURL,
                                      IClientData* clientData, IErrorSink* errorSink, MorLib400::SWCharString& html,
                                      MorLib400::SWCharString& message, bool scheduleForList,
                                      const MorLib400::SWCharString& ids);
// One page of the recipients (template 12062).
HRESULT LoadDestManagedSendListHTML(ISInfoStore* infoStore, const MorLib400::SWCharString& ids,
                                    const MorLib400::SWCharString& pageDirectory,
                                    const MorLib400::SWCharString& pageURL, const MorLib400::SWCharString& listURL,
                                    IClientData* clientData, IErrorSink* errorSink, MorLib400::SWCharString& html,
                                    MorLib400::SWCharString& message, bool scheduleForList);
// The page that adds and removes recipients (templates 12054 in 12063).
HRESULT LoadDestManagedAddRemoveHTML(ISInfoStore* infoStore, const MorLib400::SWCharString& pageDirectory,
                                     const MorLib400::SWCharString& textA, const MorLib400::SWCharString& textB,
                                     const MorLib400::SWCharString& textC, IClientData* clientData,
                                     IErrorSink* errorSink, bool enabled, MorLib400::SWCharString& html,
                                     MorLib400::SWCharString& message, bool scheduleForList);
