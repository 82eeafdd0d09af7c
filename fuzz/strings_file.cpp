// Any bytes read as a strings table must give a table or nothing without
// crashing, and a table written back out with quoted, escaped texts must read
// back as the same table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/StringsFile.h"

namespace {

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto table = fnd::StringsFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!table) return 0;
    std::string written;
    for (const auto& [key, value] : *table) {
        if (!value.isString()) std::abort();
        written += quoted(key) + " = " + quoted(value.string()) + ";\n";
    }
    auto again = fnd::StringsFile::parse(written);
    if (!again || again->size() != table->size()) std::abort();
    auto it = again->begin();
    for (const auto& [key, value] : *table) {
        if (it->first != key || !(it->second == value)) std::abort();
        ++it;
    }
    return 0;
}
