// A host ends as C++ programs end: it returns from main, or calls exit, while
// the sync threads run a sync. Its process ends with the status it chose,
// however long its own exit work takes: nothing the threads use is destroyed
// under them.
//
// Each run is a child process (this program, with the disabled child test
// selected) that logs in through its first sync against the loopback server,
// keeps its clock running so every data thread ticks, asks for a sync and
// ends while it is under way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Process.h"
#include "store/TQMDataManager.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

extern char** environ;

namespace logintest {
namespace {

constexpr int kExitStatus = 7;

// The host's own work at its end (closing its files, flushing its logs), done
// by an object that outlives every one the library makes: the sync threads run
// on meanwhile.
struct HostExitWork {
    std::atomic<bool> armed{false};
    ~HostExitWork() {
        if (armed) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
};
HostExitWork hostExitWork;

class HostEndChild : public SyncedDeviceFixture {
  protected:
    // The host leaves everything running, as a host that returns from main does.
    void TearDown() override {}
};

// The child's side: run by the parent with the mode in the environment.
TEST_F(HostEndChild, DISABLED_EndsDuringASync) {
    const char* mode = std::getenv("TQ_HOST_END_MODE");
    ASSERT_TRUE(mode);
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    // Time goes on as it does in a host: every thread's timer keeps firing.
    auto running = clock.shared();
    std::thread([running] {
        for (;;) {
            running->advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }).detach();
    threads->requestSync();
    ASSERT_TRUE(
        waitFor([&] { return threads->openRequestCount() > 0 || threads->openProcessingCount() > 0; }));
    hostExitWork.armed = true;
    if (std::string(mode) == "write") {
        // The host's own writes go on from another thread as it ends.
        auto store = tq::TQMDataManager::sharedInstance();
        std::atomic<int> written{0};
        std::thread([store, &written] {
            for (int qty = 1;; ++qty) {
                auto order = store->itemOfType("Order", "Order-1");
                if (!order) continue;
                order->setValueForKey("qty", fnd::Value(qty));
                store->transactCreateOrUpdateWithItem(order);
                ++written;
            }
        }).detach();
        ASSERT_TRUE(waitFor([&] { return written > 2; }));
        std::exit(kExitStatus);
    }
    if (std::string(mode) == "reset") {
        // As the library's own reset ends the process.
        tq::TZCSyncController::sharedInstance().reset();
        fnd::Process::exit(kExitStatus);
    }
    if (std::string(mode) == "exit") std::exit(kExitStatus);
    // "return": the test returns, and so does main, with status 0.
}

struct EndCase {
    const char* mode;
    int status;
};

TEST(HostEnd, EndsWithItsOwnStatusWhileTheSyncThreadsRun) {
    namespace fs = std::filesystem;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path tmp = fs::temp_directory_path() / ("host-end-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    const std::vector<EndCase> cases{
        {"return", 0}, {"exit", kExitStatus}, {"write", kExitStatus}, {"reset", kExitStatus}};
    // Of each case, all started at once. A run of "write" catches a shared
    // slot destroyed under the threads about four times in five: three runs
    // miss it less than once in a hundred, at three quarters of four's cost.
    constexpr int kRuns = 3;
    std::vector<std::pair<pid_t, EndCase>> children;
    for (int run = 0; run < kRuns; ++run) {
        for (const auto& c : cases) {
            std::vector<std::string> args{self, "--suite=zelmore/sync", "--gtest_also_run_disabled_tests",
                                          "--gtest_filter=HostEndChild.DISABLED_EndsDuringASync"};
            std::vector<std::string> env{std::string("TQ_HOST_END_MODE=") + c.mode, "TMPDIR=" + tmp.string()};
            for (char** e = environ; *e; ++e)
                if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
            std::vector<char*> argv;
            std::vector<char*> envp;
            for (auto& a : args) argv.push_back(a.data());
            for (auto& e : env) envp.push_back(e.data());
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Its test report is not the parent's; what it fails with goes to stderr.
                if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDOUT_FILENO);
                ::execve(self.c_str(), argv.data(), envp.data());
                std::_Exit(127);
            }
            children.emplace_back(child, c);
        }
    }
    for (const auto& [child, c] : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status))
            << c.mode << ": ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), c.status) << c.mode;
        }
    }
    std::error_code ec;
    fs::remove_all(tmp, ec);
}

}  // namespace
}  // namespace logintest
