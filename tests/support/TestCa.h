#pragma once
// A certificate authority and a server certificate for 127.0.0.1 and
// localhost, made at test time; nothing secret is kept in the tree.
#include <string>

#include "support/TempDir.h"

namespace nettest {

struct TestCertificates {
    std::string caPemPath;  // the CA certificate, written into the folder given
    std::string serverCertPem;
    std::string serverKeyPem;
};

// Makes a fresh CA named `name` and a server certificate it signs for the
// subject alternative names given.
TestCertificates makeTestCertificates(const std::string& folder, const std::string& name,
                                      const std::string& altNames = "IP:127.0.0.1,DNS:localhost");

// A fresh temporary folder, removed with the object.
using TempFolder = tqtest::TempDir;

}  // namespace nettest
