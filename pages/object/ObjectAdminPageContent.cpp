// The object page's small content pages: the read-only properties of the default tab "prop", the
// choice between corporate and personal categories of the tab "category", and the objects of a
// folder or object package that the quick-schedule pages list under the item "objects".
#include "BasicPageErrors.h"
#include "BasicPageRequest.h"
#include "ObjectAdminPageFrame.h"

using MorLib400::SResString;
using MorLib400::SWCharString;
using namespace objectpage;

namespace {

// Serves three small content pages of the object page, each in the same way: a ContentFrame first
// opens the handler, writes the page directory and reads the URL's "id", then the handler fills
// one HTML template and writes it. The properties page shows the current object's title,
// description, kind, ProgID and ID. The category choice page links to the corporate and the
// personal category pages, each carrying the same id. The objects page queries the objects whose
// parent is the given id and lists each with a quick-schedule link.
constexpr int kTplProperties = 13200;
constexpr int kTplCategoryChoice = 13201;
constexpr int kTplObjects = 13202;
constexpr int kTplObjectRow = 13203;
constexpr int kTplNoObjectRow = 13204;

// The frame steps every content page takes: faces, headers, page directory, the URL's "id".
struct ContentFrame {
    CComPtr<IResponseWriter> writer;
    CComPtr<IUrlData> urlData;
    SWCharString directory, id;
    // Tells the handler whether a page, such as an error page, has already been written when Open
    // fails; the handler returns it as its result.
    bool written = false;

    // The steps are joined by &&, so each runs only after the one before it succeeds: the "id" is
    // read only once the page directory is out.
    bool Open(IRequest* request, IErrorSink* errorSink, const char* handler, int line) {
        return OpenHandler(request, errorSink, written, line, handler, writer, urlData) &&
               PageDirectory(request, writer, directory, written) && RequiredUrlValue(urlData, writer, u"id", id, written);
    }
};

}  // namespace

bool CObjectAdminPage::HandleGetObjectProperties(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleGetObjectProperties";
    ContentFrame frame;
    if (!frame.Open(request, errorSink, kHandler, __LINE__)) return frame.written;
    CComBSTR title, description, kind, progId;
    LONG id = 0;
    // A missing object or a failed ID read only asserts; id stays 0 and the page is still written.
    if (!m_pInfoObj || FAILED(m_pInfoObj->get_ID(&id))) PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ID(&lId))");
    // Each property whose read fails stays empty and still fills its slot in the template.
    if (m_pInfoObj) {
        if (FAILED(m_pInfoObj->get_Title(&title))) PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_Title(&bstrTitle))");
        if (FAILED(m_pInfoObj->get_Description(&description)))
            PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_Description(&bstrDescription))");
        if (FAILED(m_pInfoObj->get_Kind(&kind))) PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_Kind(&bstrKind))");
        if (FAILED(m_pInfoObj->get_ProgID(&progId)))
            PageAssert(__LINE__, "SUCCEEDED(m_pInfoObj->get_ProgID(&bstrProgID))");
    }
    SResString page = LoadHTMLTemplate(kTplProperties);
    page << frame.directory << Html(GetDecoratedObjectTitle(m_pInfoObj, BstrText(title))) << Html(BstrText(description))
         << Html(BstrText(kind)) << Html(BstrText(progId)) << Decimal(id);
    return WritePage(frame.writer, errorSink, page, __LINE__, kHandler);
}

bool CObjectAdminPage::HandleGetCategoryChoice(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleGetCategoryChoice";
    ContentFrame frame;
    if (!frame.Open(request, errorSink, kHandler, __LINE__)) return frame.written;
    // frame.id is URL text as posted, so it is escaped again before it goes into both links.
    const SWCharString idParameter = SWCharString(u"id=") + UrlPart(frame.id);
    SResString page = LoadHTMLTemplate(kTplCategoryChoice);
    page << frame.directory
         << BuildCommandURL(request, frame.urlData, ObjectPageCommand::CorporateCategories, idParameter)
         << BuildCommandURL(request, frame.urlData, ObjectPageCommand::PersonalCategories, idParameter);
    return WritePage(frame.writer, errorSink, page, __LINE__, kHandler);
}

