#pragma once
// A lock one process of the machine holds on a file, for the rest of its
// life: what two processes of one application on one folder must not do at
// once (log in, change whose data the folder holds) is done by the one that
// holds it, and the other is told so.
//
// The lock is the process's, not an object's: every caller in the process
// shares it, and a second take in the same process succeeds at once. A
// child made by fork is another process: it holds nothing until it takes the
// lock itself, which fails while its parent holds it. The lock goes when the
// process ends (a kill too: the kernel lets it go), never before.
//
// Thread-safe.
#include <optional>
#include <string>

namespace fnd {

class ProcessLock {
  public:
    // Takes the lock on the file at `path` (made, mode 0600, when missing,
    // with its folder) unless this process holds it already. None when the
    // process holds it afterwards; else why not, in words: another process
    // holds it, or the file cannot be opened. The process holds one such
    // lock: a take of another path (a test that moves the application's
    // root) lets the previous one go once the new one is held.
    static std::optional<std::string> hold(const std::string& path);
    // Whether this process holds the lock on `path`.
    static bool holds(const std::string& path);
};

}  // namespace fnd
