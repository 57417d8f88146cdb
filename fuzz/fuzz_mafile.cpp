// The maFile of a Steam mobile authenticator as the seller picks it, and the two fields
// typed by hand (the login and a Guard secret). What is accepted is already in its stored
// form: checking it again changes nothing, and the stored entry is JSON holding it.
#include <string>

#include "core/json_value.hpp"
#include "fuzz/fuzz_kit.hpp"
#include "steam/mafile.hpp"
#include "steam/profile_link.hpp"

namespace {

using namespace zl;

// Each field is run through its own checker again and must come out unchanged. An empty login and
// a steam_id of 0 are let through as values the file did not give.
void mafile(std::string_view text) {
    const auto guard = steam::parse_mafile(text);
    if (!guard.ok()) {
        ZL_FUZZ_CHECK(!guard.error().text.empty(), "a refused maFile says why");
        return;
    }
    const steam::SteamGuard& read = guard.value();
    ZL_FUZZ_CHECK(steam::check_guard_secret(read.shared_secret, "shared_secret").value() ==
                          read.shared_secret &&
                      steam::check_guard_secret(read.identity_secret, "identity_secret").value() ==
                          read.identity_secret,
                  "the secrets are in their stored form");
    ZL_FUZZ_CHECK(read.account_name.empty() ||
                      steam::check_steam_login(read.account_name).value() == read.account_name,
                  "the login is in its stored form");
    // A SteamID64 is the base plus the account number, so the comparison is strict: the base
    // itself would be account 0.
    ZL_FUZZ_CHECK(read.steam_id == 0 || read.steam_id > steam::steam_id64_base,
                  "a SteamID64 is above account 0");
    ZL_FUZZ_CHECK(read.steam_id == 0 || !read.device_id.empty(), "a known account has a device");

    // The password is a fixed word, so only the guard's fields vary between inputs.
    const std::string stored = steam::trade_secrets_text(read, "password");
    const auto parsed = core::parse_json_strict(stored);
    ZL_FUZZ_CHECK(parsed.ok(), "the stored entry is JSON");
    // Values are compared as JSON, type included: steamId has to be stored as a number, because a
    // string of the same digits would not be equal.
    const auto& kept = parsed.value()["guard"];
    ZL_FUZZ_CHECK(kept["sharedSecret"] == read.shared_secret &&
                      kept["identitySecret"] == read.identity_secret &&
                      kept["accountName"] == read.account_name &&
                      kept["deviceId"] == read.device_id && kept["steamId"] == read.steam_id,
                  "the stored entry holds the guard");
}

// The same text is tried as a login and as a secret, independently of each other. A refused login
// needs no further check, while a refused secret must still give a proper message.
void typed(std::string_view text) {
    if (const auto login = steam::check_steam_login(text); login.ok()) {
        ZL_FUZZ_CHECK(steam::check_steam_login(login.value()).value() == login.value(),
                      "a login is checked once");
    }
    if (const auto secret = steam::check_guard_secret(text, "shared_secret"); secret.ok()) {
        // Base64 turns each 3 bytes into 4 characters: 20 bytes make 6 full groups and a padded
        // seventh, so 7 * 4 = 28.
        ZL_FUZZ_CHECK(secret.value().size() == 28, "a secret is 20 bytes of Base64");
        ZL_FUZZ_CHECK(
            steam::check_guard_secret(secret.value(), "shared_secret").value() == secret.value(),
            "a secret is checked once");
    } else {
        // The field name passed to the checker has to open its message, which tells the seller
        // which of the secrets was refused.
        ZL_FUZZ_CHECK(secret.error().text.starts_with("shared_secret"),
                      "the refusal names the field");
    }
}

}  // namespace

// The whole input serves both as a maFile and as typed text, so a single seed can exercise either
// reader.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    mafile(text);
    typed(text);
    return 0;
}
