// Two processes started together on one folder (a double launch): each opens
// the store, the second waiting for the first one's set-up of the file, on a
// new folder and on one that holds a store already.
//
// The children are this program with the disabled child test selected; both
// block on one pipe until the parent closes it, so their opens start at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileLocations.h"
#include "foundation/LogDispatcher.h"
#include "foundation/UserDefaults.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"

extern char** environ;

namespace {

// The child's side: opens the store in the folder once the pipe closes, and
// tells the cause of a failed open on its error output.
TEST(TwoLaunchesChild, DISABLED_OpensTheStore) {
    const char* dir = std::getenv("TQ_LAUNCH_DIR");
    const char* start = std::getenv("TQ_LAUNCH_START_FD");
    ASSERT_TRUE(dir && start);
    fnd::FileLocations::setRoot(dir);
    fnd::UserDefaults::resetForTesting(std::string(dir) + "/prefs-" + std::to_string(::getpid()) +
                                       ".defaults");
    auto logs = std::make_shared<storetest::LogRecorder>();
    fnd::LogDispatcher::shared().addLogger(logs, nullptr);
    auto store = std::make_shared<tq::TQMDataManager>();
    char byte = 0;
    ASSERT_EQ(::read(std::atoi(start), &byte, 1), 0);  // the parent closed it: go
    const bool opened = store->openDatabaseWithName("Store");
    for (const auto& line : logs->lines())
        if (line.find("could not be opened") != std::string::npos) std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(opened ? 0 : 3);
}

pid_t startChild(const std::string& dir, int startFd, int goFd) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args{self, "--suite=store/crash", "--gtest_also_run_disabled_tests",
                                  "--gtest_filter=TwoLaunchesChild.DISABLED_OpensTheStore"};
    std::vector<std::string> env{"TQ_LAUNCH_DIR=" + dir, "TQ_LAUNCH_START_FD=" + std::to_string(startFd)};
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(goFd);  // the parent's alone: its close is the start
        // Its test report is not the parent's; the cause of a failed open goes to stderr.
        if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDOUT_FILENO);
        ::execve(self.c_str(), argv.data(), envp.data());
        std::_Exit(127);
    }
    return child;
}

// Each round: two children on the folder, started together; both must open.
void launchTwiceTogether(const std::string& dir, int rounds, bool freshEachRound) {
    namespace fs = std::filesystem;
    for (int round = 0; round < rounds; ++round) {
        if (freshEachRound) fs::remove_all(dir);
        fs::create_directories(dir);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::vector<pid_t> children{startChild(dir, fds[0], fds[1]), startChild(dir, fds[0], fds[1])};
        ::close(fds[0]);
        for (const pid_t child : children) ASSERT_GT(child, 0);
        ::close(fds[1]);  // both go
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << "round " << round;
            EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round << ": an open failed (its cause above)";
        }
    }
}

TEST(TwoLaunches, BothOpenTheStoreOnANewAndOnAnExistingFolder) {
    storetest::TempDir dir;
    const std::string folder = dir.path() + "/launch";
    launchTwiceTogether(folder, 6, true);   // a new folder each time
    launchTwiceTogether(folder, 6, false);  // the store made by the last
}

}  // namespace
