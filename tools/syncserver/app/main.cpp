// tq-syncserver: runs the loopback sync server until SIGINT or SIGTERM.
//
//   tq-syncserver --dataset <folder> [--port <n>] [--listen 127.0.0.2]...
//                 [--data <folder>] [--keep-data] [--user <id>] [--seed <n>]
//                 [--generate-count <n>] [--control]
//
// The password of --user is read from the environment variable
// TQ_SYNCSERVER_PASSWORD, never from the command line, where every local user
// could read it. The first line written is "listening on <base URL>".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "syncserver/SyncServer.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: tq-syncserver --dataset <folder> [--port <n>] [--listen <127.x.y.z>]... "
                 "[--data <folder>] [--keep-data] [--user <id>] [--seed <n>] [--generate-count <n>] "
                 "[--control]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    syncserver::SyncServerOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--dataset" && hasValue) {
            options.datasetFolder = argv[++i];
        } else if (arg == "--port" && hasValue) {
            const long port = std::strtol(argv[++i], nullptr, 10);
            if (port < 0 || port > 65535) return usage();
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--listen" && hasValue) {
            options.extraAddresses.emplace_back(argv[++i]);
        } else if (arg == "--data" && hasValue) {
            options.dataFolder = argv[++i];
        } else if (arg == "--user" && hasValue) {
            options.user = argv[++i];
        } else if (arg == "--seed" && hasValue) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--keep-data") {
            options.keepData = true;
        } else if (arg == "--generate-count" && hasValue) {
            const long long count = std::strtoll(argv[++i], nullptr, 10);
            if (count < 0) return usage();
            options.generateCount = count;
        } else if (arg == "--control") {
            options.controlInterface = true;
        } else {
            return usage();
        }
    }
    if (options.datasetFolder.empty()) return usage();
    if (!options.user.empty()) {
        const char* password = std::getenv("TQ_SYNCSERVER_PASSWORD");
        if (!password || !*password) {
            std::fprintf(stderr, "tq-syncserver: --user needs TQ_SYNCSERVER_PASSWORD in the environment\n");
            return 2;
        }
        options.password = password;
    }

    // Block the stop signals before any thread starts, so every thread
    // inherits the mask and sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    syncserver::SyncServer server(options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "tq-syncserver: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s\n", server.baseUrl().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
