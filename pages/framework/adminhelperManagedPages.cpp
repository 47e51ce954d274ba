// The recipient pages of the managed (inbox) destination and of the list of users and groups an
// object is scheduled for: the recipients form, one page of the chosen recipients, and the page
// that adds and removes recipients.
#include "adminhelperManagedPages.h"

#include "BasicPagePageIndex.h"
#include "BasicPageRequest.h"
#include "adminhelper.h"
#include "adminhelperDestinations.h"
#include "adminhelperPrincipals.h"
#include "adminhelperText.h"
#include "morlib/comerror.h"
#include "morlib/morlib.h"
#include "morlib/sassert.h"
#include "pageassert.h"
#include "pagetext.h"
#include "pagevalues.h"
#include "repository/services/destinationinterfaces.h"
#include "sourceline.h"

using MorLib400::SResString;
using MorLib400::SWCharString;

namespace {


// Resource IDs of the HTML templates the three pages load; each loaded template takes the values
// streamed into it with << in the sequence written at its use below.
constexpr int kTplScheduleForForm = 12124;
constexpr int kTplManagedForm = 12053;
constexpr int kTplRecipientList = 12062;
constexpr int kTplAddRemoveInner = 12054;
constexpr int kTplAddRemovePage = 12063;

constexpr int kMsgRecipientsLabelScheduleFor = 61944;
constexpr int kMsgRecipientsLabelInbox = 61942;
constexpr int kMsgAddRemoveTitleScheduleFor = 61945;
constexpr int kMsgAddRemoveTitleInbox = 61943;
constexpr int kMsgHeadingGroups = 47324;
constexpr int kMsgHeadingUsers = 47323;

// Labels A and B of the add/remove page by mode (0 groups, 1 add users, 2 remove users).
struct AddRemoveLabels {
    int scheduleForA, scheduleForB, inboxA, inboxB;
};
// Indexed by the mode worked out in LoadDestManagedAddRemoveHTML, which is only ever 0, 1 or 2, so
// the index stays within the three rows; each row gives the two schedule-for labels and then the
// two inbox labels.
constexpr AddRemoveLabels kAddRemoveLabels[] = {
    {61882, 61885, 61794, 61800},
    {61883, 61886, 61795, 61801},
    {61884, 61887, 61796, 61802},
};

// Handed to BuildPageNavigation as the targets of the next and previous links; they call script
// functions of the page rather than loading a URL.
constexpr char16_t kNextLink[] = u"javascript:onNext()";
constexpr char16_t kPreviousLink[] = u"javascript:onPrevious()";

// A paging bound stands in a string of the page's script and is posted back from there as it is:
// encoded for the script only, so the name posted back is the name of the row.
SWCharString ScriptString(const SWCharString& text) { return JavaScriptEncodeForScript(text); }

// Loads the resource string with this message ID.
SWCharString String(int id) { return MorLib400::SResManager::LoadStringW(id); }

// A posted form field; false when it was not posted or holds a NUL.
SWCharString PostValueOrEmpty(IClientData* clientData, const char16_t* field) {
    // The result of PostValue is discarded, so a caller sees only the text and cannot tell an
    // absent field from an empty one.
    SWCharString value;
    PostValue(clientData, field, value);
    return value;
}

// a, "," when both are not empty, b.
SWCharString JoinIds(const SWCharString& a, const SWCharString& b) {
    // For example, "5,7" and "" give "5,7", "" and "9" give "9", and "5" and "9" give "5,9".
    SWCharString ids = a;
    if (!a.empty() && !b.empty()) ids += u',';
    ids += b;
    return ids;
}

// Puts the COM error text of hr into message, reports it with the line and method, and returns hr
// unchanged so a caller can write return Fail(...).
HRESULT Fail(HRESULT hr, int line, const char* method, IErrorSink* errorSink, SWCharString& message) {
    message = MorLib400::GetCOMError(hr);
    ReportHelperError(errorSink, line, SWCharString(method), message);
    return hr;
}

}  // namespace

