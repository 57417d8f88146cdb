/*
 * Checks which update signatures are accepted, using files signed by the real minisign tool.
 * Acceptance takes the right key, unchanged package bytes, an unchanged trusted comment and,
 * inside that comment, a version field equal to the offered version. Each table case signs first,
 * may then alter the signature text or the data, and finally verifies against the same public key
 * and version 0.1.88. The last test covers the key parser and the strict base64 decoder
 * underneath.
 */
#include <gtest/gtest.h>

#include "core/minisign.hpp"
#include "desktop/updates/tests/updates_fixture.hpp"

namespace zl::app::testing {
namespace {

constexpr std::string_view package = "the package bytes\x01\x02";
// Each refusal in the table has to give this one text, whatever its cause.
constexpr std::string_view refused = "Обновление не прошло проверку подписи, ставить его нельзя";

struct SignatureCase {
    const char* name;
    // Goes into the trusted comment, which minisign signs along with the signature. Its fields are
    // separated by tabs.
    std::string comment;
    bool legacy = false;
    // Signs with the second key pair while verification keeps using the first one's public key.
    bool other_key = false;
    bool accepted = false;
    // Changes to the signature file's text or to the package after signing.
    std::function<void(std::string& signature, std::string& data)> tamper = nullptr;
};

// Failure output names the case rather than dumping its bytes.
void PrintTo(const SignatureCase& c, std::ostream* out) {
    *out << c.name;
}

// Both key pairs are made once for the whole suite, since each one means running an external
// program. The cases share them but do not affect one another, because every signing uses new
// files.
class SignatureTable : public ::testing::TestWithParam<SignatureCase> {
  protected:
    static void SetUpTestSuite() {
        keys_ = new MinisignKeys();
        other_ = new MinisignKeys();
    }
    static void TearDownTestSuite() {
        delete keys_;
        delete other_;
    }
    static MinisignKeys* keys_;
    static MinisignKeys* other_;
};
MinisignKeys* SignatureTable::keys_ = nullptr;
MinisignKeys* SignatureTable::other_ = nullptr;

TEST_P(SignatureTable, Verifies) {
    const SignatureCase& c = GetParam();
    std::string data(package);
    std::string signature = (c.other_key ? other_ : keys_)->sign(data, c.comment, c.legacy);
    // Has to come after signing; a change made earlier would simply be signed along with the rest.
    if (c.tamper) c.tamper(signature, data);

    // The signature is encoded after the tampering, so the base64 layer stays valid and the
    // refusal has to come from the signature's content.
    auto verified =
        verify_update_signature(keys_->pubkey(), encode_base64(signature), data, "0.1.88");
    EXPECT_EQ(verified.ok(), c.accepted) << (verified.ok() ? "" : verified.error().description);
    if (!verified.ok()) {
        EXPECT_EQ(verified.error().kind, UpdateFailure::Kind::Signature);
        EXPECT_EQ(update_error_text(verified.error()), refused);
    }
}

// Rewrites text of the trusted comment without signing it again. A failed ASSERT leaves only this
// helper.
void replace_in_comment(std::string& signature, std::string_view from, std::string_view to) {
    const auto at = signature.find(from, signature.find("trusted comment: "));
    ASSERT_NE(at, std::string::npos);
    signature.replace(at, from.size(), to);
}

// The three flags are, in order, legacy, other_key and accepted. A version may be written as
// "v0.1.88", but it needs a field of its own: "release version:0.1.88" has a space where a tab
// would have to be, so it is a single field that does not start with "version:". The altered
// packages cover both signing modes, one by flipping a bit of the last byte (0x02 becomes 0x03),
// the other by appending a byte.
INSTANTIATE_TEST_SUITE_P(
    Updates, SignatureTable,
    ::testing::Values(
        SignatureCase{"prehashed", "timestamp:1700000000\tversion:0.1.88", false, false, true},
        SignatureCase{"legacy", "version:0.1.88", true, false, true},
        SignatureCase{"leading_v", "file:zl.tar.gz\tversion:v0.1.88", false, false, true},
        SignatureCase{"wrong_key", "version:0.1.88", false, true, false},
        SignatureCase{"no_version_field", "timestamp:1700000000\tfile:zl.tar.gz", false, false,
                      false},
        SignatureCase{"other_version", "version:0.1.87", false, false, false},
        SignatureCase{"version_not_a_field", "release version:0.1.88", false, false, false},
        SignatureCase{"altered_trusted_comment", "version:0.1.87", false, false, false,
                      [](std::string& s, std::string&) {
                          // After this change the comment names the expected version, so the
                          // version check alone would pass. Only the signature over the comment
                          // can reveal the edit.
                          replace_in_comment(s, "version:0.1.87", "version:0.1.88");
                      }},
        SignatureCase{"altered_package", "version:0.1.88", false, false, false,
                      [](std::string&, std::string& d) { d.back() ^= 1; }},
        SignatureCase{"altered_legacy_package", "version:0.1.88", true, false, false,
                      [](std::string&, std::string& d) { d += "x"; }},
        SignatureCase{"not_a_signature_file", "version:0.1.88", false, false, false,
                      [](std::string& s, std::string&) { s = "hello"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateSignature, RefusesTextThatIsNotBase64) {
    MinisignKeys keys;
    // The space and the exclamation mark are outside the base64 alphabet. Bad encoding has to be
    // reported as a signature failure like any other.
    auto verified = verify_update_signature(keys.pubkey(), "not base64!", package, "0.1.88");
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error().kind, UpdateFailure::Kind::Signature);
}

TEST(Minisign, KeyFileOrKeyLineAndStrictBase64) {
    MinisignKeys keys;
    // The configured key is base64 of the whole ".pub" file, so decoding it gives back two lines:
    // a comment and the key.
    const std::string file = *core::decode_base64(keys.pubkey());
    auto from_file = core::parse_minisign_key(file);
    ASSERT_TRUE(from_file.ok()) << from_file.error();
    // Drops the comment line and keeps the key line. Both forms have to parse to the same key id
    // and key bytes.
    const std::string line = file.substr(file.find('\n') + 1);
    auto from_line = core::parse_minisign_key(line);
    ASSERT_TRUE(from_line.ok());
    EXPECT_EQ(from_file->key_id, from_line->key_id);
    EXPECT_EQ(from_file->public_key, from_line->public_key);

    EXPECT_EQ(core::decode_base64("aGk="), "hi");
    // The same text as above without its padding. The next two lines put the "=" in the middle and
    // a space inside; a lenient decoder might let these through, this one must not.
    EXPECT_FALSE(core::decode_base64("aGk"));
    EXPECT_FALSE(core::decode_base64("a=Gk"));
    EXPECT_FALSE(core::decode_base64("aG k"));
}

}  // namespace
}  // namespace zl::app::testing
