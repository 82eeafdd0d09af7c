#pragma once
// Fills the server's state from a dataset folder: server.json (users,
// communities, settings), global schemas, and per community its schemas,
// roles, definitions, application definitions and items. Placeholders
// "{{BASE_URL}}", "{{ALT_BASE_URL}}", "{{PORT}}" and "{{COMMUNITY}}" are
// replaced in every file before it is parsed. The loader fills in the item
// headers a dataset leaves out, and derives Community, SystemUser and User
// items from the users. A broken dataset stops the load with a message that
// names the file (and the element).
#include <cstdint>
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
};

class SeedLoader {
  public:
    SeedLoader(ServerData& data, ServerSettings& settings, SeedContext context);
    // False with *error set when the dataset is broken; the state may then be
    // partly filled.
    bool load(const std::string& folder, std::string* error);

  private:
    struct Impl;
    ServerData& data_;
    ServerSettings& settings_;
    SeedContext context_;
};

}  // namespace syncserver