HRESULT LoadDestManagedPropertiesHTML(ISInfoStore* infoStore, ISManagedOptions* options,
                                      const SWCharString& pageDirectory, const SWCharString& pageURL,
                                      const SWCharString& listURL, IClientData* clientData, IErrorSink* errorSink,
                                      SWCharString& html, SWCharString& message, bool scheduleForList,
                                      const SWCharString& ids) {
    constexpr char kMethod[] = "LoadDestManagedPropertiesHTML";
    // Stays 0, the copy choice, when send_as is not posted and no options are given.
    LONG sendOption = 0;
    SWCharString sendAs;
    // A posted send_as wins over the stored option, so a redisplayed form keeps what the user
    // picked; "shortcut" gives 1 and any other text gives 0.
    if (PostValue(clientData, u"send_as", sendAs)) {
        sendOption = sendAs == SWCharString(u"shortcut") ? 1 : 0;
    } else if (options) {
        const HRESULT hr = options->get_SendOption(&sendOption);
        if (FAILED(hr)) return Fail(hr, __LINE__, kMethod, errorSink, message);
    }
    // At most one radio marker gets " CHECKED"; a stored option other than 0 or 1 leaves both
    // unchecked.
    const char16_t* shortcutChecked = sendOption == 1 ? u" CHECKED" : u" ";
    const char16_t* copyChecked = sendOption == 0 ? u" CHECKED" : u" ";

    SWCharString listedIds;
    // The schedule-for list uses the IDs the caller passes; the managed destination takes its IDs
    // from the stored destinations; with neither, the list stays empty.
    if (scheduleForList) {
        listedIds = ids;
    } else if (options) {
        CComPtr<ISIDCollection> destinations;
        HRESULT hr = options->get_Destinations(&destinations);
        if (FAILED(hr)) return Fail(hr, __LINE__, kMethod, errorSink, message);
        MorLib400::QOSet<LONG> set;
        // On failure the builder has already set hr and message, and that hr is returned.
        if (!BuildIDSetFromManagedDests(destinations, set, listedIds, errorSink, hr, message)) return hr;
    }

    SWCharString sendList;
    const HRESULT hr = LoadDestManagedSendListHTML(infoStore, listedIds, pageDirectory, pageURL, listURL, clientData,
                                                   errorSink, sendList, message, scheduleForList);
    if (FAILED(hr)) return hr;

    // The schedule-for template takes only the recipient list; the managed template takes the
    // shortcut marker, then the copy marker, then the list.
    if (scheduleForList) {
        SResString page = LoadHTMLTemplate(kTplScheduleForForm);
        page << sendList;
        html = page.ToString();
    } else {
        SResString page = LoadHTMLTemplate(kTplManagedForm);
        page << shortcutChecked << copyChecked << sendList;
        html = page.ToString();
    }
    return S_OK;
}

HRESULT LoadDestManagedSendListHTML(ISInfoStore* infoStore, const SWCharString& ids, const SWCharString& pageDirectory,
                                    const SWCharString& pageURL, const SWCharString& listURL, IClientData* clientData,
                                    IErrorSink* errorSink, SWCharString& html, SWCharString& message,
                                    bool scheduleForList) {
    SWCharString groupIds, userIds, listedIds;
    // A posted grouplist means the form was posted back, so the posted group and user lists
    // replace ids; userlist is expected along with it, otherwise PageAssert is called and the
    // users count as empty.
    const bool posted = PostValue(clientData, u"grouplist", groupIds);
    if (posted) {
        if (!PostValue(clientData, u"userlist", userIds)) PageAssert(__LINE__, "SUCCEEDED(GetPostValue(userlist))");
        // Groups come first, so for example groups "3" and users "8,9" give "3,8,9".
        listedIds = JoinIds(groupIds, userIds);
    } else {
        listedIds = ids;
    }
    // Filter and paging bounds from the previous post; each is empty on the first display.
    const SWCharString filter = PostValueOrEmpty(clientData, u"filter");
    const SWCharString startWith = PostValueOrEmpty(clientData, u"startWith");
    const SWCharString startKind = PostValueOrEmpty(clientData, u"startKind");
    const SWCharString endWith = PostValueOrEmpty(clientData, u"endWith");
    const SWCharString endKind = PostValueOrEmpty(clientData, u"endKind");

    SWCharString rows, previousName, previousKind, nextName, nextKind;
    HRESULT hr = S_OK;
    // Fills the rows of this page and the name and kind that bound the previous and next pages; on
    // false, hr and message have been set by the builder and are returned.
    if (!BuildUserOptions(infoStore, listedIds, startWith, startKind, endWith, endKind, filter, false, rows,
                          previousName, previousKind, nextName, nextKind, errorSink, hr, message, true))
        return hr;
    // On a first display the joined IDs are split through the store into groups and users, so the
    // hidden fields carry two separate lists into the next post.
    if (!posted) {
        hr = SplitPrincipalIDs(infoStore, listedIds, groupIds, userIds, errorSink, message);
        if (FAILED(hr)) return hr;
    }
    SWCharString navigation;
    // An empty bound tells BuildPageNavigation there is no page in that direction.
    BuildPageNavigation(pageDirectory, previousName.empty(), nextName.empty(), SWCharString(kNextLink),
                        SWCharString(kPreviousLink), navigation);

    SResString page = LoadHTMLTemplate(kTplRecipientList);
    // The lists are HTML-encoded for the page's fields, while the paging bounds are script-encoded
    // because they stand inside script strings.
    page << listURL << Html(groupIds) << Html(userIds) << rows << navigation << ScriptString(previousName)
         << ScriptString(previousKind) << ScriptString(nextName) << ScriptString(nextKind) << pageURL << pageDirectory
         << String(scheduleForList ? kMsgRecipientsLabelScheduleFor : kMsgRecipientsLabelInbox);
    html = page.ToString();
    return S_OK;
}

