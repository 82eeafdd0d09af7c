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
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/CommandLine.h"
#include "syncserver/SyncServer.h"

// Turns the command line into one options object, starts the server from it and then parks the
// main thread until a stop signal arrives. Option handlers write straight into the options while
// the line is parsed, so the checks that follow see the final values. The order matters: parse,
// check, block signals, and only then construct and start the server. Exit code 2 marks a missing
// dataset or password, 1 a failed start, and 0 a stop by signal.
int main(int argc, char** argv) {
    syncserver::SyncServerOptions options;
    tools::CommandLine cli("tq-syncserver",
                           "--dataset <folder> [--port <n>] [--listen <127.x.y.z>]... [--data <folder>] [--keep-data] "
                           "[--user <id>] [--seed <n>] [--generate-count <n>] [--control]",
                           "Runs the loopback sync server until SIGINT or SIGTERM; the first line written is\n"
                           "\"listening on <base URL>\". The password of --user is read from the environment\n"
                           "variable TQ_SYNCSERVER_PASSWORD, never from the command line.");
    // Builds a handler that stores the value as given and returns an empty string, meaning no
    // complaint. It keeps a reference to the field, so the options must outlive parsing.
    auto text = [](std::string& field) {
        return [&field](const std::string& value) {
            field = value;
            return std::string();
        };
    };
    cli.option("--dataset", "<folder>", "the dataset to serve (required), e.g. tests/fixtures/syncserver/demo",
               text(options.datasetFolder));
    cli.option("--port", "<n>", "the port to listen on, 0 to 65535; 0 (the default) picks a free one",
               [&](const std::string& value) {
                   std::int64_t port = 0;
                   // The upper bound keeps the cast below lossless: 65536 would wrap to 0 and
                   // silently ask for a free port.
                   auto why = tools::parseNumber(value, 0, 65535, port);
                   options.port = static_cast<std::uint16_t>(port);
                   return why;
               });
    cli.option("--listen", "<127.x.y.z>", "one more loopback address to listen on, e.g. 127.0.0.2 (repeatable)",
               [&](const std::string& value) {
                   // Appends, so repeated options add up instead of the last one winning.
                   options.extraAddresses.push_back(value);
                   return std::string();
               });
    cli.option("--data", "<folder>", "where the server keeps its data (default: a temporary folder, removed at the end)",
               text(options.dataFolder));
    cli.flag("--keep-data",
             "start from the state a server left in --data instead of seeding again\n"
             "(refused, with the cause, when its seeding did not store the whole dataset)",
             [&] { options.keepData = true; });
    cli.option("--user", "<id>", "a user to add, or whose password to replace, with TQ_SYNCSERVER_PASSWORD", text(options.user));
    cli.option("--seed", "<n>", "a seed for repeatable tokens and revision ids, a whole number", [&](const std::string& value) {
        std::int64_t seed = 0;
        // Parsed as signed, so the largest seed is INT64_MAX and the cast to unsigned keeps its
        // value.
        auto why = tools::parseNumber(value, 0, INT64_MAX, seed);
        options.seed = static_cast<std::uint64_t>(seed);
        return why;
    });
    cli.option("--generate-count", "<n>", "the count of every generated type of the dataset (default: as it says)",
               [&](const std::string& value) {
                   std::int64_t count = 0;
                   auto why = tools::parseNumber(value, 0, INT64_MAX, count);
                   options.generateCount = count;
                   return why;
               });
    cli.flag("--control", "serve the test API (\"/_test/...\") to loopback peers",
             [&] { options.controlInterface = true; });
    // Tests whether there is an exit code, not its value, so a code of 0 ends the program here
    // too.
    if (auto code = cli.parse(argc, argv)) return *code;
    if (options.datasetFolder.empty()) {
        std::fprintf(stderr, "tq-syncserver: --dataset <folder> is required (tq-syncserver --help)\n");
        return 2;
    }
    if (!options.user.empty()) {
        const char* password = std::getenv("TQ_SYNCSERVER_PASSWORD");
        // An unset variable and an empty one are both refused; the null test has to come first.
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
    // Output to a pipe is usually buffered in full, so without the flush a waiting parent process
    // might not see the line while sigwait blocks.
    std::fflush(stdout);
    int received = 0;
    // A signal that came during startup stays pending and is taken here at once. Both signals lead
    // to the same shutdown, so the number received is not examined.
    sigwait(&signals, &received);
    // Runs on the main thread as ordinary code, free of the limits on what a signal handler may
    // call.
    server.stop();
    return 0;
}
