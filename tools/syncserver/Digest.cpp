/*
 * Wraps OpenSSL for hashing, random bytes and comparison, and adds a hex writer; when OpenSSL
 * fails, the functions that produce bytes return an empty result instead of throwing.
 */
#include "syncserver/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "foundation/OpenSslForProcess.h"

namespace syncserver {

fnd::Data sha256(std::string_view bytes) {
    // In a test the server shares the process, and its OpenSSL, with the client.
    fnd::setUpOpenSslForTheProcess();
    fnd::Data out(32);
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1) return {};
    out.resize(length);
    return out;
}

fnd::Data randomBytes(std::size_t n) {
    fnd::setUpOpenSslForTheProcess();
    fnd::Data out(n);
    if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) return {};
    return out;
}

bool sameBytes(const fnd::Data& a, const fnd::Data& b) {
    // CRYPTO_memcmp reads the same length from both, so sizes must match first; unequal lengths
    // return early.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hexText(const fnd::Data& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        // High half first: the byte 0x3f becomes "3f".
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0f]);
    }
    return out;
}

}  // namespace syncserver
