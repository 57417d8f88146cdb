#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::app {

// The features' credential entries on the blocking pool and their copies on the server.

// {"value": the entry's text, or null without an entry}.
JsonValue secret_upload_body(const std::optional<std::string>& text);
// Owner check, the credential entry, then POST `path` with secret_upload_body.
Task<core::Result<void>> upload_secret_entry(AppContext& app, std::string entry, std::string path);
// Each feature's credential entry and where its copy goes on the server.
struct SecretUpload {
    std::string_view entry;
    std::string_view path;
};
inline constexpr std::array<SecretUpload, 7> secret_uploads = {{
    {"rent-secrets", "/api/v1/cloud/rent"},
    {"telegram-secrets", "/api/v1/cloud/telegram"},
    {"smm-secrets", "/api/v1/cloud/smm"},
    {"trade-secrets", "/api/v1/cloud/trade"},
    {"topup-secrets", "/api/v1/cloud/topup"},
    {"fox-secrets", "/api/v1/cloud/fox"},
    {"tg-proxy", "/api/v1/cloud/tgproxy"},
}};
// A credential-store entry's text (none without one), read on the blocking pool.
Task<core::Result<std::optional<std::string>>> read_secret_text(AppContext& app, std::string entry);
// Stores the text, or deletes the entry without one, on the blocking pool.
Task<core::Result<void>> write_secret_text(AppContext& app, std::string entry,
                                           std::optional<std::string> text);
// upload_secret_entry for an entry of the table ("rent-secrets" ...); "internal" for any other.
Task<core::Result<void>> upload_feature_secrets(AppContext& app, std::string_view entry);

}  // namespace zl::app
