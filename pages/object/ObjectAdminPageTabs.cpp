// The object's tab strip: one or two rows of tabs, each drawn by its state as selected, linked or
// disabled, every link leading back to the object's tab frame set; and the row of tabs this page
// kind shows.
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPageFrame.h"
#include "objectrights.h"
#include "pagetext.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

// The link templates serve tabs that carry an href and the plain ones serve the rest; the strip
// template holds both rows.
constexpr int kTplFirstRowLink = 11865;
constexpr int kTplTabStrip = 11866;
constexpr int kTplSecondRowLink = 11979;
constexpr int kTplFirstRowPlain = 12121;
constexpr int kTplSecondRowPlain = 12122;

// The tabs of an object, their labels, and whether they need the object's scheduling information.
struct ObjectTab {
    const char16_t* id;
    int label;
    bool scheduling;
};
// Tabs appear in the row in this order, and a scheduling tab is drawn disabled when the object has
// no scheduling information, unless it is the current tab.
constexpr ObjectTab kObjectTabs[] = {
    {u"prop", 62600, false},         {u"recurr", 62601, true},   {u"dest", 62602, true},
    {u"notification", 62603, true},  {u"get_proc", 62604, true}, {u"schedulefor", 62605, true},
    {u"inst", 62606, true},          {u"corpcat", 62607, false}, {u"perscat", 62608, false},
};

}  // namespace

bool CObjectAdminPage::HandleGetTabsCore(IRequest* request, IErrorSink* errorSink, const TabRow& firstRow,
                                         const TabRow& secondRow, bool stripFlag) {
    static constexpr char kHandler[] = "HandleGetTabsCore";
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    bool written = false;
    // When OpenHandler fails, written tells whether it already wrote a page, and that becomes the
    // handler's answer.
    if (!OpenHandler(request, errorSink, written, __LINE__, kHandler, writer, urlData)) return written;
    SWCharString directory;
    if (!PageDirectory(request, writer, directory, written)) return written;
    SWCharString id;
    if (!UrlValue(urlData, u"id", id)) {
        PageAssert(__LINE__, "SUCCEEDED(url_data->GetValue(CComBSTR(\"id\"), &bstrId))");
        return SUCCEEDED(WriteMissingParameterPage(writer, SWCharString(u"id")));
    }
    // Renders one row: each element gets the page directory, its label, a state marker ("s"
    // selected, "d" disabled, empty for a link) and the href or an empty text.
    auto rowText = [&](const TabRow& row, bool second) {
        SWCharString text;
        for (unsigned i = 0; i < row.elements.GetSize(); ++i) {
            const TabElement element = row.elements.GetAt(int(i));
            SWCharString parameters;
            // Each link carries the page's id and the element's tab, so following it reopens the
            // tab frame set on that tab.
            AddParameter(parameters, u"id", UrlPart(id));
            AddParameter(parameters, u"tab", UrlPart(element.tabId));
            SResString link(SWCharString(u"href=\"%1\""), u'%');
            link << BuildCommandURL(request, urlData, ObjectPageCommand::TabFrameSet, parameters);
            // A SelectedLink stays a link only in the first row: there it gets the link template
            // with "s" and the href, while in the second row it gets the plain template with "s"
            // and no href.
            const bool linked = element.status == TabStatusLink || (!second && element.status == TabStatusSelectedLink);
            SResString item = LoadHTMLTemplate(linked ? (second ? kTplSecondRowLink : kTplFirstRowLink)
                                                      : (second ? kTplSecondRowPlain : kTplFirstRowPlain));
            item << directory << element.label;
            switch (element.status) {
                case TabStatusSelected: item << u"s" << u""; break;
                case TabStatusLink: item << u"" << link.ToString(); break;
                case TabStatusDisabled: item << u"d" << u""; break;
                case TabStatusSelectedLink: item << u"s" << (second ? SWCharString() : link.ToString()); break;
                // An unknown status is only asserted, and the template then receives no marker and
                // no href.
                default: PageAssert(__LINE__, "FALSE", "unknown TabStatus"); break;
            }
            text += item.ToString();
        }
        return text;
    };
    const SWCharString first = rowText(firstRow, false);
    // The second row may be an empty TabRow, as HandleGetTabs passes one, which gives empty text.
    const SWCharString second = rowText(secondRow, true);
    const bool mayEdit = MayEdit(m_pInfoObj);
    SResString page = LoadHTMLTemplate(kTplTabStrip);
    // Both flags reach the template as the text "true" or "false".
    page << directory << first << firstRow.further << (stripFlag ? u"true" : u"false") << second
         << (mayEdit ? u"true" : u"false");
    return WritePage(writer, errorSink, page, __LINE__, kHandler);
}

bool CObjectAdminPage::HandleGetTabs(IRequest* request, IErrorSink* errorSink, const TabRow& row, bool stripFlag) {
    const TabRow empty;
    return HandleGetTabsCore(request, errorSink, row, empty, stripFlag);
}

void CObjectAdminPage::BuildObjectTabRow(const SWCharString& currentTab, TabRow& row) {
    CComPtr<ISSchedulingInfo> scheduling;
    // The object counts as schedulable only when get_SchedulingInfo returns exactly S_OK with a
    // non-null pointer, so S_FALSE disables the scheduling tabs.
    const bool schedulable = m_pInfoObj && m_pInfoObj->get_SchedulingInfo(&scheduling) == S_OK && scheduling;
    for (const ObjectTab& tab : kObjectTabs) {
        TabElement element;
        element.label = Html(Message(tab.label));
        element.tabId = SWCharString(tab.id);
        // The current tab wins over disabling: for example, "dest" on an object without scheduling
        // information is drawn selected while recurr and the other scheduling tabs are disabled.
        if (currentTab.str() == tab.id) element.status = TabStatusSelected;
        else if (tab.scheduling && !schedulable) element.status = TabStatusDisabled;
        else element.status = TabStatusLink;
        row.elements.Add(element);
    }
    // The strip names the object it belongs to.
    CComBSTR title;
    // A failed title look-up is only asserted, and the strip goes on with an empty title; with no
    // object, get_Title is not called.
    if (m_pInfoObj && FAILED(m_pInfoObj->get_Title(&title)))
        PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_Title(&title))");
    row.further = Html(GetDecoratedObjectTitle(m_pInfoObj, BstrText(title.m_str)));
}

bool CObjectAdminPage::HandleGetObjectTabs(IRequest* request, IErrorSink* errorSink, const SWCharString& tabId) {
    TabRow row;
    BuildObjectTabRow(tabId, row);
    // The object tab strip always passes false for the strip flag and has only one row.
    return HandleGetTabs(request, errorSink, row, false);
}
