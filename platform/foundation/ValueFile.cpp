/*
 * Flattens a Value tree into bytes and rebuilds it. Encoding walks the tree recursively and
 * appends tags and payloads to one string; decoding follows the same recursion with a single
 * cursor that the reader's helpers advance. The two sides mirror each other case by case, so a
 * layout change in one needs the same change in the other. A failure at any depth travels up as
 * false or nullopt, and the caller gets no partial result.
 */
#include "foundation/ValueFile.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace fnd {
namespace {

constexpr char kMagic[] = "TQV1";
// Leaves out the terminating NUL that the array above also holds.
constexpr std::size_t kMagicSize = 4;
// Deeper nesting is no file we wrote; refuse it before the stack runs out.
constexpr int kMaxValueDepth = 512;

// These numbers are stored in the encoded bytes, so a new tag belongs at the end: inserting or
// reordering would make existing data decode as other kinds. Zero is no tag, and the reader
// refuses it.
enum Tag : std::uint8_t {
    kNull = 1,
    kFalse,
    kTrue,
    kInt32,
    kInt64,
    kDouble,
    kDecimal,
    kString,
    kDate,
    kData,
    kArray,
    kDictionary
};

// Shifting instead of copying memory keeps the byte order the same on every host: 0x01020304 is
// written as 04 03 02 01.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putU64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Stores the bit pattern, not a rounded text, so even the sign of a negative zero survives.
void putDouble(std::string& out, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    putU64(out, bits);
}

// Checks the length before writing anything, since a longer one would be cut off by the 32-bit
// prefix.
bool putBytes(std::string& out, const void* p, std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) return false;
    putU32(out, static_cast<std::uint32_t>(n));
    out.append(static_cast<const char*>(p), n);
    return true;
}

// Appends the encoding of one value, calling itself for elements. On false, `out` may already hold
// a tag or some elements; encode() drops the whole string then.
bool put(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Nil:
        case Value::Kind::Object:
            return false;
        case Value::Kind::Null:
            out += static_cast<char>(kNull);
            return true;
        case Value::Kind::Boolean:
            out += static_cast<char>(v.boolValue() ? kTrue : kFalse);
            return true;
        case Value::Kind::Int32:
            out += static_cast<char>(kInt32);
            // The cast keeps the bits: -1 becomes FF FF FF FF, and the reader's cast back gives -1
            // again.
            putU32(out, static_cast<std::uint32_t>(v.intValue()));
            return true;
        case Value::Kind::Int64:
            out += static_cast<char>(kInt64);
            putU64(out, static_cast<std::uint64_t>(v.integerValue()));
            return true;
        case Value::Kind::Double:
            out += static_cast<char>(kDouble);
            putDouble(out, v.doubleValue());
            return true;
        case Value::Kind::Decimal: {
            const std::string& t = v.decimal().toString();
            out += static_cast<char>(kDecimal);
            return putBytes(out, t.data(), t.size());
        }
        case Value::Kind::String:
            out += static_cast<char>(kString);
            return putBytes(out, v.string().data(), v.string().size());
        case Value::Kind::Date:
            out += static_cast<char>(kDate);
            putDouble(out, v.date().timeIntervalSince1970());
            return true;
        case Value::Kind::Data:
            out += static_cast<char>(kData);
            return putBytes(out, v.data().data(), v.data().size());
        case Value::Kind::Array: {
            out += static_cast<char>(kArray);
            putU32(out, static_cast<std::uint32_t>(v.array().size()));
            for (const Value& e : v.array())
                if (!put(out, e)) return false;
            return true;
        }
        case Value::Kind::Dictionary: {
            out += static_cast<char>(kDictionary);
            putU32(out, static_cast<std::uint32_t>(v.dictionary().size()));
            // Entries go out in insertion order, and the reader inserts them in the order it meets
            // them, so the order survives.
            for (const auto& [key, e] : v.dictionary())
                if (!putBytes(out, key.data(), key.size()) || !put(out, e)) return false;
            return true;
        }
    }
    return false;
}

// Holds only a view, so the bytes must outlive the reader. The cursor i_ never passes s_.size(),
// which is why the subtractions below cannot wrap around.
class ValueFileReader {
  public:
    explicit ValueFileReader(std::string_view s) : s_(s) {}
    bool atEnd() const { return i_ == s_.size(); }

