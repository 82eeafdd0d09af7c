#pragma once
// Fresh UUID texts in upper-case 8-4-4-4-12 form. The generator can be
// replaced so that tests see known identifiers.
#include <functional>
#include <string>

namespace fnd {

class Uuid {
public:
    using Generator = std::function<std::string()>;

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": a random UUID from libuuid, or
    // whatever the installed generator answers.
    static std::string make();

    // Installs a generator for every later make() call; an empty one restores
    // libuuid. Safe to call from any thread.
    static void setGenerator(Generator generator);
};

}  // namespace fnd
