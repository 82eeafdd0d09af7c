#pragma once
// The loopback server on the "bench" dataset (generated "Record" items of 20
// fields in community "Acme"), as the benchmarks that read from a server
// share it: started, the client's Record schema processed into a store, and
// user "bench" signed in.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace syncserver {
class SyncServer;
}
namespace tq {
class TQMDataManager;
}

namespace tqbench {

class RecordsServer {
  public:
    // Starts the server with `count` records; the schema goes into `store`.
    // An empty token() says that something failed.
    RecordsServer(std::int64_t count, tq::TQMDataManager& store);
    ~RecordsServer();
    RecordsServer(const RecordsServer&) = delete;
    RecordsServer& operator=(const RecordsServer&) = delete;

    syncserver::SyncServer& server() const { return *server_; }
    // The sign-in token of user "bench" (device "B1"); empty on failure.
    const std::string& token() const { return token_; }

  private:
    std::unique_ptr<syncserver::SyncServer> server_;
    std::string token_;
};

}  // namespace tqbench