    // Reads the value at the cursor and leaves the cursor just behind it. The outermost value has
    // depth 0 and each container adds 1, so depth 512 is still read and 513 is refused. After a
    // nullopt the cursor may stand in the middle of a value.
    std::optional<Value> value(int depth) {
        if (depth > kMaxValueDepth || i_ >= s_.size()) return std::nullopt;
        auto tag = static_cast<std::uint8_t>(s_[i_++]);
        std::uint32_t u32 = 0;
        std::uint64_t u64 = 0;
        switch (tag) {
            case kNull:
                return Value::null();
            case kFalse:
                return Value(false);
            case kTrue:
                return Value(true);
            case kInt32:
                if (!u32At(u32)) return std::nullopt;
                return Value::int32(static_cast<std::int32_t>(u32));
            case kInt64:
                if (!u64At(u64)) return std::nullopt;
                return Value::int64(static_cast<std::int64_t>(u64));
            case kDouble:
            // Both carry the same eight bytes; only the tag tells a date from a plain number.
            case kDate: {
                if (!u64At(u64)) return std::nullopt;
                double d;
                std::memcpy(&d, &u64, sizeof d);
                return tag == kDate ? Value(Date(d)) : Value(d);
            }
            case kDecimal: {
                auto t = bytes();
                if (!t) return std::nullopt;
                auto d = Decimal::fromString(std::string(*t));
                if (!d) return std::nullopt;
                return Value(*d);
            }
            case kString: {
                auto t = bytes();
                if (!t) return std::nullopt;
                return Value(std::string(*t));
            }
            case kData: {
                auto t = bytes();
                if (!t) return std::nullopt;
                auto* p = reinterpret_cast<const std::uint8_t*>(t->data());
                return Value(Data(p, p + t->size()));
            }
            case kArray: {
                // Every element takes at least one byte, so a count beyond the
                // remaining bytes is corrupt; checking first keeps reserve() sane.
                if (!u32At(u32) || u32 > s_.size() - i_) return std::nullopt;
                Array a;
                a.reserve(u32);
                for (std::uint32_t n = 0; n < u32; ++n) {
                    auto e = value(depth + 1);
                    if (!e) return std::nullopt;
                    a.push_back(std::move(*e));
                }
                return Value(std::move(a));
            }
            case kDictionary: {
                // An entry takes at least five bytes (key length and value tag), so this bound is
                // loose, but it turns away absurd counts before the loop starts.
                if (!u32At(u32) || u32 > s_.size() - i_) return std::nullopt;
                Dictionary d;
                for (std::uint32_t n = 0; n < u32; ++n) {
                    auto key = bytes();
                    if (!key) return std::nullopt;
                    auto e = value(depth + 1);
                    if (!e) return std::nullopt;
                    // When a key is repeated, the last value wins and the key keeps its first
                    // position.
                    d.insert_or_assign(std::string(*key), std::move(*e));
                }
                return Value(std::move(d));
            }
            default:
                return std::nullopt;
        }
    }

  private:
    bool u32At(std::uint32_t& v) {
        // Comparing what is left, rather than i_ + 4 with the size, cannot overflow. A short read
        // leaves the cursor unmoved.
        if (s_.size() - i_ < 4) return false;
        v = 0;
        // Going through uint8_t first stops a negative char from spreading sign bits over the
        // higher bytes. Bytes 2C 01 00 00 give 0x2C + (0x01 << 8) = 300.
        for (int k = 0; k < 4; ++k)
            v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(s_[i_ + k])) << (8 * k);
        i_ += 4;
        return true;
    }
    bool u64At(std::uint64_t& v) {
        if (s_.size() - i_ < 8) return false;
        v = 0;
        for (int k = 0; k < 8; ++k)
            v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(s_[i_ + k])) << (8 * k);
        i_ += 8;
        return true;
    }
    // Reads a length and that many bytes. The result points into the input, so callers copy it
    // into the Value they build; length 0 gives an empty view, not nullopt.
    std::optional<std::string_view> bytes() {
        std::uint32_t n = 0;
        if (!u32At(n) || n > s_.size() - i_) return std::nullopt;
        auto out = s_.substr(i_, n);
        i_ += n;
        return out;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<std::string> ValueFile::encode(const Value& value) {
    std::string out(kMagic, kMagicSize);
    if (!put(out, value)) return std::nullopt;
    return out;
}

std::optional<Value> ValueFile::decode(std::string_view bytes) {
    // substr() clips at the end, so input shorter than the magic compares unequal instead of
    // throwing.
    if (bytes.substr(0, kMagicSize) != std::string_view(kMagic, kMagicSize)) return std::nullopt;
    ValueFileReader reader(bytes.substr(kMagicSize));
    auto v = reader.value(0);
    // Bytes left over after a complete value make the whole input invalid.
    if (!v || !reader.atEnd()) return std::nullopt;
    return v;
}

}  // namespace fnd
