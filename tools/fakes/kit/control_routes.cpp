/*
 * Gives a fake's HTTP server two key-guarded routes, through which a test in another process loads
 * a scenario and reads back the requests received. A posted scenario must be a JSON object; it
 * goes to the fake's loader, and an exception from the loader becomes a 400 with its message.
 * scenario_answers() helps such loaders by turning scenario values into responses. The request
 * list comes from a callback when one is given, otherwise from the server's own log.
 */
#include "tools/fakes/kit/control_routes.hpp"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>
#include <utility>

namespace zl::fakes {
namespace {

// Has to stay the common prefix of the routes mounted below, or control calls would show up in the
// request list.
constexpr std::string_view control_prefix = "/_fake/";

Response json_answer(int status, const nlohmann::json& body) {
    // A logged body may be binary (a picture upload): its stray bytes become U+FFFD rather
    // than failing the whole list.
    return Response::text(status,
                          body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                          "application/json");
}

// An empty body becomes null, {"a":1} an object, and text that is not JSON, such as a=1, stays a
// string. The parser is told not to throw, so bad JSON comes back as a discarded value.
nlohmann::json request_json(const Request& request) {
    nlohmann::json body = nullptr;
    if (!request.body.empty()) {
        body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_discarded()) body = request.body;
    }
    return {{"method", request.method},
            {"path", request.path},
            {"query", request.query},
            {"body", std::move(body)}};
}

}  // namespace

std::vector<Response> scenario_answers(const nlohmann::json& value) {
    const auto one = [](const nlohmann::json& answer) {
        if (!answer.is_object()) throw std::invalid_argument("ответ сценария должен быть объектом");
        const auto status = answer.find("status");
        // Refuses "200" and 200.5 alike; only a JSON integer passes.
        if (status != answer.end() && !status->is_number_integer()) {
            throw std::invalid_argument("status должен быть числом");
        }
        const auto body = answer.find("body");
        std::string text;
        if (body != answer.end())
            text = body->is_string() ? body->get<std::string>() : body->dump();
        // {"body":{"ok":true}} gives status 200 with the text {"ok":true}; without "body" the text
        // is empty.
        return Response::text(status == answer.end() ? 200 : status->get<int>(), std::move(text),
                              "application/json");
    };
    std::vector<Response> answers;
    // Anything but a list is taken as one answer, while an empty list gives no answers at all.
    if (!value.is_array()) return {one(value)};
    for (const auto& answer : value) answers.push_back(one(answer));
    return answers;
}

std::string make_control_key() {
    std::array<unsigned char, 16> bytes{};
    // A failed generator throws rather than leaving a key of zeros.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("no random bytes for the control key");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char b : bytes) {
        // High half first: byte 0xa7 becomes "a7", so 16 bytes make a key of 32 characters.
        key.push_back(digits[b >> 4]);
        key.push_back(digits[b & 15]);
    }
    return key;
}

void mount_control_routes(HttpServer& http, std::string key, ScenarioLoader load) {
    // The empty callback makes the GET route fall back to the server's log.
    mount_control_routes(http, std::move(key), std::move(load), {});
}

void mount_control_routes(HttpServer& http, std::string key, ScenarioLoader load,
                          RequestLog requests) {
    auto allowed = [key = std::move(key)](const Request& request) {
        // An empty key refuses every request, even one that sends an empty x-fake-key. Both
        // handlers hold their own copy of this check.
        return !key.empty() && request.header("x-fake-key") == key;
    };
    http.route("POST", "/_fake/scenario",
               [allowed, load = std::move(load)](const Request& request) {
                   if (!allowed(request)) return json_answer(403, {{"error", "нужен ключ"}});
                   const auto scenario = nlohmann::json::parse(request.body, nullptr, false);
                   if (scenario.is_discarded() || !scenario.is_object()) {
                       return json_answer(400, {{"error", "сценарий должен быть объектом JSON"}});
                   }
                   try {
                       // Runs on the server's loop thread, so the loader must guard whatever it
                       // shares with other threads.
                       load(scenario);
                   } catch (const std::exception& error) {
                       return json_answer(400, {{"error", error.what()}});
                   }
                   return Response::text(204, "");
               });
    http.route("GET", "/_fake/requests",
               [allowed, &http, requests = std::move(requests)](const Request& request) {
                   if (!allowed(request)) return json_answer(403, {{"error", "нужен ключ"}});
                   // The callback's list is sent as it is, without the prefix filter below.
                   if (requests) return json_answer(200, requests());
                   nlohmann::json out = nlohmann::json::array();
                   for (const auto& logged : http.log()) {
                       // The server logs a request before its handler runs, so this very GET is
                       // already in the log and is skipped here too.
                       if (logged.path.starts_with(control_prefix)) continue;
                       out.push_back(request_json(logged));
                   }
                   return json_answer(200, out);
               });
}

}  // namespace zl::fakes
