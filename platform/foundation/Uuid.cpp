#include "foundation/Uuid.h"

#include <uuid/uuid.h>

#include <mutex>

namespace fnd {

namespace {

std::mutex& generatorMutex() {
    static std::mutex m;
    return m;
}

Uuid::Generator& installedGenerator() {
    // Never destroyed: the library's threads may use it past the end of main.
    static Uuid::Generator& g = *new Uuid::Generator();
    return g;
}

std::string randomUuid() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    char text[37];
    uuid_unparse_upper(bytes, text);
    return text;
}

}  // namespace

std::string Uuid::make() {
    Generator g;
    {
        std::lock_guard<std::mutex> lock(generatorMutex());
        g = installedGenerator();
    }
    return g ? g() : randomUuid();
}

void Uuid::setGenerator(Generator generator) {
    std::lock_guard<std::mutex> lock(generatorMutex());
    installedGenerator() = std::move(generator);
}

}  // namespace fnd
