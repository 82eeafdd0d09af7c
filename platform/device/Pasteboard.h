#pragma once
// A pasteboard: the general one, or a named one that sibling applications
// share. Each pasteboard is a folder under one shared folder, and each item
// type a file in it, so two processes that use the same shared folder see
// each other's items. Names and types are written into file names escaped,
// so no name can reach outside the shared folder. Sibling applications run
// as the same user, and the items (customer data) wait there until the
// receiver runs: the folders the pasteboards make are the owner's alone
// (0700), and so are the item files (0600).
//
// Anything that can write the shared folder can plant a link, a FIFO or a
// huge file in it. So a pasteboard's folder is opened without following a
// link and taken only when it is the effective user's own and closed to
// everybody else (else it is refused, with a line in the system log, and
// the pasteboard is not found or made); the shared folder must be the
// user's own private folder too. Items are read, written and removed
// relative to that open folder; an item is read only when it is a regular
// file of at most kMaxItemBytes (never through a link, never blocking on a
// FIFO). Writing data replaces what the pasteboard held (one item at a
// time): the other regular files directly in the folder are removed, and
// nothing else, never recursively.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Value.h"

namespace dev {

class Pasteboard {
  public:
    // The item type of plain text.
    static constexpr const char* kStringType = "public.utf8-plain-text";
    static constexpr const char* kGeneralName = "general";
    // The largest item read: the limit of a body held in memory.
    static constexpr std::uint64_t kMaxItemBytes = 64u << 20;

    // --- finding pasteboards
    static std::shared_ptr<Pasteboard> general();
    // A new pasteboard with a fresh unique name.
    static std::shared_ptr<Pasteboard> withUniqueName();
    // The pasteboard of that name when it exists; never creates one.
    static std::shared_ptr<Pasteboard> find(const std::string& name);
    // The pasteboard of that name, created when missing; none for an empty name.
    static std::shared_ptr<Pasteboard> create(const std::string& name);
    // Removes the named pasteboard and its items (its regular files; the
    // folder goes only when nothing else was in it); false when there was
    // none, it was refused, or something was left.
    static bool remove(const std::string& name);

    // The shared folder (default: fnd::FileLocations::sharedRoot() +
    // "/Pasteboards", so $XDG_DATA_HOME/tqkit/Pasteboards, with
    // ~/.local/share when XDG_DATA_HOME is unset, and without a home only a
    // private folder of the user's own in the temporary folder). The host
    // or a test may move it.
    static std::string folder();
    static void setFolder(std::string folder);
    static void resetForTesting();

    // --- one pasteboard
    const std::string& name() const { return name_; }
    bool persistent() const;
    void setPersistent(bool persistent);

    std::optional<std::string> string() const;
    bool setString(const std::string& text);
    std::optional<fnd::Data> data(const std::string& type) const;
    // False for an empty type or when the item cannot be written.
    bool setData(const fnd::Data& data, const std::string& type);

    explicit Pasteboard(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}

  private:
    std::string name_;
    std::string path_;  // the pasteboard's folder
};

}  // namespace dev
