#pragma once
// The body of a request: nothing, url-encoded form fields, a multipart form
// of text fields and file entries, or raw bytes (JSON), optionally gzipped by
// the client. Fields and parts keep the order they were added in.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace net {

struct FormField {
    std::string name;
    std::string value;
    friend bool operator==(const FormField&, const FormField&) = default;
};

// A file part of a multipart form: its bytes, or the path they are read from
// when the request starts.
struct FileEntry {
    std::string fieldName;
    std::string fileName;
    std::string contentType;
    std::optional<fnd::Data> data;
    std::string path;  // used when data is empty
    friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// A body as it goes on the wire.
struct EncodedBody {
    fnd::Data bytes;
    std::string contentType;      // empty: the caller's Content-Type stands
    std::string contentEncoding;  // "gzip" for a compressed raw body
};

class HttpBody {
  public:
    enum class Kind { None, Form, Multipart, Raw };

    Kind kind() const { return kind_; }

    // Each setter switches the body to its kind; the form setters drop what a
    // body of another kind held.
    void addFormField(std::string name, std::string value);
    void addMultipartField(std::string name, std::string value);
    void addMultipartFile(FileEntry entry);
    void setRaw(fnd::Data bytes, std::string contentType, bool gzipped);
    void clear() { *this = HttpBody(); }

    const std::vector<FormField>& fields() const { return fields_; }
    const std::vector<FileEntry>& files() const { return files_; }
    const fnd::Data& raw() const { return raw_; }
    const std::string& rawContentType() const { return rawContentType_; }
    bool gzipped() const { return gzipped_; }

    // The wire form. Multipart text fields come before the file parts, each
    // group in its own order. Fails when a file entry's path cannot be read.
    std::optional<EncodedBody> encode(const std::string& boundary, fnd::Error* error) const;

  private:
    void switchTo(Kind kind);

    Kind kind_ = Kind::None;
    std::vector<FormField> fields_;
    std::vector<FileEntry> files_;
    fnd::Data raw_;
    std::string rawContentType_;
    bool gzipped_ = false;
};

}  // namespace net
