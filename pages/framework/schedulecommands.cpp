// The schedule pages' command words, and the answer of a kind that does not run.
#include "schedulecommands.h"

#include "BasicPageErrors.h"
#include "pagetext.h"

namespace {

constexpr int kMsgKindDoesNotRun = 49995;

constexpr const char16_t* kScheduleCommands[] = {
    u"recurr",    u"set_recurr",       u"get_proc",    u"set_proc",        u"dest",          u"set_dest",
    u"inboxlist", u"notification",     u"set_notification", u"schedulefor", u"set_schedulefor",
    u"schedfor_list", u"pause",        u"resume",      u"schedulenow",
};

}  // namespace

bool IsScheduleCommand(const MorLib400::SWCharString& word) {
    for (const char16_t* command : kScheduleCommands)
        if (word.str() == command) return true;
    return false;
}

HRESULT WriteKindDoesNotRunPage(IResponseWriter* writer) {
    return WriteErrorMessagePage(writer, Message(kMsgKindDoesNotRun));
}
