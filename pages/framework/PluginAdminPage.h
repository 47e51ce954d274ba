// The base of the page class of a plug-in object kind: it holds the plug-in InfoObject the page
// works on and offers the URLs, the redirect page, the session and administrator lookups, the tab
// writer and the default request handler that such pages share.
#pragma once
#include "BasicPage.h"
#include "morlib/registry.h"
#include "repository/objects/infoobject.h"

// The state of one tab of a page's tab rows.
enum TabStatus {
    TabStatusSelected = 0,
    TabStatusLink = 1,
    TabStatusDisabled = 2,
    TabStatusSelectedLink = 3,
};

namespace MorLib400 {
// The company key, then "Enterprise", then the subkey when it is not empty.
class EnterpriseRegistry : public CompanyRegistry {
public:
    EnterpriseRegistry(bool flag, const SWCharString& subkey);
    ~EnterpriseRegistry() override;
};
}  // namespace MorLib400

// The company key, "Enterprise", "Admin Plugins", then the subkey when it is not empty: the
// machine-wide settings of the admin pages.
class AdminPluginsRegistry : public MorLib400::EnterpriseRegistry {
public:
    explicit AdminPluginsRegistry(const MorLib400::SWCharString& subkey);
    ~AdminPluginsRegistry() override;
};

class CPluginAdminPage : public CBasicPage {
public:
    // Keeps a counted reference to the object (NULL stays NULL).
    explicit CPluginAdminPage(ISInfoObject* infoObject);
    ~CPluginAdminPage() override;

    // Without a "cmd" in the URL: the missing-parameter page naming "cmd". With one: E_FAIL (a
    // command no page handles), and the page that says the object has no such page (404).
    HRESULT HandleRequest(IRequest* request, IErrorSink* errorSink) override;
    // The message `messageId` filled with the object's kind ("Calendar", "Report"), its ID and then
    // `detail`: what a page says of an address that names something the object does not have.
    MorLib400::SWCharString ObjectMessage(int messageId, const MorLib400::SWCharString& detail);

    // Writes the console's redirect page to `url` (percent-encoded where it could leave the page's
    // attribute). No headers are set.
    static HRESULT SendRedirect(IRequest* request, IErrorSink* errorSink, const MorLib400::SWCharString& url);
    // The answer to a submit that stored something: "303 See Other" to `url` (a page of this
    // console), so that reloading the page the browser lands on repeats nothing; the redirect page
    // above is its body.
    static HRESULT SendSeeOther(IRequest* request, IErrorSink* errorSink, const MorLib400::SWCharString& url);

    // The enterprise session of the page's object: its collection's InfoStore's session.
    HRESULT GetEnterpriseSession(ISEnterpriseSession** session);
    bool IsAdministrator(IErrorSink* errorSink);

    // Appends SCRIPT_NAME, PATH_INFO and "?action=-10005" to `url` (the URL data is not read).
    static bool BuildBasicURL(IRequest* request, IUrlData* urlData, MorLib400::SWCharString& url,
                              MorLib400::SWCharString& failedVariable);
    // As BuildBasicURL with "?action=-7&obtype=" + the ProgID.
    static bool BuildNewURL(IRequest* request, IUrlData* urlData, const MorLib400::SWCharString& progId,
                            MorLib400::SWCharString& url, MorLib400::SWCharString& failedVariable);

    // Appends one tab to `html`: its template by status and row, the page directory, the label
    // and the status's values; a linked tab points at BuildBasicURL + "&cmd=tabf&" + the tab's
    // parameters.
    static bool WriteTab(IRequest* request, IUrlData* urlData, const MorLib400::SWCharString& label, TabStatus status,
                         const MorLib400::SWCharString& tabParameters, MorLib400::SWCharString& html, bool secondRow);
    static bool WriteMainTab(IRequest* request, IUrlData* urlData, const MorLib400::SWCharString& label,
                             TabStatus status, const MorLib400::SWCharString& tabParameters,
                             MorLib400::SWCharString& html);
    static bool WriteSubTab(IRequest* request, IUrlData* urlData, const MorLib400::SWCharString& label,
                            TabStatus status, const MorLib400::SWCharString& tabParameters,
                            MorLib400::SWCharString& html);
    // A second-row tab that also marks its parent as selected-with-link when it is selected.
    static bool WriteSubTabAndMarkParent(IRequest* request, IUrlData* urlData, const MorLib400::SWCharString& label,
                                         TabStatus status, const MorLib400::SWCharString& tabParameters,
                                         MorLib400::SWCharString& html, TabStatus& parentStatus);

    // The object kind's file patterns joined with ";", without "*".
    MorLib400::SWCharString GetDesktopPluginInfoText();

protected:
    CComPtr<ISInfoObject> m_pInfoObj;
};
