/*
 * Runs OpenSSL's initialisation once; threads that arrive meanwhile wait until it is done.
 */
#include "foundation/OpenSslForProcess.h"

#include <openssl/crypto.h>

#include <mutex>

namespace fnd {

void setUpOpenSslForTheProcess() {
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

}  // namespace fnd
