#pragma once
// Plain file-system operations on paths, each answering success or failure
// instead of throwing. Paths are UTF-8 text.
//
// New files are created as any file of the process is: 0666 less the umask,
// unless the caller names a mode. Files of user data (preferences, metrics,
// logs, caches of customer data) are written with kPrivateMode, and the
// folders holding them made with kPrivateFolderMode.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace fnd {

class MappedFile;

class Files {
  public:
    // Readable and writable by the owner alone.
    static constexpr unsigned kPrivateMode = 0600;
    // A folder only its owner can list or enter.
    static constexpr unsigned kPrivateFolderMode = 0700;

    // Whether a symbolic link at the path itself is followed.
    enum class FollowLink { Yes, No };

    // Whether anything stands at the path; isDirectory (when given) tells
    // whether it is a folder. A dangling symbolic link does not exist.
    static bool exists(const std::string& path, bool* isDirectory = nullptr);
    // Whether a symbolic link stands at the path (dangling or not).
    static bool isSymbolicLink(const std::string& path);

    // Removes a file, or a folder with everything in it. False when nothing
    // stood there or something could not be removed.
    static bool remove(const std::string& path);

    // Creates a folder. With intermediates, missing parents are created too
    // and an existing folder is success; without, the parent must exist and
    // the folder must not. Every folder it makes takes `mode` when given
    // (kPrivateFolderMode for folders of user data), else 0777 less the umask
    // (0755 at most without intermediates); folders already there keep theirs.
    static bool createDirectory(const std::string& path, bool withIntermediates,
                                std::optional<unsigned> mode = std::nullopt);

    // The names (not paths) directly inside a folder, sorted by byte order;
    // nullopt when the path is no readable folder.
    static std::optional<std::vector<std::string>> list(const std::string& path);

    // Bytes of a file, or of every regular file below a folder. Symbolic
    // links are not followed. 0 when nothing is there.
    static std::uint64_t size(const std::string& path);

    // The whole file; nullopt when it cannot be read. With FollowLink::No a
    // symbolic link at the path is not read through (nullopt).
    static std::optional<Data> readAll(const std::string& path, FollowLink follow = FollowLink::Yes);
    // The most a file read back whole may hold, as a body held in memory.
    static constexpr std::uint64_t kMaxReadBackBytes = 64u << 20;

    // Who a file read back must belong to.
    enum class Owner { Anyone, Self };

    // Reads back a file the library put on disk earlier where another
    // process could have replaced it (a shared folder, settings, secrets,
    // caches, downloads). The promise: a symbolic link at the path is never
    // followed, opening never blocks (a FIFO or device planted there), only a
    // regular file is read (checked on the open descriptor, so nothing can
    // be swapped in between), and never more than maxBytes of it. With
    // Owner::Self the file must also be the effective user's own, and any
    // access group or others had is taken away, on the descriptor, before it
    // is read. nullopt when refused or unreadable; `refusal` (when given)
    // then says why, and is "" when nothing stands at the path.
    static std::optional<Data> readBack(const std::string& path, std::uint64_t maxBytes,
                                        Owner owner = Owner::Anyone, std::string* refusal = nullptr);
    // The same for the entry `name` directly inside the folder open at
    // `folder` (a descriptor); a name holding "/" is refused.
    static std::optional<Data> readBackAt(int folder, const std::string& name, std::uint64_t maxBytes,
                                          Owner owner = Owner::Anyone, std::string* refusal = nullptr);

    // The file mapped read-only into memory; nullptr when it cannot be read.
    static std::shared_ptr<const MappedFile> readMapped(const std::string& path);

    // Writes the bytes to a temporary file beside the path, flushes it and
    // renames it over the path, so a reader sees the old or the new content,
    // never a mix. The new file takes `mode` when given, else the mode of the
    // file it replaces, else 0666 less the umask. A file whose mode is known
    // is never readable by others on the way.
    static bool writeAtomic(const std::string& path, std::string_view bytes,
                            std::optional<unsigned> mode = std::nullopt);
    static bool writeAtomic(const std::string& path, const Data& bytes,
                            std::optional<unsigned> mode = std::nullopt);

    // A temporary file of writeAtomic is named "<name>.tmp-<pid>-<n>". One
    // left by a process killed on the way is removed by the first
    // writeAtomic of a later process into the same folder.
    //
    // writeAtomic for the entry `name` directly inside the folder open at
    // `folder` (a descriptor), with exactly `mode`: the temporary file is
    // made there without following links and renamed over the entry, so a
    // link standing at the name is replaced, never written through.
    static bool writeAtomicAt(int folder, const std::string& name, std::string_view bytes, unsigned mode);

    // The process id and number a temporary file's name carries after the
    // marker ("<file><marker><pid>-<n>"), or none when it is no such name.
    struct TemporaryName {
        int pid = 0;
        unsigned long long number = 0;
    };
    static std::optional<TemporaryName> temporaryNameOf(std::string_view name, std::string_view marker);
    // Removes from the folder the temporary files (named as above) of
    // processes that have ended, and answers their names. Only regular files
    // of this user are touched. Those of another running process stay; one
    // under this process's own id stays only when its number is below
    // `namedByThisProcess` (the counter of numbers this process has given,
    // read once the folder is listed, so a write under way in another thread
    // keeps its file): the others were left by an ended process whose id it
    // now has.
    static std::vector<std::string> removeTemporariesOfEndedProcesses(
        const std::string& folder, std::string_view marker,
        const std::atomic<unsigned long long>& namedByThisProcess);

    // "Complete" protection: kPrivateMode.
    static bool setProtectionComplete(const std::string& path);
    // Whether no one but the owner has any access to the file.
    static bool isProtectionComplete(const std::string& path);

    // Marks the file as not to be backed up (the user xattr
    // "user.tq.exclude-from-backup"). Where the file system keeps no user
    // attributes there is no backup to exclude from, so that is success too.
    // False when nothing stands at the path.
    static bool excludeFromBackup(const std::string& path);
};

}  // namespace fnd
