// scalestore DATA_DIR COUNT: adds a top folder "Scale" holding COUNT documents to the data
// folder's repository, through the repository as any commit of the console would, a thousand
// objects a commit. Run on a seeded data folder (calhost seed) by scripts/scale_store.sh.
// scalestore DATA_DIR --pages FOLDER: the median time of the queries the console's pages run on
// such a store, as the administrator: the home page's calendars, and the first and the last
// page of 50 of the folder in name order (the last one sought by its keyset condition from the
// key of its first document, whatever the folder's size).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "com/hresultname.h"
#include "repository/repositoryhost.h"
#include "repository/sqliterepository.h"
#include "uvohelper/nativeservices.h"

namespace {

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "scalestore: %s failed: %s\n", what, HResultText(hr).c_str());
    return 1;
}

std::u16string Title(long i) {
    char text[32];
    std::snprintf(text, sizeof text, "Document %06ld", i);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// The name and ID of the first document on the folder's last page of 50 in name order: the 50th
// from the end (the first one when there are fewer), as the console's index finds it.
bool LastPageStart(ISInfoStore* store, const std::u16string& list, std::u16string& name, LONG& id) {
    CComPtr<ISInfoObjects> result;
    LONG count = 0;
    if (FAILED(store->Query(CComBSTR(list + u" ORDER BY QO_NAME DESC, QO_ID DESC"), &result)) || !result ||
        FAILED(result->get_Count(&count)) || count < 1)
        return false;
    CComPtr<ISInfoObject> first;
    CComBSTR title;
    if (FAILED(result->get_Item(CComVariant(count), &first)) || !first || FAILED(first->get_Title(&title)) ||
        FAILED(first->get_ID(&id)))
        return false;
    name = title.str();
    return true;
}

// The text as a quoted literal of the query language.
std::u16string Quoted(const std::u16string& text) {
    std::u16string quoted = u"'";
    for (char16_t c : text) quoted += c == u'\'' ? std::u16string(u"''") : std::u16string(1, c);
    return quoted + u"'";
}

// The median of 21 runs of the query, in milliseconds; below 0 when it fails.
double QueryMilliseconds(ISInfoStore* store, const std::u16string& text) {
    std::vector<double> times;
    for (int run = 0; run < 21; ++run) {
        const auto start = std::chrono::steady_clock::now();
        CComPtr<ISInfoObjects> result;
        LONG count = 0;
        if (FAILED(store->Query(CComBSTR(text), &result)) || !result || FAILED(result->get_Count(&count)) || count < 1)
            return -1;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int TimePages(repository::RepositoryHost& host, const std::string& folder) {
    CComPtr<ISEnterpriseSession> session;
    HRESULT hr = host.Logon(u"Administrator", session);
    if (FAILED(hr)) return Fail("logging on", hr);
    CComPtr<IUnknown> service;
    hr = session->get_Service(CComBSTR(u""), CComBSTR(NativeChar_Services::Uvoi_IInfoStore), &service);
    CComQIPtr<ISInfoStore> store(service);
    if (FAILED(hr) || !store) return Fail("reaching the InfoStore", FAILED(hr) ? hr : E_NOINTERFACE);
    const std::u16string list = u"SELECT TOP 50 QO_ID, QO_NAME FROM VY_INFOOBJECTS WHERE QO_PARENTID = " +
                                std::u16string(folder.begin(), folder.end());
    std::u16string lastName;
    LONG lastId = 0;
    if (!LastPageStart(store, list, lastName, lastId)) return Fail("finding the last page", E_FAIL);
    const std::string idText = std::to_string(lastId);
    const struct {
        const char* name;
        std::u16string text;
    } queries[] = {
        {"home page calendars",
         u"SELECT QO_ID, QO_NAME, QO_DESCRIPTION FROM VY_SYSTEMOBJECTS WHERE QO_PROGID = 'KorvaneEnterprise.Calendar' "
         u"ORDER BY QO_NAME"},
        {"first page", list + u" ORDER BY QO_NAME, QO_ID"},
        {"last page", list + u" AND (QO_NAME > " + Quoted(lastName) + u" OR (QO_NAME = " + Quoted(lastName) +
                          u" AND (QO_ID >= '" + std::u16string(idText.begin(), idText.end()) +
                          u"'))) ORDER BY QO_NAME, QO_ID"},
        {"folder count", u"SELECT COUNT(QO_ID) FROM VY_INFOOBJECTS WHERE QO_PARENTID = " +
                             std::u16string(folder.begin(), folder.end())},
    };
    for (const auto& query : queries) {
        const double ms = QueryMilliseconds(store, query.text);
        if (ms < 0) return Fail(query.name, E_FAIL);
        std::printf("%s: %.3f ms\n", query.name, ms);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[2]) == "--pages") {
        std::unique_ptr<repository::RepositoryHost> host;
        HRESULT hr = repository::RepositoryHost::Open(std::string(argv[1]) + "/repository.db", host);
        if (FAILED(hr)) return Fail("opening the repository", hr);
        return TimePages(*host, argv[3]);
    }
    const std::string countText = argc == 3 ? argv[2] : "";
    if (argc != 3 || countText.empty() || countText.size() > 9 ||
        countText.find_first_not_of("0123456789") != std::string::npos || std::stol(countText) < 1) {
        std::fprintf(stderr,
                     "usage: scalestore DATA_DIR COUNT | scalestore DATA_DIR --pages FOLDER\n"
                     "(COUNT: 1 to 999999999 documents)\n");
        return 2;
    }
    const long count = std::stol(countText);
    std::unique_ptr<repository::RepositoryHost> host;
    HRESULT hr = repository::RepositoryHost::Open(std::string(argv[1]) + "/repository.db", host);
    if (FAILED(hr)) return Fail("opening the repository", hr);
    repository::SqliteRepository& store = host->Repository();

    CComPtr<repository::RepositoryInfoObject> folder;
    if (FAILED(hr = store.NewObject(u"KorvaneEnterprise.Folder", u"Scale", folder))) return Fail("a new folder", hr);
    if (FAILED(hr = store.Commit(folder))) return Fail("committing the folder", hr);
    const CComVariant parent(folder->Id());

    constexpr long kBatch = 1000;
    for (long first = 0; first < count; first += kBatch) {
        std::vector<CComPtr<repository::RepositoryInfoObject>> made;
        for (long i = first; i < count && i < first + kBatch; ++i) {
            CComPtr<repository::RepositoryInfoObject> document;
            if (FAILED(hr = store.NewObject(u"KorvaneEnterprise.Txt", Title(i + 1), document)))
                return Fail("a new document", hr);
            if (FAILED(hr = document->Bag()->Add(CComBSTR(u"QO_PARENTID"), parent, 0, nullptr)))
                return Fail("placing a document", hr);
            made.push_back(document);
        }
        std::vector<IUnknown*> objects(made.begin(), made.end());
        if (FAILED(hr = store.Commit(objects))) return Fail("committing documents", hr);
    }
    std::printf("%d\n", int(folder->Id()));
    return 0;
}
