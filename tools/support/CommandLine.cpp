/*
 * Turns a program's argument words into calls of the setters it registered, and builds the help
 * text from the same entries. Registration has to come first, since parsing looks names and
 * positions up in those lists as they stand. Words are handled from left to right and each setter
 * runs when its word is reached, so values accepted before a refused word are already stored. The
 * two number parsers serve as setter bodies and write their output only on success.
 */
#include "support/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tools {

CommandLine::CommandLine(std::string program, std::string synopsis, std::string description)
    : program_(std::move(program)), synopsis_(std::move(synopsis)), description_(std::move(description)) {}

void CommandLine::flag(std::string name, std::string help, std::function<void()> set) {
    // A filled setFlag is what marks an entry as taking no value; parse() branches on it before it
    // looks for one.
    options_.push_back({std::move(name), "", std::move(help), nullptr, std::move(set)});
}

void CommandLine::option(std::string name, std::string valueName, std::string help, Setter set) {
    options_.push_back({std::move(name), std::move(valueName), std::move(help), std::move(set), nullptr});
}

void CommandLine::positional(std::string name, std::string help, Setter set) {
    positionals_.push_back({std::move(name), "", std::move(help), std::move(set), nullptr});
}

std::string CommandLine::helpText() const {
    std::string text = "usage: " + program_ + " " + synopsis_ + "\n";
    if (!description_.empty()) text += "\n" + description_ + "\n";
    auto add = [&](const Entry& e) {
        std::string head = "  " + e.name + (e.valueName.empty() ? "" : " " + e.valueName);
        // Help starts in column 24: "  -h, --help" is 12 characters and gets 12 spaces, while a
        // head of 24 or more puts its help on the next line.
        if (head.size() < 24) head.resize(24, ' ');
        else head += "\n" + std::string(24, ' ');
        // A help text's own line breaks continue in its column.
        for (char c : e.help) head += c == '\n' ? "\n" + std::string(24, ' ') : std::string(1, c);
        text += head + "\n";
    };
    if (!positionals_.empty()) text += "\narguments:\n";
    for (const auto& e : positionals_) add(e);
    text += "\noptions:\n";
    for (const auto& e : options_) add(e);
    add(Entry{"-h, --help", "", "print this help and exit", nullptr, nullptr});
    return text;
}

int CommandLine::refuse(const std::string& why) const {
    std::fprintf(stderr, "%s: %s\nusage: %s %s\n(%s --help describes each option)\n", program_.c_str(), why.c_str(),
                 program_.c_str(), synopsis_.c_str(), program_.c_str());
    return 2;
}

std::optional<int> CommandLine::parse(int argc, const char* const* argv) {
    std::size_t nextPositional = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fputs(helpText().c_str(), stdout);
            return 0;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" and an empty word count as positionals, as does everything after "--", even
        // "--help".
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (nextPositional >= positionals_.size()) return refuse("unexpected argument \"" + arg + "\"");
            const auto& entry = positionals_[nextPositional++];
            if (auto why = entry.set(arg); !why.empty()) return refuse(entry.name + " \"" + arg + "\": " + why);
            continue;
        }
        const auto equals = arg.find('=');
        // "--port=80" splits at index 6 into "--port" and "80"; without "=", equals is npos and
        // substr keeps the whole word. Later "=" signs stay in the value.
        const std::string name = arg.substr(0, equals);
        const Entry* entry = nullptr;
        for (const auto& e : options_)
            if (e.name == name) entry = &e;
        if (!entry) return refuse("unknown option " + name);
        if (entry->setFlag) {
            if (equals != std::string::npos) return refuse(name + " takes no value");
            entry->setFlag();
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < argc) {
            // The next word is taken whatever it looks like, so a value may begin with "-"; the
            // increment keeps the loop from reading it again as an option.
            value = argv[++i];
        } else {
            return refuse(name + " needs a value " + entry->valueName);
        }
        if (auto why = entry->set(value); !why.empty()) return refuse(name + " \"" + value + "\": " + why);
    }
    return std::nullopt;
}

std::string parseNumber(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& out) {
    const std::string range = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    // The character check turns away leading blanks, which strtoll would skip. Misplaced signs
    // such as "5-3" pass here and fail below, where the end pointer stops short.
    if (text.empty() || text.find_first_not_of("+-0123456789") != std::string::npos) return "not " + range;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || value < min || value > max) return "not " + range;
    out = value;
    return "";
}

std::string parsePositive(const std::string& text, double& out) {
    errno = 0;
    char* end = nullptr;
    // Empty text never reaches strtod and leaves end null, so the test below checks for it before
    // using end. isfinite is needed for "nan", which is not <= 0.
    const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value) || value <= 0)
        return "not a number above 0";
    out = value;
    return "";
}

}  // namespace tools
