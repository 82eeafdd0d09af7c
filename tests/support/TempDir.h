#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with everything in it afterwards. When no folder can be made the
// constructor throws: an empty path would have a fixture write to the file
// system's root, and the test framework reports an exception from a
// fixture's constructor as the test's failure.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tqtest {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "tqtest") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        const char* made = ::mkdtemp(pattern.data());
        if (made == nullptr)
            throw std::runtime_error("no temporary folder " + pattern + ": " + std::strerror(errno));
        path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of an entry inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string operator/(const std::string& name) const { return file(name); }

  private:
    std::string path_;
};

}  // namespace tqtest
