// The main of every test executable. One executable holds the test folders of
// a subsystem (tests_store holds tests/store/changes, tests/store/writes, ...);
// CTest runs it once per folder with --suite=<folder>, which keeps only the
// tests defined in that folder's files (TestInfo::file()). --gtest_filter and
// the other GoogleTest flags work as before, within the chosen folder.
//
// Every test must belong to one of the executable's folders, and a test name
// may be used by one folder only: either mistake fails the run, since the
// test would otherwise be run by no folder, or by two.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The executable's test folders, ':'-separated; each executable defines it in
// a file the build writes (tq_test_suite), so this main compiles once for all.
extern const char* const tqTestFolders;

namespace {

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// GoogleTest's wildcard match: '*' any run of characters, '?' one character.
bool globMatches(const char* pattern, const char* text) {
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*') return globMatches(pattern + 1, text) || (*text != '\0' && globMatches(pattern, text + 1));
    if (*text == '\0') return false;
    return (*pattern == '?' || *pattern == *text) && globMatches(pattern + 1, text + 1);
}

bool anyMatches(const std::vector<std::string>& patterns, const std::string& name) {
    for (const auto& p : patterns)
        if (globMatches(p.c_str(), name.c_str())) return true;
    return false;
}

// A --gtest_filter value: "POSITIVE[-NEGATIVE]", each a ':'-separated list.
bool filterMatches(const std::string& filter, const std::string& name) {
    const size_t dash = filter.find('-');
    std::string positive = filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? "" : filter.substr(dash + 1);
    if (positive.empty()) positive = "*";
    return anyMatches(split(positive, ':'), name) && !anyMatches(split(negative, ':'), name);
}

// The folder (relative to tests/) holding `file`: the longest of the
// executable's folders that contains it, or "" when none does. The compiler
// may record the file relative to the build folder ("../../tests/store/...",
// as ccache's base_dir makes it) or as an absolute path, so the folder is
// found as "tests/<folder>/" at the start of the path or after a "/".
std::string owningFolder(const std::vector<std::string>& folders, const std::string& file) {
    std::string best;
    for (const auto& folder : folders) {
        const std::string marker = "tests/" + folder + "/";
        for (size_t at = file.find(marker); at != std::string::npos; at = file.find(marker, at + 1)) {
            if ((at == 0 || file[at - 1] == '/') && folder.size() > best.size()) best = folder;
        }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);

    std::string suite;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--suite=", 8) == 0) {
            suite = argv[i] + 8;
        } else {
            std::fprintf(stderr, "unknown argument: %s (expected --suite=<folder> and GoogleTest flags)\n", argv[i]);
            return 2;
        }
    }
    if (suite.empty()) return RUN_ALL_TESTS();

    const std::vector<std::string> folders = split(tqTestFolders, ':');
    bool known = false;
    for (const auto& f : folders) known = known || f == suite;
    if (!known) {
        std::fprintf(stderr, "--suite=%s: not a test folder of this executable (%s)\n", suite.c_str(), tqTestFolders);
        return 2;
    }

    // Which folder each test name belongs to; a name in two folders, or a
    // test outside every folder, is an error.
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    std::map<std::string, std::string> folderOf;
    bool consistent = true;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& ts = *unit.GetTestSuite(s);
        for (int t = 0; t < ts.total_test_count(); ++t) {
            const testing::TestInfo& info = *ts.GetTestInfo(t);
            const std::string name = std::string(info.test_suite_name()) + "." + info.name();
            const std::string folder = owningFolder(folders, info.file());
            if (folder.empty()) {
                std::fprintf(stderr, "%s (%s) is in none of the test folders %s\n", name.c_str(), info.file(),
                             tqTestFolders);
                consistent = false;
                continue;
            }
            auto [it, inserted] = folderOf.emplace(name, folder);
            if (!inserted && it->second != folder) {
                std::fprintf(stderr, "%s is defined in both tests/%s and tests/%s: rename one\n", name.c_str(),
                             it->second.c_str(), folder.c_str());
                consistent = false;
            }
        }
    }
    if (!consistent) return 1;

    const std::string userFilter = GTEST_FLAG_GET(filter);
    std::string filter;
    for (const auto& [name, folder] : folderOf) {
        if (folder != suite || !filterMatches(userFilter, name)) continue;
        if (!filter.empty()) filter += ':';
        filter += name;
    }
    GTEST_FLAG_SET(filter, filter.empty() ? "-*" : filter);
    return RUN_ALL_TESTS();
}
