/*
 * Turns property-list bytes into a tree of Values. libplist parses the input into nodes, convert()
 * walks them recursively and builds the Values, and the nodes are freed once the walk is over. A
 * failure at any depth makes the whole result nullopt, so callers never get a partly converted
 * list. Reading from a path only loads the bytes and takes the same route.
 */
#include "foundation/PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "foundation/Files.h"

namespace fnd {
namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr double kReferenceDateOffset = 978307200.0;
// Deeper nesting than this is no settings file; stop before the stack does.
constexpr int kMaxPlistDepth = 256;

// For the root only: plist_free releases the whole tree below it, so child nodes must not be given
// an owner of their own.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// For buffers that libplist allocates and leaves to the caller, here key text and data bytes.
struct CFree {
    void operator()(char* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, CFree>;

// The root has depth 0, so a node at depth 256 still converts and one at 257 fails the whole list.
std::optional<Value> convert(plist_t node, int depth) {
    if (node == nullptr || depth > kMaxPlistDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // Negative integers come back in two's complement.
            auto i = static_cast<std::int64_t>(u);
            // -5 arrives as 2^64 - 5, is cast back to -5 and fits an Int32; 3000000000 is above
            // 2147483647 and becomes an Int64.
            if (i >= std::numeric_limits<std::int32_t>::min() &&
                i <= std::numeric_limits<std::int32_t>::max())
                return Value::int32(static_cast<std::int32_t>(i));
            return Value::int64(i);
        }
        case PLIST_UID: {
            std::uint64_t u = 0;
            plist_get_uid_val(node, &u);
            // Stays an Int64 even when small, unlike an ordinary integer.
            return Value::int64(static_cast<std::int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            std::uint64_t length = 0;
            // Points into the node, so it must not be freed; the text is copied by length.
            const char* p = plist_get_string_ptr(node, &length);
            return Value(std::string(p != nullptr ? p : "", p != nullptr ? length : 0));
        }
        case PLIST_DATE: {
            std::int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // Shifts the date to seconds since 1970: sec 10 and usec 500000 give 978307210.5.
            return Value(Date(kReferenceDateOffset + sec + usec / 1e6));
        }
        case PLIST_DATA: {
            char* raw = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &raw, &length);
            // Unlike string text, this buffer belongs to the caller and is freed on return. A null
            // one yields empty Data.
            CString owned(raw);
            auto* bytes = reinterpret_cast<const std::uint8_t*>(raw);
            return Value(Data(bytes, bytes + (raw != nullptr ? length : 0)));
        }
        case PLIST_ARRAY: {
            Array out;
            std::uint32_t n = plist_array_get_size(node);
            out.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                auto v = convert(plist_array_get_item(node, i), depth + 1);
                if (!v) return std::nullopt;
                out.push_back(std::move(*v));
            }
            return Value(std::move(out));
        }
        case PLIST_DICT: {
            Dictionary out;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            if (it == nullptr) return Value(std::move(out));
            for (;;) {
                plist_t item = nullptr;
                // The key is looked at before it is read: libplist asserts
                // that a key node is a key, and a malformed list may hold
                // another kind there.
                plist_dict_next_item(node, it, nullptr, &item);
                if (item == nullptr) break;
                const plist_t keyNode = plist_dict_item_get_key(item);
                char* key = nullptr;
                if (keyNode != nullptr && plist_get_node_type(keyNode) == PLIST_KEY) plist_get_key_val(keyNode, &key);
                // Takes the key text before the recursion, so the failure return below frees it
                // too. It stays null when the node was no key.
                CString ownedKey(key);
                auto v = convert(item, depth + 1);
                if (!v || key == nullptr) {
                    // The iterator has no owning wrapper, so both ways out of the loop must free
                    // it by hand.
                    std::free(it);
                    return std::nullopt;
                }
                // A repeated key keeps the value that comes last.
                out.insert_or_assign(std::string(key), std::move(*v));
            }
            std::free(it);
            return Value(std::move(out));
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<Value> PropertyList::parse(std::string_view bytes) {
    // libplist takes a 32-bit length; a larger size would be cut short by the cast below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    plist_t root = nullptr;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (plist_is_binary(bytes.data(), length))
        plist_from_bin(bytes.data(), length, &root);
    else
        plist_from_xml(bytes.data(), length, &root);
    // After a failed parse root is still null, which convert() answers with nullopt.
    PlistPtr owned(root);
    return convert(root, 0);
}

std::optional<Value> PropertyList::read(const std::string& path) {
    auto data = Files::readAll(path);
    if (!data) return std::nullopt;
    return parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

}  // namespace fnd
