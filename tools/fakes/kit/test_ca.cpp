/*
 * Makes a self-signed EC certificate authority at run time and issues server certificates from it.
 * Keys and certificates are kept as PEM text: issue() parses the CA pair again on each call,
 * builds a leaf for a new key and signs it last, once its extensions are in place. The CA
 * certificate also goes to a temp file that lives as long as the TestCa object. Failed steps that
 * are checked throw std::runtime_error.
 */
#include "tools/fakes/kit/test_ca.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace zl::fakes {
namespace {

// One deleter with an overload per OpenSSL type, so that Owned<T> picks the matching free function
// and objects are released when check() throws.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what);
}

Owned<EVP_PKEY> new_key() {
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

Owned<EVP_PKEY> read_key(const std::string& pem) {
    // The BIO reads the string's own memory without copying it, so pem must outlive it.
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "reading key");
    return key;
}

Owned<X509> read_cert(const std::string& pem) {
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Owned<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "reading certificate");
    return cert;
}

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // Copies the bytes, because data points into memory that the BIO owns and frees.
    return std::string(data, static_cast<std::size_t>(size));
}

std::string cert_pem(X509* cert) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "writing certificate");
    return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
    Owned<BIO> bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing key");
    return bio_text(bio.get());
}

// The value uses OpenSSL's configuration syntax, such as "critical,CA:TRUE". X509_add_ext stores a
// copy, so ext is still freed here; -1 appends it at the end.
void add_ext(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, ctx, nid, value.c_str()));
    check(ext != nullptr, "extension");
    check(X509_add_ext(cert, ext.get(), -1) == 1, "adding extension");
}

// An unsigned certificate for `key`; its own issuer when `issuer` is null.
Owned<X509> new_cert(EVP_PKEY* key, const std::string& cn, X509* issuer) {
    Owned<X509> cert(X509_new());
    check(cert != nullptr, "certificate");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    Owned<BIGNUM> serial(BN_new());
    // At most 63 random bits keep the serial positive and within 8 bytes, and make it very
    // unlikely that two certificates of one issuer share a number.
    check(BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1, "serial");
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
    // Starting an hour in the past tolerates small clock differences; the end lies 30 days
    // (2,592,000 seconds) ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Zuvelo fakes"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    // Must follow the name entries above: the issuer name is copied, so a self-issued certificate
    // would otherwise get an empty one.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

bool is_ip_literal(const std::string& name) {
    if (name.find(':') != std::string::npos) return true;
    for (char c : name) {
        if (c != '.' && (c < '0' || c > '9')) return false;
    }
    return !name.empty();
}

}  // namespace

TestCa::TestCa() {
    auto key = new_key();
    auto cert = new_cert(key.get(), "Zuvelo Test CA", nullptr);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are the same certificate, as it signs itself.
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    add_ext(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signing CA");
    ca_ = {cert_pem(cert.get()), key_pem(key.get())};

    std::string path = (std::filesystem::temp_directory_path() / "zl-test-ca-XXXXXX.pem").string();
    // Replaces the X's in path with a unique name in place; 4 is the length of the ".pem" suffix
    // to leave alone.
    const int fd = mkstemps(path.data(), 4);
    check(fd >= 0, "temp file");
    const auto written = ::write(fd, ca_.cert_pem.data(), ca_.cert_pem.size());
    ::close(fd);
    // Checked after closing, so the descriptor is not leaked on a throw. A short write counts as a
    // failure too.
    check(written == static_cast<ssize_t>(ca_.cert_pem.size()), "writing temp file");
    ca_file_ = path;
}

TestCa::~TestCa() {
    // The error_code overload reports a failure instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(ca_file_, ignored);
}

CertifiedKey TestCa::issue(const std::vector<std::string>& names) const {
    auto ca_key = read_key(ca_.key_pem);
    auto ca_cert = read_cert(ca_.cert_pem);
    auto key = new_key();
    const std::string cn = names.empty() ? "localhost" : names.front();
    auto cert = new_cert(key.get(), cn, ca_cert.get());

    std::string san = "DNS:localhost,IP:127.0.0.1";
    for (const auto& name : names) {
        if (name == "localhost" || name == "127.0.0.1") continue;
        san += (is_ip_literal(name) ? ",IP:" : ",DNS:") + name;
    }
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer comes first, then the subject: the authority key identifier is taken from the CA
    // certificate, the subject's own from the new one.
    X509V3_set_ctx(&ctx, ca_cert.get(), cert.get(), nullptr, nullptr, 0);
    add_ext(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_ext(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), &ctx, NID_subject_key_identifier, "hash");
    add_ext(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
    add_ext(cert.get(), &ctx, NID_subject_alt_name, san);
    check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "signing certificate");
    return {cert_pem(cert.get()), key_pem(key.get())};
}

const TestCa& test_ca() {
    // A function-local static is initialised once even with several threads calling, and its
    // destructor removes the temp file at normal exit.
    static const TestCa ca;
    return ca;
}

}  // namespace zl::fakes