bool CObjectAdminPage::HandleGetObjects(IRequest* request, IErrorSink* errorSink) {
    static constexpr char kHandler[] = "HandleGetObjects";
    ContentFrame frame;
    if (!frame.Open(request, errorSink, kHandler, __LINE__)) return frame.written;
    LONG id = 0;
    // A non-decimal "id" ends with the general error page before any query runs; parsing it here
    // also means only Decimal's digits reach the query text.
    if (!ReadDecimal(frame.id, id)) return SUCCEEDED(WriteGeneralErrorPage(frame.writer));
    CComPtr<ISInfoObjects> collection;
    CComPtr<ISInfoStore> infoStore;
    if (!GetSubmitCollection(collection, infoStore)) return SUCCEEDED(WriteGeneralErrorPage(frame.writer));
    CComPtr<ISInfoObjects> children;
    HRESULT hr = infoStore->Query(
        CComBSTR((SWCharString(u"SELECT QO_ID, QO_NAME, QO_PROGID, QO_KIND FROM VY_INFOOBJECTS WHERE QO_PARENTID = ") +
                  Decimal(id) + u" ORDER BY QO_NAME")
                     .c_str()),
        &children);
    LONG count = 0;
    // A query that succeeds but returns no collection becomes E_FAIL, so get_Count never runs on
    // null.
    if (SUCCEEDED(hr) && !children) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = children->get_Count(&count);
    if (FAILED(hr)) return SUCCEEDED(ReportAndWriteCOMError(errorSink, hr, __LINE__,
                                                            MethodText(kHandler).c_str(), frame.writer));
    CComBSTR progId;
    if (m_pInfoObj) m_pInfoObj->get_ProgID(&progId);
    // A failed ProgID read leaves progId empty, so the object then counts as no package.
    const bool package = BstrText(progId).str() == u"KorvaneEnterprise.ObjectPackage";
    SWCharString rows;
    for (LONG i = 1; i <= count; ++i) {
        CComPtr<ISInfoObject> child;
        // A child that cannot be fetched is skipped rather than ending the page; a failed ID read
        // leaves childId at 0.
        if (FAILED(children->get_Item(CComVariant(i), &child)) || !child) continue;
        LONG childId = 0;
        CComBSTR title, kind;
        child->get_ID(&childId);
        child->get_Title(&title);
        child->get_Kind(&kind);
        SWCharString parameters;
        AddParameter(parameters, u"id", Decimal(childId));
        AddParameter(parameters, u"qsched", SWCharString(u"true"));
        // Rows of a package's children also carry the package, e.g.
        // "id=57&qsched=true&objpkgid=12".
        if (package) AddParameter(parameters, u"objpkgid", Decimal(id));
        SResString row = LoadHTMLTemplate(kTplObjectRow);
        row << BuildCommandURL(request, frame.urlData, ObjectPageCommand::QuickScheduleFrameSet, parameters)
            << Html(GetDecoratedObjectTitle(child, BstrText(title))) << Html(BstrText(kind));
        rows += row.ToString();
    }
    // With no children, or with every child skipped, the single no-object row takes the place of
    // the list.
    if (rows.empty()) rows = LoadHTMLTemplate(kTplNoObjectRow).ToString();
    CComBSTR title;
    if (m_pInfoObj) m_pInfoObj->get_Title(&title);
    SResString page = LoadHTMLTemplate(kTplObjects);
    page << frame.directory << Html(GetDecoratedObjectTitle(m_pInfoObj, BstrText(title))) << rows;
    return WritePage(frame.writer, errorSink, page, __LINE__, kHandler);
}
