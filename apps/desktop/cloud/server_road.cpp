/*
 * Carries requests from the desktop program to its server. server_request adds the session token
 * to one HTTP call and lets map_server_answer turn the reply into JSON or an error. cloud_command
 * builds on it: it posts a command, then polls by the returned id until the server reports it done
 * or the polls run out. forward puts the optional owner check in front. Error kinds matter on this
 * path, since the polling loop retries on Network alone.
 */
#include "desktop/cloud/server_road.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "core/http_async.hpp"
#include "core/http_client.hpp"
#include "core/runtime.hpp"
#include "desktop/cloud/cloud_json.hpp"
#include "desktop/context/app_context.hpp"

namespace zl::app {

namespace {

using cloud_json::member;
using core::AppError;
using core::ErrorKind;

constexpr std::string_view signed_out_text = "Сначала войдите в Zuvelo";
constexpr std::string_view no_answer_text = "Сервер доступа не отвечает";
constexpr std::string_view unreadable_answer_text = "Сервер доступа ответил непонятно";
constexpr std::string_view odd_answer_text = "Сервер ответил непонятно";
constexpr std::string_view command_failed_text = "Команда не выполнена";
constexpr std::string_view command_slow_text =
    "Сервер долго выполняет команду, результат появится в журнале";

}  // namespace

// Only the unreserved characters go into a query as they are.
std::string encode_query_value(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type is needed: isalnum is undefined for negative values, and the shift below
    // needs 0 to 255. A slash, 0x2F, becomes %2F from its halves 2 and 15, and a space becomes
    // %20.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// An environment variable counts only when it is set and not empty; otherwise the default address
// stays and ca_file remains empty. Trailing slashes are cut after the override, so both sources
// are treated alike.
ServerEndpoint server_endpoint_from_env(std::string version) {
    ServerEndpoint endpoint{std::string(default_server_url), std::move(version), {}};
    if (const char* url = std::getenv("ZUVELO_SERVER_URL"); url && *url) endpoint.base_url = url;
    while (endpoint.base_url.ends_with('/')) endpoint.base_url.pop_back();
    if (const char* ca = std::getenv("ZUVELO_CA_FILE"); ca && *ca) endpoint.ca_file = ca;
    return endpoint;
}

// Joins with exactly one slash at the seam, whether or not the base ends in slashes or the path
// starts with one. An endpoint that did not come from server_endpoint_from_env is thereby handled
// too.
std::string server_url(const ServerEndpoint& endpoint, std::string_view path) {
    std::string url = endpoint.base_url;
    while (url.ends_with('/')) url.pop_back();
    if (!path.starts_with('/')) url.push_back('/');
    url.append(path);
    return url;
}

std::string server_url(AppContext& app, std::string_view path) {
    auto state = cloud_state_of(app);
    // The version given to the fallback does not reach the result, as only base_url is used to
    // build the address.
    return server_url(state ? state->endpoint() : server_endpoint_from_env("0.1.0"), path);
}

core::Result<core::HttpClient> server_client(const ServerEndpoint& endpoint) {
    core::HttpClientOptions options;
    // The program's own server is reached directly, never through the seller's proxies.
    options.proxy = core::HttpProxy::direct();
    options.user_agent = "ZuveloLauncher/" + endpoint.version;
    options.timeout = std::chrono::seconds(15);
    options.ca_file = endpoint.ca_file;
    auto client = core::HttpClient::build(std::move(options));
    if (!client)
        return core::make_app_error(ErrorKind::Internal, "Не удалось подготовить соединение");
    return std::move(*client);
}

// Returns nothing on success and the error otherwise. value may be null when the caller needs only
// the verdict, and it is written on success alone.
std::optional<AppError> map_server_answer(int status, std::string_view body, JsonValue* value) {
    auto parsed = JsonValue::parse(body, nullptr, false);
    if (status >= 200 && status <= 299) {
        // A 2xx status with a body that is not JSON, an empty one included, still counts as a
        // failure.
        if (parsed.is_discarded()) {
            return core::make_app_error(ErrorKind::Rejected, std::string(unreadable_answer_text));
        }
        if (value) *value = std::move(parsed);
        return std::nullopt;
    }
    // 409 gives Conflict, 503 gives Network and 404 gives Rejected. Putting 5xx under Network is
    // what lets cloud_command try a poll again while the server is briefly down.
    const ErrorKind kind = status == 409                      ? ErrorKind::Conflict
                           : (status >= 500 && status <= 599) ? ErrorKind::Network
                                                              : ErrorKind::Rejected;
    if (!parsed.is_discarded()) {
        // The server's own words win when the body is an object with a string under "error". An
        // HTML page from a 502 falls through to the general text with the status in it.
        if (const JsonValue* error = member(parsed, "error"); error && error->is_string()) {
            return core::make_app_error(kind, error->get<std::string>());
        }
    }
    return core::make_app_error(kind, "Сервер доступа недоступен (" + std::to_string(status) + ")");
}

Task<core::Result<JsonValue>> server_request(AppContext& app, core::HttpMethod method,
                                             std::string path, std::optional<JsonValue> body) {
    auto state = cloud_state_of(app);
    auto session = co_await read_server_session(app);
    // A missing state or runtime is reported as signed out as well, and nothing is sent in any of
    // these cases.
    if (!state || !session || !app.runtime()) {
        co_return core::make_app_error(ErrorKind::Unauthorized, std::string(signed_out_text));
    }
    // A copy, so the client, the address and the version header all come from the same endpoint.
    const ServerEndpoint endpoint = state->endpoint();
    auto client = server_client(endpoint);
    if (!client) co_return client.error();

    core::HttpRequest request;
    request.method = method;
    request.url = server_url(endpoint, path);
    request.timeout = server_request_limit;
    request.header("x-launcher-version", endpoint.version);
    request.header("authorization", "Bearer " + session->token, true);
    if (body) request.json(body->dump());
    auto answer = co_await core::send_async(*app.runtime(), std::move(*client), std::move(request));
    if (!answer) {
        // The transport's own error is replaced by one Network error, so callers see the same kind
        // for no answer and for a 5xx answer.
        co_return core::make_app_error(ErrorKind::Network, std::string(no_answer_text));
    }
    JsonValue value;
    if (auto error = map_server_answer(answer->status, answer->body, &value)) co_return *error;
    co_return value;
}

AppError cloud_command_error(const JsonValue& error) {
    // Only these kinds are taken over from the server's word. Any other known kind, an unknown
    // word or a missing one becomes Rejected.
    static constexpr std::array<ErrorKind, 7> kept = {
        ErrorKind::Unauthorized, ErrorKind::Forbidden, ErrorKind::Invalid, ErrorKind::Offline,
        ErrorKind::Timeout,      ErrorKind::Storage,   ErrorKind::Network};
    ErrorKind kind = ErrorKind::Rejected;
    if (const JsonValue* word = member(error, "kind"); word && word->is_string()) {
        ErrorKind named;
        // named has no value until error_kind_from_word succeeds, so that call must stay to the
        // left of the search.
        if (core::error_kind_from_word(word->get<std::string>(), named) &&
            std::find(kept.begin(), kept.end(), named) != kept.end()) {
            kind = named;
        }
    }
    const JsonValue* message = member(error, "message");
    return core::make_app_error(kind, message && message->is_string()
                                          ? message->get<std::string>()
                                          : std::string(command_failed_text));
}

// The first POST is not retried: when its answer is lost, the server may already have taken the
// command, and a second POST could run it twice.
Task<core::Result<JsonValue>> cloud_command(AppContext& app, std::string action_key,
                                            JsonValue args) {
    JsonValue body = JsonValue::object();
    body["name"] = std::move(action_key);
    // A command without arguments still sends an object.
    body["args"] = args.is_null() ? JsonValue::object() : std::move(args);
    auto first = co_await server_request(app, core::HttpMethod::Post, "/api/v1/cloud/command",
                                         std::move(body));
    if (!first) co_return first.error();
    JsonValue answer = std::move(*first);
    // Each turn examines one answer, beginning with the POST's own, so a command finished at once
    // needs no poll. With a limit of 2, three answers are examined before the timeout.
    for (int polls = 0;; ++polls) {
        const JsonValue* done = member(answer, "done");
        if (done && done->is_boolean() && done->get<bool>()) {
            // Checked before the result, so an answer holding both counts as failed. A null error
            // does not count as one.
            if (const JsonValue* error = member(answer, "error"); error && error->is_object()) {
                co_return cloud_command_error(*error);
            }
            const JsonValue* result = member(answer, "result");
            co_return result ? *result : JsonValue(nullptr);
        }
        if (polls == cloud_command_polls) {
            // Giving up ends only the waiting here; nothing is sent to stop the command on the
            // server.
            co_return core::make_app_error(ErrorKind::Timeout, std::string(command_slow_text));
        }
        const JsonValue* id = member(answer, "id");
        // The id is read from each new answer, so an unfinished poll answer must carry it again.
        if (!id || !id->is_string()) {
            co_return core::make_app_error(ErrorKind::Rejected, std::string(odd_answer_text));
        }
        const std::string path =
            "/api/v1/cloud/command?id=" + encode_query_value(id->get<std::string>());
        // The count starts over for every poll. With a limit of 3, one poll may send four GETs
        // before its Network error is returned.
        for (int retries = 0;; ++retries) {
            auto polled = co_await server_request(app, core::HttpMethod::Get, path);
            if (polled) {
                answer = std::move(*polled);
                break;
            }
            // Other kinds, such as Unauthorized or Rejected, end the command at once. Repeating a
            // GET for the same id only asks about the command again and does not post it anew.
            if (polled.error().kind != ErrorKind::Network || retries == cloud_poll_retries) {
                co_return polled.error();
            }
            co_await core::sleep_for(app.clock(), cloud_poll_retry_pause);
        }
    }
}

Task<core::Result<JsonValue>> forward(AppContext& app, std::string action_key, JsonValue args,
                                      bool owner_only) {
    if (owner_only) {
        // Has to finish before cloud_command starts, so a refused caller's command never leaves
        // the machine. Without the flag, no owner check is made here.
        auto owner = co_await require_cloud_owner(app);
        if (!owner) co_return owner.error();
    }
    co_return co_await cloud_command(app, std::move(action_key), std::move(args));
}

}  // namespace zl::app
