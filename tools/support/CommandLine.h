#pragma once
// The command lines of the project's programs (tq-demo, tq-syncserver,
// render-sample), behaving as users expect: --help (or -h) prints what each
// option does to standard output and ends with 0; an unknown flag, a missing
// value or a value an option refuses is named on standard error with the
// usage line and ends with 2.
//
//   tools::CommandLine cli("render-sample", "[out.png] [scale]", "Draws the sample screen.");
//   cli.option("--port", "<n>", "the port", [&](const std::string& v) { return tools::parseNumber(v, 0, 65535, port); });
//   if (auto code = cli.parse(argc, argv)) return *code;
//
// A setter returns "" to accept the value, else why it is refused.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tools {

class CommandLine {
  public:
    using Setter = std::function<std::string(const std::string& value)>;

    CommandLine(std::string program, std::string synopsis, std::string description);

    // An option without a value.
    void flag(std::string name, std::string help, std::function<void()> set);
    // An option followed by its value (a separate word, or "--name=value").
    void option(std::string name, std::string valueName, std::string help, Setter set);
    // The next word that is not an option, in order; each at most once.
    void positional(std::string name, std::string help, Setter set);

    // nullopt: go on; else the exit code the program ends with now.
    std::optional<int> parse(int argc, const char* const* argv);

    // The text --help prints.
    std::string helpText() const;

  private:
    struct Entry {
        std::string name, valueName, help;
        Setter set;
        std::function<void()> setFlag;
    };
    int refuse(const std::string& why) const;

    std::string program_, synopsis_, description_;
    std::vector<Entry> options_;
    std::vector<Entry> positionals_;
};

// The whole of `text` as a decimal integer within [min, max]: "" and stores
// it, else why not.
std::string parseNumber(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& out);
// The whole of `text` as a finite number above zero.
std::string parsePositive(const std::string& text, double& out);

}  // namespace tools
