// The recording request of the page tests: SCRIPT_NAME "/web/x", PATH_INFO "/adm/cal", echo
// templates (a filled template reads "[id|v1|...]", a message "{id}") and a fixed clock.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "atl/atlbase.h"
#include "console/consolerequest.h"
#include "morlib/morlib.h"
#include "morlib/sdatetime.h"
#include "refcountptr.h"
#include "test_support.h"

// Echo templates for as long as it lives.
struct EchoResources {
    EchoResources() { MorLib400::SResManager::SetEchoForTesting(true); }
    ~EchoResources() { MorLib400::SResManager::SetEchoForTesting(false); }
};

class PageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetObservations();
        MorLib400::SDateTime::SetCurrentDateTimeForTesting(kNow);
        ResetRequest();
    }
    void TearDown() override {
        MorLib400::SDateTime::SetCurrentDateTimeForTesting(std::nullopt);
        if (request) request->Release();
        request = nullptr;
    }

    // A fresh request with the fixture's URL.
    void ResetRequest() {
        if (request) request->Release();
        request = console::ConsoleRequest::Create();
        request->SetUrl(u"/web/x", u"/adm/cal");
    }

    IRequest* Request() const { return request; }
    // Faces of the request, borrowed (the request holds them).
    template <class Itf>
    Itf* Face() const {
        Itf* face = nullptr;
        EXPECT_EQ(request->QueryInterface(UUIDOF(Itf), reinterpret_cast<void**>(&face)), S_OK);
        if (face) face->Release();
        return face;
    }
    IResponseWriter* Writer() const { return Face<IResponseWriter>(); }
    IErrorSink* Sink() const { return Face<IErrorSink>(); }
    IUrlData* UrlData() const { return Face<IUrlData>(); }

    // The report location "path(line)" as the file it names and the text of that line of it (empty
    // when the file has no such line).
    struct ReportedLine {
        std::string file, text;
    };
    static ReportedLine LineOfReport(const std::u16string& location) {
        ReportedLine out;
        const auto open = location.rfind(u'(');
        if (open == std::u16string::npos || location.back() != u')') return out;
        out.file.assign(location.begin(), location.begin() + open);
        const int number = std::stoi(std::string(location.begin() + open + 1, location.end() - 1));
        std::ifstream source(std::string(CAL_SOURCE_DIR "/") + out.file);
        for (int at = 1; at <= number && std::getline(source, out.text); ++at) {
            if (at == number) return out;
        }
        out.text.clear();
        return out;
    }

    // The fixed clock of the page tests.
    inline static const MorLib400::SDateTime kNow{2026, 12, 14, 10, 30, 15, 250};

    console::ConsoleRequest* request = nullptr;
    EchoResources echo;
};
