#pragma once
// The demo's two folders. The output folder is kept: the store's database is
// copied there at the end (and, as screens land, their pictures). Everything
// else the run needs (the embedded server's data, settings, the secret store
// with the demo user's password and token) goes to a private work folder
// (mode 0700) under the temporary folder, removed when the demo ends.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace demo {

class DemoFolders {
  public:
    // Room the demo needs: the server's data and the store of the demo
    // dataset, with a margin.
    static constexpr std::uintmax_t kNeededBytes = 64u << 20;

    // Creates the output folder (and its parents), checks that a file can be
    // written there and that both disks have room, removes the previous run's
    // database, and makes the work folder. "" on success, else the reason,
    // naming the path.
    std::string prepare(const std::filesystem::path& output);

    std::filesystem::path output() const;
    std::filesystem::path work() const;

    // Removes the work folder and everything in it; safe from any thread and
    // more than once.
    void removeWork();

    // Copies the database at `from` into the output folder as `name`, whole
    // or not at all, readable by the owner alone (0600). "" on success, else
    // the reason.
    std::string keepDatabase(const std::string& from, const std::string& name) const;

    // " (the disk holding <path> is full)" when the disk of either folder has
    // less than a few megabytes left, else "": added to a failure's line.
    std::string fullDiskNote() const;

  private:
    mutable std::mutex mutex_;
    std::filesystem::path output_;
    std::filesystem::path work_;
};

}  // namespace demo
