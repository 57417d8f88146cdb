/*
 * Reads minisign public keys and signature files and verifies data against them with OpenSSL. Both
 * parsers split the text into lines, decode the base64 ones and check the exact decoded length
 * before copying fields into fixed-size arrays. Verification then compares key ids, checks the
 * signature over the data or its hash, and last the global signature over the first signature and
 * the trusted comment. Failures come back as error texts.
 */
#include "core/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace zl::core {

namespace {

// No space after the colon here, as this line is only recognised. The trusted prefix includes its
// space, because what follows it is signed text and must be cut at the exact byte.
constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Returns -1 for anything outside the alphabet, the padding character included; decode_base64
// deals with permitted padding before calling this.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The lines are views into the given text, which must outlive them. Both \n and \r\n endings are
// accepted. Blank lines in the middle are kept and so count towards the line numbers the parsers
// demand.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Needed for a last line without a break: npos + 1 wraps to 0, so remove_prefix would take
        // nothing off and the loop would never end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    // Blank lines at the end (a final line break, or several) carry nothing.
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// N comes from the destination and the source length is not checked here: callers must have made
// sure that at least N bytes are there.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view bytes) {
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), N, out.begin());
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Returns false for a failed setup as well as for a signature that does not match, so callers
// cannot tell the two apart.
bool ed25519_verify(const std::array<std::uint8_t, 32>& public_key,
                    const std::array<std::uint8_t, 64>& signature, std::string_view message) {
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!key || !ctx) return false;
    // No digest is named because Ed25519 does its own hashing; OpenSSL takes the message for it in
    // a single call, not in pieces.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Compared with 1 because OpenSSL may report errors as negative numbers, which would count as
    // true.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// Gives the raw 64 digest bytes, not hex. A failure yields nullopt, so it cannot be mistaken for a
// digest.
std::optional<std::string> blake2b_512(std::string_view data) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) {
        return std::nullopt;
    }
    std::string digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) !=
        1) {
        return std::nullopt;
    }
    // The buffer has the largest size OpenSSL may write; this cuts it to the length actually
    // written.
    digest.resize(length);
    return digest;
}

}  // namespace

// Each four characters carry 24 bits, giving three bytes less one per padding sign. TWE= has the
// values 19, 22, 4 and 0, which join to 0x4D6100; with one padding sign the bytes 0x4D and 0x61
// are kept, "Ma". Empty text decodes to an empty string, not to an error.
std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            // Padding counts only in the last two places of the last group; elsewhere the sign
            // falls through and is refused.
            if (c == '=' && last && j >= 2) {
                ++padding;
                values[j] = 0;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after padding
            values[j] = base64_value(c);
            if (values[j] < 0) return std::nullopt;
        }
        const std::uint32_t group = (static_cast<std::uint32_t>(values[0]) << 18) |
                                    (static_cast<std::uint32_t>(values[1]) << 12) |
                                    (static_cast<std::uint32_t>(values[2]) << 6) |
                                    static_cast<std::uint32_t>(values[3]);
        out.push_back(static_cast<char>((group >> 16) & 0xff));
        if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xff));
        if (padding < 1) out.push_back(static_cast<char>(group & 0xff));
    }
    return out;
}

Result<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
    auto lines = split_lines(text);
    // The comment line is dropped only when exactly one line follows it; any other count fails the
    // next check.
    if (lines.size() == 2 && lines[0].starts_with(untrusted_prefix)) lines.erase(lines.begin());
    if (lines.size() != 1) return std::string("public key is not a minisign key file");
    const auto bytes = decode_base64(lines[0]);
    if (!bytes) return std::string("public key is not valid base64");
    // 2 bytes of algorithm, 8 of key id and 32 of key; the fixed offsets below rely on this check.
    if (bytes->size() != 42) return std::string("public key has the wrong length");
    if (bytes->substr(0, 2) != "Ed") return std::string("public key algorithm is not supported");
    MinisignKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.public_key, std::string_view(*bytes).substr(10, 32));
    return key;
}

Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    const auto lines = split_lines(text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return std::string("signature is not a minisign signature file");
    }
    const auto bytes = decode_base64(lines[1]);
    // 2 bytes of algorithm, 8 of key id and 64 of signature. The global signature line holds its
    // 64 bytes alone, without algorithm or id.
    if (!bytes || bytes->size() != 74) return std::string("signature line is not valid");
    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != 64) return std::string("global signature is not valid");
    MinisignSignature signature;
    const std::string_view algorithm = std::string_view(*bytes).substr(0, 2);
    // The two algorithms differ only in the case of the second letter; for "Ed" prehashed keeps
    // its default of false and the data itself is verified.
    if (algorithm == "ED") {
        signature.prehashed = true;
    } else if (algorithm != "Ed") {
        return std::string("signature algorithm is not supported");
    }
    copy_bytes(signature.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(*bytes).substr(10, 64));
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_bytes(signature.global_signature, *global);
    return signature;
}

Result<void, std::string> verify_minisign(const MinisignKey& key,
                                          const MinisignSignature& signature,
                                          std::string_view data) {
    // Checked first so that a wrong key gets its own message rather than looking like altered
    // data.
    if (key.key_id != signature.key_id) {
        return std::string("the signature was made with another key");
    }
    // Declared outside the branch because the view passed to ed25519_verify points into it.
    std::optional<std::string> digest;
    if (signature.prehashed) {
        digest = blake2b_512(data);
        if (!digest) return std::string("the data could not be hashed");
    }
    if (!ed25519_verify(key.public_key, signature.signature, digest ? *digest : data)) {
        return std::string("the signature does not match the data");
    }
    // The signed message is the 64 raw signature bytes followed directly by the comment without
    // its prefix. The length is given because the signature may contain zero bytes.
    std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                               signature.signature.size());
    global_message += signature.trusted_comment;
    if (!ed25519_verify(key.public_key, signature.global_signature, global_message)) {
        return std::string("the trusted comment does not match its signature");
    }
    return {};
}

}  // namespace zl::core
