#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with everything in it afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tqtest {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "tqtest") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        const char* made = ::mkdtemp(pattern.data());
        path_ = made != nullptr ? std::string(made) : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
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
