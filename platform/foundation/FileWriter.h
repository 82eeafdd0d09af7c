#pragma once
// Writes a file in pieces: opening deletes whatever stood at the path and
// creates it empty; each append adds one UTF-8 chunk at the end; close (or
// destruction) finishes it. Used for documents built up over a long run.
// The file takes `mode` when given, else 0666 less the umask.
#include <optional>
#include <string>
#include <string_view>

namespace fnd {

class FileWriter {
  public:
    explicit FileWriter(std::string path, std::optional<unsigned> mode = std::nullopt);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Deletes the file and creates it empty, open for appending. Opening again
    // starts over.
    bool open();
    bool isOpen() const { return fd_ >= 0; }
    // Adds the bytes at the end; false when not open or the write failed.
    // The first failure stands: every later append fails without writing,
    // and close() reports it.
    bool append(std::string_view chunk);
    // Flushes and closes; true when every byte reached the file.
    bool close();

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::optional<unsigned> mode_;
    int fd_ = -1;
    bool failed_ = false;
};

}  // namespace fnd
