#pragma once
// The demo's folders. The output folder is kept, but a run never writes into
// it directly: it writes a fresh set (the pictures as screens land, the
// library's log, the store's database at the end) into a new folder beside
// it, which replaces the output folder when the demo succeeds. A failed run
// keeps its new folder beside the output folder under the name
// failedOutput() gives, and an interrupted run removes it: either way the
// last good output stays as it was. Every run folder holds a stamp file
// (kStampFile), and the demo replaces or removes only folders a demo made:
// an output folder, or a failed run's, that holds other files without the
// stamp (or the lock file alone) is refused before the run, untouched, and
// so is an existing one that is not the user's own or that group or others
// can write (another user may have made it first in a shared folder). The
// folders are the owner's alone (0700)
// and so are the files in them: they hold customer data. A lock file in the
// output folder (flock) keeps a second demo from using the same output
// folder while one runs; it is removed when the demo ends. It is opened
// without following a link standing in its place (refused), so the demo
// never writes through one. Everything else
// the run needs (the embedded server's data, settings, the secret store with
// the demo user's password and token) goes to a private work folder (mode
// 0700) under the temporary folder, removed when the demo ends.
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

    static constexpr const char* kLockFile = ".tq-demo.lock";
    static constexpr const char* kStampFile = ".tq-demo-output";

    // Refuses an output folder, or a failed-run folder beside it, that a demo
    // did not make; creates the output folder (and its parents), checks that
    // a file can be written there and that both disks have room, makes the
    // work folder, takes the output folder's lock (refused while another demo
    // holds it) and makes the run's new folder beside it. "out/" and "." name
    // the folder without the separator. An older output a publish set aside
    // is put back when the output folder is missing, unless a demo still
    // publishing holds it (refused as above). "" on success, else the
    // reason, naming the path.
    std::string prepare(const std::filesystem::path& output);

    // Where the run writes its output: the new folder until publish().
    std::filesystem::path output() const;
    // The output folder as asked for, which the new folder replaces.
    std::filesystem::path finalOutput() const;
    std::filesystem::path work() const;

    // Puts the run's new folder in the place of the output folder and
    // removes the older one. Where the file system cannot exchange the two
    // at once, the older one waits under a name beside it that the next
    // start puts back if the new one is not in place. "" on success, else
    // the reason.
    std::string publish();
    // Removes the run's new folder; the output folder stays as it was.
    void discard();
    // Where a failed run's files are kept: "<output folder>.failed" beside it.
    std::filesystem::path failedOutput() const;
    // Puts the run's new folder at failedOutput(), in place of the files an
    // earlier failed run kept there; the output folder stays as it was. ""
    // on success, else the reason.
    std::string keepFailed();
    // Removes the lock file while it is still held, so none is left behind,
    // and only the file this demo holds; the lock itself ends with the
    // process.
    void removeLock();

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
    // Where publish() sets the older output aside: ".<name>.previous" beside it.
    static std::filesystem::path previousOutput(const std::filesystem::path& output);

    mutable std::mutex mutex_;
    std::filesystem::path output_;  // the run's new folder
    std::filesystem::path final_;   // the output folder it replaces
    std::filesystem::path work_;
    int lockFd_ = -1;  // held until the process ends
};

}  // namespace demo
