// The memory of calhost serve: what its pages took goes back to the system once it is quiet,
// whatever a page did, and so does what the process took without drawing a page.
#include <errno.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "host/patient_client.h"
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "httpconsole.h"
#include "patience.h"
#include "servingmemory.h"

using namespace webconsole;

namespace {

// Pages that end as the path names: answered, or thrown out of by an allocation that failed or
// by any other failure.
class EndingPages : public ConsoleApplication {
public:
    HRESULT OpenSession(CComPtr<IUnknown>&, std::string&) override { return S_OK; }
    ConsoleAnswer Answer(ConsoleCall& call) override {
        if (call.pathInfo == "/bad_alloc") throw std::bad_alloc();
        if (call.pathInfo == "/failure") throw std::runtime_error("the page failed");
        if (call.pathInfo == "/unknown") throw 42;
        return ConsoleAnswer{200, kHtmlType, "<p>drawn</p>", {}};
    }
};

// The console over the pages, counted and given back after a short quiet moment.
class ServingMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpConsoleOptions options;
        options.token = "serving-memory-token";
        options.log = [](const std::string&) {};
        m_console = std::make_unique<HttpConsole>(m_giveBack, options);
        std::string error;
        ASSERT_TRUE(m_console->Bind(0, error)) << error;
        m_thread = std::thread([this] { m_console->Listen(); });
        client = std::make_unique<PatientClient>("127.0.0.1", m_console->Port());
        auto logOn = client->Get("/console/adm/?token=serving-memory-token");
        ASSERT_TRUE(logOn);
        ASSERT_EQ(logOn->status, 303);
        const std::string home = logOn->get_header_value("Location");
        session = home.substr(0, home.rfind("/adm/"));
    }
    void TearDown() override {
        if (m_console) m_console->Stop();
        if (m_thread.joinable()) m_thread.join();
    }
    // The status of the page at the path below the session's address.
    int Draw(const std::string& path) {
        auto res = client->Get(session + path);
        return res ? res->status : -1;
    }
    bool GivenBack(uint64_t times) {
        return WaitUntil([&] { return m_giveBack.GiveBacks() >= times; });
    }

    std::unique_ptr<PatientClient> client;
    std::string session;
    GiveBackWhenIdle& giveBack() { return m_giveBack; }

private:
    EndingPages m_pages;
    GiveBackWhenIdle m_giveBack{m_pages, std::chrono::milliseconds(50)};
    std::unique_ptr<HttpConsole> m_console;
    std::thread m_thread;
};

struct PageEnd {
    const char* path;
    int status;
    friend void PrintTo(const PageEnd& end, std::ostream* out) { *out << end.path << " answered " << end.status; }
};

class ServingMemoryPageEndTest : public ServingMemoryTest, public ::testing::WithParamInterface<PageEnd> {};

// However a page ends, it no longer counts as drawn: the memory goes back after it, and after the
// pages drawn later.
TEST_P(ServingMemoryPageEndTest, MemoryGoesBackAfterThePageAndThoseAfterIt) {
    EXPECT_EQ(Draw(GetParam().path), GetParam().status);
    ASSERT_TRUE(GivenBack(1)) << "nothing was given back after the page";
    for (uint64_t round = 2; round <= 3; ++round) {
        EXPECT_EQ(Draw("/drawn"), 200);
        ASSERT_TRUE(GivenBack(round)) << "nothing was given back after a later page";
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, ServingMemoryPageEndTest,
                         ::testing::Values(PageEnd{"/drawn", 200}, PageEnd{"/bad_alloc", 500},
                                           PageEnd{"/failure", 500}, PageEnd{"/unknown", 500}),
                         [](const auto& info) { return std::string(info.param.path + 1); });

// Memory the process took without drawing a page (as the event loop does for heads) goes back
// too, once the process is quiet: a thread fills 32 MB of blocks of 64 KB and frees all but the
// last, which keeps the freed ones inside its arena (they are not at its top); the process's
// resident size then falls by most of them. (Under AddressSanitizer, whose allocator keeps what is
// freed whatever is asked of it, only the giving back is checked.)
TEST_F(ServingMemoryTest, GrowthWithoutAPageIsGivenBack) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kSizeSaysWhatIsHeld = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr bool kSizeSaysWhatIsHeld = false;
#else
    constexpr bool kSizeSaysWhatIsHeld = true;
#endif
#else
    constexpr bool kSizeSaysWhatIsHeld = true;
#endif
    const uint64_t before = giveBack().GiveBacks();
    const size_t bytes = 4 * GiveBackWhenIdle::kGrowthBytes, block = 64 << 10;
    std::vector<char*> blocks;
    size_t grown = 0;
    std::thread taker([&] {
        for (size_t taken = 0; taken < bytes; taken += block) {
            blocks.push_back(static_cast<char*>(std::malloc(block)));
            std::memset(blocks.back(), 1, block);  // resident
        }
        grown = ResidentBytes();
        for (size_t i = 0; i + 1 < blocks.size(); ++i) std::free(blocks[i]);
    });
    taker.join();
    EXPECT_TRUE(GivenBack(before + 1)) << "the process grew by " << bytes << " bytes and nothing was given back";
    if (kSizeSaysWhatIsHeld) {
        EXPECT_TRUE(WaitUntil([&] { return ResidentBytes() + bytes / 2 < grown; }))
            << "resident " << ResidentBytes() << " bytes, " << grown << " with the blocks";
    }
    std::free(blocks.back());
}

// A head's read buffer of 64 KB or more (up to the 1 MB head and its slack) is the system's
// from its allocation to its free: its pages are there while it is held, and gone the moment it
// is freed, not kept in an allocator's heap.
TEST(MappedBlocksTest, ABlockOf64KBOrMoreGoesBackToTheSystemWhenFreed) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    for (const size_t bytes : {kMappedFrom, size_t(1024 * 1024 + 16 * 1024) + 1}) {
        MappedBlocks<char> blocks;
        char* block = blocks.allocate(bytes);
        std::memset(block, 1, bytes);
        const size_t pages = (bytes + page - 1) / page;
        std::vector<unsigned char> resident(pages);
        ASSERT_EQ(mincore(block, pages * page, resident.data()), 0) << bytes;
        for (unsigned char p : resident) ASSERT_TRUE(p & 1) << bytes;
        blocks.deallocate(block, bytes);
        EXPECT_EQ(mincore(block, pages * page, resident.data()), -1) << bytes << " bytes still mapped";
        EXPECT_EQ(errno, ENOMEM) << bytes;
    }
}

}  // namespace
