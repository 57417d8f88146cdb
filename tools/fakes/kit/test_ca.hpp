#pragma once

#include <string>
#include <vector>

namespace zl::fakes {

// A certificate and its private key, both PEM.
struct CertifiedKey {
    std::string cert_pem;
    std::string key_pem;
};

// A throw-away certificate authority made at run time, so no key ever lives in the tree.
// Its certificate is written to a temp file that HTTP clients take as their CA bundle.
class TestCa {
  public:
    TestCa();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& ca_pem() const { return ca_.cert_pem; }
    const std::string& ca_file() const { return ca_file_; }

    // A server certificate for "localhost", 127.0.0.1 and the given names (DNS names or
    // IP literals), signed by this CA.
    CertifiedKey issue(const std::vector<std::string>& names) const;

  private:
    CertifiedKey ca_;
    std::string ca_file_;
};

// One CA per process, made on first use, shared by every fake server.
const TestCa& test_ca();

}  // namespace zl::fakes
