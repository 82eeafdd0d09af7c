/*
 * Tests the secret for emptiness and reads nothing else of it.
 */
#include "core/RedactSecret.h"

namespace tq {

std::string redactSecret(std::string_view secret) { return secret.empty() ? std::string() : std::string("<redacted>"); }

}  // namespace tq