HRESULT LoadDestManagedAddRemoveHTML(ISInfoStore* infoStore, const SWCharString& pageDirectory,
                                     const SWCharString& textA, const SWCharString& textB, const SWCharString& textC,
                                     IClientData* clientData, IErrorSink* errorSink, bool enabled, SWCharString& html,
                                     SWCharString& message, bool scheduleForList) {
    const SWCharString selection = PostValueOrEmpty(clientData, u"uorgselect");
    // "add_users" gives 1 and "rem_users" gives 2; any other text, including a field that was not
    // posted, gives 0, the groups mode.
    const int mode = selection == SWCharString(u"add_users") ? 1 : selection == SWCharString(u"rem_users") ? 2 : 0;
    const AddRemoveLabels& labels = kAddRemoveLabels[mode];
    const SWCharString heading = String(mode == 0 ? kMsgHeadingGroups : kMsgHeadingUsers);
    const SWCharString labelA = String(scheduleForList ? labels.scheduleForA : labels.inboxA);
    const SWCharString labelB = String(scheduleForList ? labels.scheduleForB : labels.inboxB);

    const SWCharString filter = PostValueOrEmpty(clientData, u"filter");
    const SWCharString startWith = PostValueOrEmpty(clientData, u"startWith");
    const SWCharString endWith = PostValueOrEmpty(clientData, u"endWith");
    const SWCharString groupList = PostValueOrEmpty(clientData, u"grouplist");
    const SWCharString userList = PostValueOrEmpty(clientData, u"userlist");
    MorLib400::QOSet<LONG> groupSet;
    // In the groups mode this set is what BuildUserGroupOptions fills both row lists against.
    BuildIDSetFromString(groupList, groupSet);

    SWCharString availableRows, selectedRows, previousName, nextName;
    HRESULT hr = S_OK;
    // The groups mode leaves previousName and nextName empty, so it gets no paging links; the user
    // modes leave selectedRows empty.
    const bool listed =
        mode == 0 ? BuildUserGroupOptions(infoStore, groupSet, availableRows, selectedRows, errorSink, hr, message)
                  // Adding offers the users not chosen yet; removing, those chosen.
                  : BuildUserOnlyOptions(infoStore, userList, startWith, endWith, filter, mode == 1, availableRows,
                                         previousName, nextName, errorSink, hr, message);
    // On failure the builder has set hr and message.
    if (!listed) return hr;

    SWCharString navigation;
    BuildPageNavigation(pageDirectory, previousName.empty(), nextName.empty(), SWCharString(kNextLink),
                        SWCharString(kPreviousLink), navigation);

    SResString inner = LoadHTMLTemplate(kTplAddRemoveInner);
    // The mode is streamed as a number, and the last value is "d" when the page is disabled and
    // empty otherwise.
    inner << pageDirectory << long(mode) << Html(labelA) << Html(heading) << Html(labelB) << availableRows
          << selectedRows << Html(filter) << ScriptString(previousName) << ScriptString(nextName) << navigation
          << (enabled ? u"" : u"d");

    // send_as and commit_newdest are reduced to fixed words, so only "shortcut" or "copy", and "1"
    // or empty, are echoed into the page; cleanup is echoed HTML-encoded.
    const SWCharString sendAs = PostValueOrEmpty(clientData, u"send_as") == SWCharString(u"shortcut") ? u"shortcut"
                                                                                                        : u"copy";
    const SWCharString cleanup = PostValueOrEmpty(clientData, u"cleanup");
    const SWCharString newDestination =
        PostValueOrEmpty(clientData, u"commit_newdest") == SWCharString(u"1") ? u"1" : u"";

    SResString page = LoadHTMLTemplate(kTplAddRemovePage);
    // The inner page goes in as finished HTML, and textA, textB and textC are streamed as the
    // caller gave them.
    page << pageDirectory << inner.ToString() << Html(groupList) << Html(userList) << sendAs << newDestination
         << Html(cleanup) << textA << textB << textC
         << String(scheduleForList ? kMsgAddRemoveTitleScheduleFor : kMsgAddRemoveTitleInbox);
    html = page.ToString();
    // Returns whatever the list builder left in hr after it succeeded.
    return hr;
}
