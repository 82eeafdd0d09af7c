#pragma once
// Where the application keeps its files: documents, caches, application
// support and the library folder (user defaults live under it).
//
// Every folder sits under one root, the application's home. The host may move
// the root; tests point it at a temporary folder. A folder is created when it
// is first asked for, as the platform's folders always existed.
#include <string>

namespace fnd {

class FileLocations {
  public:
    // <root>/Documents
    static std::string documentsDir();
    // <root>/Library/Caches
    static std::string cachesDir();
    // <root>/Library/Application Support
    static std::string appSupportDir();
    // <root>/Library
    static std::string libraryDir();

    // The root unless set: $XDG_DATA_HOME/tqkit/<main bundle identifier>
    // (~/.local/share when XDG_DATA_HOME is unset; no identifier, no last
    // component). With neither variable it lies in the shared temporary
    // folder ($TMPDIR, else /tmp), "<temp>/tqkit[/<identifier>]", and is
    // taken only when "<temp>/tqkit" and the root are the effective user's
    // own private folders (made so when missing; not links, no access for
    // group or others). Anyone may have made them first, so otherwise the
    // root is refused: the system log says so once, and the root is a path
    // where nothing can be made, so nothing is stored.
    static std::string root();
    // The folder every application of the user shares (what sibling
    // applications hand each other lies below it): the default root without
    // the bundle identifier, "$XDG_DATA_HOME/tqkit" and so on, on the same
    // rules. Without a home it is "<temp>/tqkit" only when that is the
    // effective user's own private folder; otherwise it is refused the same
    // way (a path where nothing can be made). setRoot does not move it.
    static std::string sharedRoot();
    static void setRoot(std::string root);
    // Back to the default root.
    static void resetForTesting();
};

}  // namespace fnd
