#pragma once
// OpenSSL, set up once for the whole process without the clean-up it would
// otherwise register to run at exit. The library's threads (HTTP over TLS,
// the push socket, digests) may run until the process ends, past the end of
// main and the exit handlers; a clean-up run under them would pull the
// library's locks and tables away mid-call. Every part of the library that
// uses OpenSSL calls this before its first use; later calls do nothing, and
// nothing changes once OpenSSL was set up by another part of the process.
namespace fnd {

void setUpOpenSslForTheProcess();

}  // namespace fnd
