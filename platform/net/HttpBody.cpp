/*
 * Gathers the content of a request body and encodes it into bytes with a matching content type. A
 * body has one kind at a time: each method that adds or sets content first calls switchTo, which
 * clears the body when the kind changes. encode leaves the gathered content alone, so it can be
 * called again; files given by path are read at that point, and a failure returns no body and
 * fills error if there is one.
 */
#include "net/HttpBody.h"

#include "foundation/Files.h"
#include "foundation/Gzip.h"
#include "foundation/PercentEncoding.h"
#include "net/NetError.h"

namespace net {
namespace {

void append(fnd::Data& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Quotes a multipart parameter; CR, LF and quotes would end the header early.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\r' || c == '\n') {
            out += "%";
            static const char* hex = "0123456789ABCDEF";
            // High four bits first: a quote (0x22) becomes %22 and a line feed %0A. Other
            // characters, "%" included, pass unchanged.
            out += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

void HttpBody::switchTo(Kind kind) {
    // Content of the same kind must survive, or a second form field would wipe out the first.
    if (kind_ != kind) {
        clear();
        kind_ = kind;
    }
}

void HttpBody::addFormField(std::string name, std::string value) {
    switchTo(Kind::Form);
    fields_.push_back({std::move(name), std::move(value)});
}

void HttpBody::addMultipartField(std::string name, std::string value) {
    switchTo(Kind::Multipart);
    fields_.push_back({std::move(name), std::move(value)});
}

void HttpBody::addMultipartFile(FileEntry entry) {
    switchTo(Kind::Multipart);
    files_.push_back(std::move(entry));
}

void HttpBody::setRaw(fnd::Data bytes, std::string contentType, bool gzipped) {
    switchTo(Kind::Raw);
    raw_ = std::move(bytes);
    rawContentType_ = std::move(contentType);
    gzipped_ = gzipped;
}

std::optional<EncodedBody> HttpBody::encode(const std::string& boundary, fnd::Error* error) const {
    EncodedBody body;
    switch (kind_) {
        case Kind::None:
            break;
        case Kind::Form: {
            std::string text;
            for (const auto& field : fields_) {
                // Fields a=1 and b=2 give "a=1&b=2". Even an empty field writes "=", so the text
                // is empty only before the first one.
                if (!text.empty()) text += '&';
                text += fnd::urlEncodeForm(field.name) + "=" + fnd::urlEncodeForm(field.value);
            }
            append(body.bytes, text);
            body.contentType = "application/x-www-form-urlencoded";
            break;
        }
        case Kind::Multipart: {
            for (const auto& field : fields_) {
                // Values and file bytes go in as they are, so the caller must choose a boundary
                // that occurs in none of them. The blank line ends the part's headers.
                append(body.bytes, "--" + boundary + "\r\nContent-Disposition: form-data; name=" +
                                       quoted(field.name) + "\r\n\r\n" + field.value + "\r\n");
            }
            for (const auto& file : files_) {
                std::optional<fnd::Data> bytes = file.data;
                // Bytes held in memory win over the path; the file is read only when there are
                // none.
                if (!bytes) bytes = fnd::Files::readAll(file.path);
                if (!bytes) {
                    if (error)
                        *error =
                            makeNetError(kNetErrorFile, "cannot read the file of part " + file.fieldName);
                    return std::nullopt;
                }
                std::string type = file.contentType.empty() ? "application/octet-stream" : file.contentType;
                append(body.bytes, "--" + boundary + "\r\nContent-Disposition: form-data; name=" +
                                       quoted(file.fieldName) + "; filename=" + quoted(file.fileName) +
                                       "\r\nContent-Type: " + type + "\r\n\r\n");
                body.bytes.insert(body.bytes.end(), bytes->begin(), bytes->end());
                append(body.bytes, "\r\n");
            }
            // The two dashes after the boundary mark the end of the last part; without them the
            // body looks cut short.
            append(body.bytes, "--" + boundary + "--\r\n");
            body.contentType = "multipart/form-data; boundary=" + boundary;
            break;
        }
        case Kind::Raw: {
            body.contentType = rawContentType_;
            if (gzipped_) {
                auto packed = fnd::gzip(raw_);
                if (!packed) {
                    if (error) *error = makeNetError(kNetErrorBadBody, "cannot compress the request body");
                    return std::nullopt;
                }
                // The content type still describes the bytes before compression; contentEncoding
                // tells the receiver to unpack them first.
                body.bytes = std::move(*packed);
                body.contentEncoding = "gzip";
            } else {
                body.bytes = raw_;
            }
            break;
        }
    }
    return body;
}

}  // namespace net
