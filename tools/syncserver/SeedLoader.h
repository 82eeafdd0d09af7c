#pragma once
// Fills the server's state from a dataset folder: server.json (users,
// communities, settings), global schemas, and per community its schemas,
// roles, definitions, application definitions and items. Placeholders
// "{{BASE_URL}}", "{{ALT_BASE_URL}}", "{{PORT}}" and "{{COMMUNITY}}" are
// replaced in every file before it is parsed. The loader fills in the item
// headers a dataset leaves out, and derives Community, SystemUser and User
// items from the users. A broken dataset stops the load with a message that
// names the file (and the element).
//
// Large datasets are generated at load time rather than stored: a file
// "communities/<C>/generate/<Type>.json" describes them compactly:
//
//   {"count": 2500, "idPrefix": "Order-G",
//    "data": {"orderNo": "O-{n}", "qty": {"int": [1, 20]}, "total": {"decimal": [5, 500]},
//             "region": {"oneOf": ["/Region/region[West]", "/Region/region[East]"]},
//             "dueAt": {"date": ["2024-01-01T00:00:00Z", 3600]},
//             "lines": [{"sku": "S-{n}", "quantity": {"int": [1, 5]}}]}}
//
// Item n (1 to count) gets id and client id "<idPrefix><n>" ("<Type>-G<n>"
// by default). In "data", "{n}" in a text is replaced by n; {"int": [lo,
// hi]} and {"decimal": [lo, hi]} are numbers in that range, {"oneOf": [...]}
// one of the values, {"date": [start, step seconds]} start + n steps; they
// are drawn from the seed, so a dataset is the same on every load. Anything
// else is copied as it is.
#include <cstdint>
#include <optional>
#include <string>

#include "syncserver/ServerData.h"
#include "syncserver/ServerSettings.h"

namespace syncserver {

struct SeedContext {
    std::string baseUrl;     // "http://127.0.0.1:<port>"
    std::string altBaseUrl;  // "http://127.0.0.2:<port>"
    int port = 0;
    double now = 0;          // server clock at the load, seconds since 1970
    std::uint64_t seed = 0;  // revision ids derive from it
    // When set, replaces the "count" of every generated type (benchmarks
    // choose their size).
    std::optional<std::int64_t> generateCount;
};

class SeedLoader {
  public:
    SeedLoader(ServerData& data, ServerSettings& settings, SeedContext context);
    // False with *error set when the dataset is broken or cannot be stored;
    // the state then holds none of it (see ServerData::seeding()).
    bool load(const std::string& folder, std::string* error);
    // Reads only the settings of server.json, for a server that keeps the
    // state it already has.
    bool loadSettings(const std::string& folder, std::string* error);

  private:
    struct Impl;
    ServerData& data_;
    ServerSettings& settings_;
    SeedContext context_;
};

}  // namespace syncserver
