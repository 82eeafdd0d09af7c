/*
 * Builds a throwaway two-level certificate chain with OpenSSL. A self-signed CA is made first,
 * then a server certificate that takes its issuer name and key identifier from that CA and is
 * signed with the CA's key. The CA certificate goes to a PEM file, the server's certificate and
 * key are returned as text, and the CA key is freed on return. A failed check throws
 * std::runtime_error.
 */
#include "support/TestCa.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace nettest {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The context supplies both certificates, from which values such as "hash" and "keyid" are
// computed. X509_add_ext stores a copy, so ext is freed here.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert makeCert(EVP_PKEY* key, const std::string& commonName, long serial) {
    Cert cert(X509_new());
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago until a day from now, in seconds relative to the current time.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return cert;
}

// Runs write on a memory BIO and expects 1 for success. The text is copied out before BIO_free,
// because data points into the BIO's own buffer.
template <class Write>
std::string pem(Write write) {
    BIO* bio = BIO_new(BIO_s_mem());
    check(write(bio) == 1, "pem");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

}  // namespace

TestCertificates makeTestCertificates(const std::string& folder, const std::string& name,
                                      const std::string& altNames) {
    Key caKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    check(caKey && serverKey, "key");

    Cert ca = makeCert(caKey.get(), name + " Test CA", 1);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Must be in place before the server's "keyid" extension is made, which copies this identifier
    // from the CA.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // The signature covers the names and extensions, so signing comes after them.
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign ca");

    Cert server = makeCert(serverKey.get(), "localhost", 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    addExtension(server.get(), ca.get(), NID_basic_constraints, "CA:FALSE");
    addExtension(server.get(), ca.get(), NID_subject_alt_name, altNames.c_str());
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "sign server");

    TestCertificates out;
    out.caPemPath = folder + "/" + name + "-ca.pem";
    std::ofstream(out.caPemPath) << pem([&](BIO* bio) { return PEM_write_bio_X509(bio, ca.get()); });
    out.serverCertPem = pem([&](BIO* bio) { return PEM_write_bio_X509(bio, server.get()); });
    // With no cipher and no passphrase, the key is written unencrypted.
    out.serverKeyPem = pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return out;
}

}  // namespace nettest
