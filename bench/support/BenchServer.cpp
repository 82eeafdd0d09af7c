/*
 * Brings up a sync server inside the benchmark process, gives the client's store the record schema
 * from the server's own dataset, and signs in over HTTP to get an access token. The constructor
 * does this in order, and a step that fails returns at once, which leaves the token empty.
 */
#include "BenchServer.h"

#include "datamodel/TQMItemSchema.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "net/HttpRequest.h"
#include "store/TQMDataManager.h"
#include "syncserver/SyncServer.h"

namespace tqbench {

RecordsServer::RecordsServer(std::int64_t count, tq::TQMDataManager& store) {
    const std::string dataset = std::string(TQ_FIXTURES_DIR) + "/syncserver/bench";
    syncserver::SyncServerOptions options;
    options.datasetFolder = dataset;
    options.generateCount = count;
    server_ = std::make_unique<syncserver::SyncServer>(options);
    std::string error;
    if (!server_->start(&error)) return;
    // The client's schema of the records, as the server's dataset has it.
    const auto bytes = fnd::Files::readAll(dataset + "/communities/Acme/schemas/Record.json");
    if (!bytes) return;
    std::string schema(bytes->begin(), bytes->end());
    // Fills in the community as the dataset's template leaves it open. The placeholder is 13
    // characters long, and the search can restart from the front because "Acme" does not contain
    // it.
    for (auto at = schema.find("{{COMMUNITY}}"); at != std::string::npos; at = schema.find("{{COMMUNITY}}"))
        schema.replace(at, 13, "Acme");
    if (!store.processItemSchema(tq::TQMItemSchema::initWithJSONString(schema), schema)) return;

    auto login = net::HttpRequest::create(server_->baseUrl() + "/tz/api/oauth2/token", "POST");
    login->addFormField("client_id", "TarvexQuorvelin");
    login->addFormField("scope", "community=Acme deviceId=B1 ");
    login->addFormField("grant_type", "password");
    login->addFormField("username", "bench");
    login->addFormField("password", "bench-pw");
    const auto result = login->startSync();
    if (!result.response) return;
    token_ = fnd::Json::parse(result.response->text())["access_token"].stringValue();
}

// Defined here because the header only declares SyncServer, and unique_ptr needs the complete type
// to delete it.
RecordsServer::~RecordsServer() = default;

}  // namespace tqbench
