// The pages of calhost serve: the console directory's URL table over the repository. Plug-in
// objects answer their own pages (DoHTMLAction); folders get the adapter's folder page, categories
// a page of what they hold, every object a rights page; other kinds go to the plug-in library's
// object page entry, or a 501 page until it offers one. Requests are answered on several threads
// at once.
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "httpconsole.h"
#include "pluginlibrary.h"
#include "repository/repositoryhost.h"

class ServeApplication : public webconsole::ConsoleApplication {
public:
    // pluginLibraryPath: the library asked for the object page entry (empty: none).
    ServeApplication(repository::RepositoryHost& host, repository::IPluginObjectFactory& factory,
                     std::u16string userName, std::string pluginLibraryPath);
    ~ServeApplication() override;

    // Logs the user on: the console session's state is the enterprise session.
    HRESULT OpenSession(CComPtr<IUnknown>& state, std::string& error) override;
    webconsole::ConsoleAnswer Answer(webconsole::ConsoleCall& call) override;

private:
    // One try of Answer, which draws the page again while it may.
    webconsole::ConsoleAnswer AnswerOnce(webconsole::ConsoleCall& call);
    webconsole::ConsoleAnswer Home(webconsole::ConsoleCall& call, ISInfoStore* store);
    webconsole::ConsoleAnswer InfoObjectPage(webconsole::ConsoleCall& call, ISInfoStore* store);
    webconsole::ConsoleAnswer NewObjectPage(webconsole::ConsoleCall& call, ISInfoStore* store);
    webconsole::ConsoleAnswer ObjectPage(webconsole::ConsoleCall& call, ISInfoStore* store, LONG action, LONG id);
    webconsole::ConsoleAnswer FolderPage(webconsole::ConsoleCall& call, ISInfoStore* store, ISInfoObject* folder);
    webconsole::ConsoleAnswer AdminPage(webconsole::ConsoleCall& call);
    // Whether the console page asked is an object's rights page (or its frame set).
    static bool IsRightsPage(console::ConsoleRequest& request);
    webconsole::ConsoleAnswer RightsPage(webconsole::ConsoleCall& call, ISInfoStore* store);
    // A category: the documents it holds and the categories in it.
    webconsole::ConsoleAnswer CategoryPage(webconsole::ConsoleCall& call, ISInfoStore* store);
    // The plug-in kinds' administration page: the pages link it for categories.
    webconsole::ConsoleAnswer PluginAdminPage(webconsole::ConsoleCall& call);
    // DoHTMLAction on a plug-in object, or the object page entry's HandleObjectPage.
    webconsole::ConsoleAnswer CallPage(webconsole::ConsoleCall& call, ISInfoObject* object, LONG action,
                                       bool pluginObject);

    repository::RepositoryHost& m_host;
    repository::IPluginObjectFactory& m_factory;
    std::u16string m_userName;
    std::string m_pluginLibraryPath;
    std::mutex m_libraryMutex;
    std::unique_ptr<PluginLibrary> m_library;  // loaded on the first object page
};
