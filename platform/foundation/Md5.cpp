/*
 * Hashes bytes in one pass through OpenSSL's EVP calls and spells the digest in hex, two digits
 * per byte. If the context cannot be made or a step fails, the answer is an empty string, which no
 * real digest gives.
 */
#include "foundation/Md5.h"

#include <openssl/evp.h>

#include <memory>

#include "foundation/OpenSslForProcess.h"

namespace fnd {

std::string md5Hex(std::string_view bytes) {
    setUpOpenSslForTheProcess();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        return "";
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3a becomes '3', then 'a'.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string md5Hex(const Data& bytes) {
    return md5Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace fnd
