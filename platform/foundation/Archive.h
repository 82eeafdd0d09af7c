#pragma once
// Keyed archiving: an object graph of Values and archivable objects written
// as JSON text with class names, and read back. Objects are made again by
// class name through ClassRegistry<Object>::shared(), so only registered
// classes can be read; anything else fails the whole read.
//
// Every Value kind survives the round trip with its kind (Int32 stays Int32,
// a decimal stays a decimal). An object shared by two places is written twice
// and read back as two objects; an object that contains itself is an error.
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace fnd {

class ArchiveEncoder;
class ArchiveDecoder;

// What an archivable class implements (beside deriving from Object and
// registering itself in ClassRegistry<Object> under its className()).
class Coding {
public:
    virtual ~Coding() = default;
    // Writes the object's properties, one key each.
    virtual void encodeWithCoder(ArchiveEncoder& coder) const = 0;
    // Fills a freshly made instance; answers false when the archive is unusable.
    virtual bool initWithCoder(const ArchiveDecoder& coder) = 0;
};

class ArchiveEncoder {
public:
    // Stores a value under a key; nil stores nothing. Objects inside must be
    // archivable.
    void encode(const std::string& key, const Value& value) { fields_[key] = value; }
    const Dictionary& fields() const { return fields_; }

private:
    Dictionary fields_;
};

class ArchiveDecoder {
public:
    explicit ArchiveDecoder(Dictionary fields) : fields_(std::move(fields)) {}
    // The value stored under a key; nil when absent.
    const Value& decode(const std::string& key) const;
    bool contains(const std::string& key) const { return fields_.count(key) > 0; }

private:
    Dictionary fields_;
};

// The archive text of a value; nullopt (and `error`) when something in it
// cannot be archived (an object that is not Coding or contains itself, a
// nesting beyond the JSON writer's depth).
std::optional<std::string> archive(const Value& root, Error* error = nullptr);
// The value read back; nil (and `error`) for text that is not an archive, an
// unregistered class, or an object that refuses its fields.
Value unarchive(std::string_view text, Error* error = nullptr);

}  // namespace fnd
