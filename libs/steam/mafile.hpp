#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "steam/steam_error.hpp"

namespace zl::steam {

// The Steam Guard data of a trade account, checked and normalised.
struct SteamGuard {
    std::string account_name;    // login name, trimmed
    std::uint64_t steam_id = 0;  // 0 when none was found
    std::string shared_secret;   // Base64 of 20 bytes, white space removed
    std::string identity_secret;
    std::string device_id;  // empty when none was found
    bool operator==(const SteamGuard&) const = default;
};

inline constexpr std::string_view mafile_encrypted_text =
    "maFile зашифрован. В Steam Desktop Authenticator откройте «Manage Encryption», снимите "
    "шифрование и выберите файл снова";
inline constexpr std::string_view mafile_not_json_text =
    "Это не maFile: внутри должен быть JSON с shared_secret и identity_secret";
inline constexpr std::string_view mafile_no_shared_text =
    "В maFile нет shared_secret, без него не получится входить в Steam";
inline constexpr std::string_view mafile_no_identity_text =
    "В maFile нет identity_secret, без него трейды не подтвердить";
inline constexpr std::string_view steam_login_text =
    "Логин Steam указан неверно: нужен логин для входа, а не ник в профиле";
inline constexpr std::string_view guard_secret_text =
    " указан неверно: это строка из maFile длиной 28 символов, обычно заканчивается на «=»";

// The maFile of a Steam mobile authenticator, read into its Steam Guard data; the account
// name may come back empty. Errors are "invalid" with the seller's message.
core::Result<SteamGuard, SteamError> parse_mafile(std::string_view text);

// The trimmed string of the first key whose member is a string with something besides
// white space; none otherwise (and for a value that is not an object).
std::optional<std::string> read_mafile_text(const nlohmann::json& value, std::string_view first,
                                            std::string_view second);
// 2 to 64 ASCII letters, digits, "-", ".", "_" and "@" once trimmed.
core::Result<std::string, SteamError> check_steam_login(std::string_view text);
// Every white-space character dropped; the rest must be canonical standard Base64 of
// exactly 20 bytes. The message names `field`.
core::Result<std::string, SteamError> check_guard_secret(std::string_view text,
                                                         std::string_view field);
// A non-negative integer, or a string of an optional "+" and digits once trimmed, above the
// SteamID64 of account 0.
std::optional<std::uint64_t> check_steam_id(const nlohmann::json& value);
// The authenticator's device id made from the SteamID64: "android:" and the SHA-1 of its
// decimal digits in the 8-4-4-4-12 form.
std::string derive_device_id(std::uint64_t steam_id);

// The text kept in the credential entry "trade-secrets": compact, the guard's members in
// their fixed order, the SteamID64 a bare number.
std::string trade_secrets_text(const std::optional<SteamGuard>& guard, std::string_view password);

}  // namespace zl::steam
