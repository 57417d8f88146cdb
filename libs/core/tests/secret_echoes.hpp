// The ways an outside answer has been seen to quote a secret it was sent, for the masking
// tables of every service.
#pragma once

#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zl::testing {

struct SecretEcho {
    const char* name;
    std::string text;
    bool hidden;  // false: too little of the secret to be one
};

inline std::string base64_of(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

inline std::string percent_of(const std::string& bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        char code[4];
        std::snprintf(code, sizeof code, "%%%02X", c);
        out += code;
    }
    return out;
}

// `secret` must have at least 28 characters.
inline std::vector<SecretEcho> secret_echoes(const std::string& secret) {
    std::string upper = secret;
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return {
        {"whole", secret, true},
        {"24-character prefix", secret.substr(0, 24), true},
        {"20-character suffix", secret.substr(secret.size() - 20), true},
        {"upper case", upper, true},
        {"base64", base64_of(secret), true},
        {"percent-encoded", percent_of(secret), true},
        {"8 characters from the middle", secret.substr(5, 8), true},
        {"7 characters from the middle", secret.substr(5, 7), false},
    };
}

}  // namespace zl::testing
