#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_types.hpp"
#include "core/result.hpp"
#include "desktop/cloud/cloud.hpp"

namespace zl::core {
class HttpClient;
}

namespace zl::app {

// What features call to reach the program's server: the address, one authenticated
// request, and the remote commands.

// ZUVELO_SERVER_URL (else the built-in address) and ZUVELO_CA_FILE.
ServerEndpoint server_endpoint_from_env(std::string version);

// A query value with everything but the unreserved characters percent-encoded.
std::string encode_query_value(std::string_view text);
// The base address joined with `path` ("/api/health").
std::string server_url(const ServerEndpoint& endpoint, std::string_view path);
std::string server_url(AppContext& app, std::string_view path);
// User agent "ZuveloLauncher/<version>", 15 s per request.
core::Result<core::HttpClient> server_client(const ServerEndpoint& endpoint);

inline constexpr std::chrono::seconds server_request_limit{45};
// One authenticated JSON request under "/api/v1/" with "x-launcher-version"; the answer's
// JSON or the link's error ("unauthorized" "Сначала войдите в Zuvelo" while signed out).
Task<core::Result<JsonValue>> server_request(AppContext& app, core::HttpMethod method,
                                             std::string path,
                                             std::optional<JsonValue> body = std::nullopt);
// The error of an answer that came back (status and body), as server_request gives it;
// none for a usable 2xx answer, whose JSON then goes to `value`.
std::optional<core::AppError> map_server_answer(int status, std::string_view body,
                                                JsonValue* value);

// Remote command: post, then at most 8 polls, each retried after 1.5 s on "network" up to
// 4 times. The finished answer's "result", or its error.
inline constexpr int cloud_command_polls = 8;
inline constexpr int cloud_poll_retries = 4;
inline constexpr std::chrono::milliseconds cloud_poll_retry_pause{1500};
Task<core::Result<JsonValue>> cloud_command(AppContext& app, std::string action_key,
                                            JsonValue args);
// The error of a finished answer's "error" member, by the kinds a remote command may keep.
core::AppError cloud_command_error(const JsonValue& error);

// Forwards an action to the server: with `owner_only`, the owner check first.
Task<core::Result<JsonValue>> forward(AppContext& app, std::string action_key, JsonValue args,
                                      bool owner_only);

}  // namespace zl::app
