/*
 * Turns the text of a maFile into a checked SteamGuard, and writes a guard and a password as
 * compact JSON. parse_mafile cleans the text, refuses what looks encrypted, parses it, requires
 * both secrets to be present and then checks the values, returning the first failure it meets. The
 * SteamID64 is looked up before the device id, because a missing device id is derived from it. No
 * state is kept between calls.
 */
#include "steam/mafile.hpp"

#include <openssl/evp.h>

#include <array>
#include <initializer_list>

#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "core/minisign.hpp"
#include "core/text.hpp"
#include "steam/inventory.hpp"
#include "steam/profile_link.hpp"

namespace zl::steam {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view base64_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 20 bytes make 28 Base64 characters: 18 bytes fill 24, and the last 2 take three more and one
// "=".
constexpr std::size_t guard_secret_bytes = 20;

SteamError invalid(std::string_view text) {
    return SteamError::invalid(std::string(text));
}

// Compares ranges directly, so the locale has no say and the bytes of non-ASCII UTF-8 letters are
// refused.
bool is_ascii_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Only Base64 characters and line breaks: what an encrypted maFile looks like. A bare number
// counts too; a space or a tab does not.
bool looks_encrypted(std::string_view text) {
    // Empty text goes on to the JSON parser, so it is not reported as encrypted.
    if (text.empty() || text.front() == '{') return false;
    for (const char c : text) {
        if (!is_ascii_alnum(c) && c != '+' && c != '/' && c != '=' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

// decode_base64 takes any bits in the last character before the padding; the canonical
// form has them zero.
bool spare_bits_zero(std::string_view text) {
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // Without padding the characters carry whole bytes, so there are no spare bits to test.
    if (padding == 0 || padding >= text.size()) return true;
    const auto value = base64_alphabet.find(text[text.size() - 1 - padding]);
    if (value == std::string_view::npos) return false;
    // One "=" means three characters, 18 bits, carry 16, leaving 2 spare; two mean 12 bits carry
    // 8, leaving 4. Before a single "=", "E" (4, low bits 00) passes and "F" (5, low bits 01) does
    // not.
    const std::size_t mask = padding == 1 ? 0x3 : 0xF;
    return (value & mask) == 0;
}

// Top-level names win over the one inside "Session". A value that check_steam_id refuses is passed
// over, so a bad "steam_id" does not hide a good "SteamID". Zero can stand for "none" because a
// valid id lies above steam_id64_base.
std::uint64_t find_steam_id(const nlohmann::json& file) {
    for (const std::string_view key : {"steam_id", "steamid", "SteamID", "steamId"}) {
        if (const auto* value = member(file, key)) {
            if (auto id = check_steam_id(*value)) return *id;
        }
    }
    if (const auto* session = member(file, "Session")) {
        if (const auto* value = member(*session, "SteamID")) {
            if (auto id = check_steam_id(*value)) return *id;
        }
    }
    return 0;
}

}  // namespace

std::optional<std::string> read_mafile_text(const nlohmann::json& value, std::string_view first,
                                            std::string_view second) {
    // A missing, non-string or blank value under the first key lets the second be tried; when both
    // hold text, the first wins.
    for (const std::string_view key : {first, second}) {
        const auto* found = member(value, key);
        if (!found || !found->is_string()) continue;
        const auto text = core::trim(found->get_ref<const std::string&>());
        if (!text.empty()) return std::string(text);
    }
    return std::nullopt;
}

core::Result<std::string, SteamError> check_steam_login(std::string_view text) {
    const auto login = core::trim(text);
    // The size is in bytes, which equals characters for any login that passes the ASCII check
    // below.
    if (login.size() < 2 || login.size() > 64) return invalid(steam_login_text);
    for (const char c : login) {
        if (!is_ascii_alnum(c) && c != '-' && c != '.' && c != '_' && c != '@') {
            return invalid(steam_login_text);
        }
    }
    return std::string(login);
}

core::Result<std::string, SteamError> check_guard_secret(std::string_view text,
                                                         std::string_view field) {
    std::string compact;
    compact.reserve(text.size());
    std::size_t pos = 0;
    // next_scalar moves pos past one whole character, so a multi-byte one is kept or dropped as a
    // unit. A secret broken over several lines comes out as one string.
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (!core::is_white_space(core::next_scalar(text, pos))) {
            compact.append(text.substr(start, pos - start));
        }
    }
    const auto bytes = core::decode_base64(compact);
    // The bytes serve only for the length check; the caller gets the compacted Base64 text back.
    if (!bytes || bytes->size() != guard_secret_bytes || !spare_bits_zero(compact)) {
        return SteamError::invalid(std::string(field) + std::string(guard_secret_text));
    }
    return compact;
}

std::optional<std::uint64_t> check_steam_id(const nlohmann::json& value) {
    // A negative integer, or a float, is no SteamID64.
    if (value.is_number_integer()) {
        // The signed read is made only for values not stored as unsigned, since a large unsigned
        // one could look negative. A negative number becomes 0, which the comparison with the base
        // then refuses.
        const bool negative = !value.is_number_unsigned() && value.get<std::int64_t>() < 0;
        const std::uint64_t id = negative ? 0 : value.get<std::uint64_t>();
        if (id > steam_id64_base) return id;
        return std::nullopt;
    }
    if (value.is_string()) return parse_steam_id64(core::trim(value.get_ref<const std::string&>()));
    return std::nullopt;
}

// The same SteamID64 gives the same device id each time, so it need not be stored to be found
// again.
std::string derive_device_id(std::uint64_t steam_id) {
    const std::string digits = std::to_string(steam_id);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(digits.data(), digits.size(), digest.data(), &length, EVP_sha1(), nullptr);
    static constexpr char hex_digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte goes first, so 0x1f becomes "1f".
        hex += hex_digits[digest[i] >> 4];
        hex += hex_digits[digest[i] & 0x0f];
    }
    // SHA-1 gives 40 hex digits; the five groups use the first 32 (8+4+4+4+12) and the last 8 are
    // dropped.
    return "android:" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

core::Result<SteamGuard, SteamError> parse_mafile(std::string_view text) {
    while (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    // Trimming has to come before looks_encrypted, which answers no at the first space or tab.
    text = core::trim(text);
    // Tested before parsing, so encrypted text gets the advice on removing encryption and not the
    // message that it is no JSON.
    if (looks_encrypted(text)) return invalid(mafile_encrypted_text);
    auto parsed = core::parse_json_strict(text);
    if (!parsed) return invalid(mafile_not_json_text);
    const nlohmann::json& file = *parsed;

    auto shared = read_mafile_text(file, "shared_secret", "sharedSecret");
    // Both secrets are looked for before either is checked, so a missing identity_secret is
    // reported even when shared_secret is malformed.
    if (!shared) return invalid(mafile_no_shared_text);
    auto identity = read_mafile_text(file, "identity_secret", "identitySecret");
    if (!identity) return invalid(mafile_no_identity_text);

    SteamGuard guard;
    // A missing or blank name leaves account_name empty, but one that is present and malformed
    // fails the whole file.
    if (auto name = read_mafile_text(file, "account_name", "accountName")) {
        auto login = check_steam_login(*name);
        if (!login) return std::move(login).error();
        guard.account_name = std::move(*login);
    }
    guard.steam_id = find_steam_id(file);

    auto shared_checked = check_guard_secret(*shared, "shared_secret");
    if (!shared_checked) return std::move(shared_checked).error();
    guard.shared_secret = std::move(*shared_checked);
    auto identity_checked = check_guard_secret(*identity, "identity_secret");
    if (!identity_checked) return std::move(identity_checked).error();
    guard.identity_secret = std::move(*identity_checked);

    // The file's own device id is taken with no check of its form. It stays empty only when the
    // file has neither a device id nor a usable SteamID64.
    if (auto device = read_mafile_text(file, "device_id", "deviceId")) {
        guard.device_id = std::move(*device);
    } else if (guard.steam_id != 0) {
        guard.device_id = derive_device_id(guard.steam_id);
    }
    return guard;
}

// The "guard" key is written even without a guard, as null, so the text then starts with
// {"guard":null. A guard whose SteamID64 was not found carries steamId 0.
std::string trade_secrets_text(const std::optional<SteamGuard>& guard, std::string_view password) {
    std::string out;
    core::JsonTextWriter writer(out, core::JsonStyle::Compact);
    writer.begin_object();
    writer.key("guard");
    if (guard) {
        writer.begin_object();
        writer.key("accountName");
        writer.string(guard->account_name);
        writer.key("steamId");
        writer.number(guard->steam_id);
        writer.key("sharedSecret");
        writer.string(guard->shared_secret);
        writer.key("identitySecret");
        writer.string(guard->identity_secret);
        writer.key("deviceId");
        writer.string(guard->device_id);
        writer.end_object();
    } else {
        writer.null();
    }
    writer.key("password");
    writer.string(password);
    writer.end_object();
    return out;
}

}  // namespace zl::steam
