#include "httpchanges.h"

#include "lettercase.h"

namespace webconsole {
namespace {

const ChangeRequest kChanges[] = {
    // The calendar pages: a new calendar's properties, an open calendar's properties, its days.
    {u"cmd", u"set_prop", "calendar"},
    {u"cmd", u"update_prop", "calendar"},
    {u"cmd", u"update_dates", "calendar"},
    // The object pages: the submits of the schedule tabs, the instances' pause and resume, a run
    // now, and the categories of a new object.
    {u"cmd", u"set_recurr", "object"},
    {u"cmd", u"set_proc", "object"},
    {u"cmd", u"set_dest", "object"},
    {u"cmd", u"set_notification", "object"},
    {u"cmd", u"set_schedulefor", "object"},
    {u"cmd", u"pause", "object"},
    {u"cmd", u"resume", "object"},
    {u"cmd", u"schedulenow", "object"},
    {u"cmd", u"newcategories", "object"},
    // The object put into categories and taken out of them.
    {u"cmd", u"set_cats", "object"},
    // A submit's "run now": the object is scheduled as it is saved.
    {u"qschedrun", u"", "object"},
};

}  // namespace

std::span<const ChangeRequest> ChangeRequests() { return kChanges; }

bool NamesChange(const console::NameValueList& query) {
    for (const auto& [name, value] : query) {
        for (const ChangeRequest& change : kChanges) {
            if (name != change.key) continue;
            if (change.value.empty() || SameIgnoringCase(value, change.value)) return true;
        }
    }
    return false;
}

}  // namespace webconsole
