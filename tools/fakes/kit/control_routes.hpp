#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

// Applies a test's data to a fake through the fake's own setters; throws (any exception)
// to refuse the data with its message.
using ScenarioLoader = std::function<void(const nlohmann::json& scenario)>;

// A fresh random key for the control routes of one fake program run.
std::string make_control_key();

// The answers a scenario scripts for one route of a supplier fake: one answer or a list,
// each {"status": 200 when absent, "body": a text as it stands or JSON written out},
// served as application/json. Throws std::invalid_argument for anything else.
std::vector<Response> scenario_answers(const nlohmann::json& value);

// Mounts the routes a test outside the process drives a fake program with:
//   POST /_fake/scenario   a JSON object handed to `load`; 204, or 400 {"error"} when refused
//   GET  /_fake/requests   the fake's log without these routes: [{method, path, query, body}]
//                          ("body" parsed when it is JSON), oldest first
// Both answer 403 without the header "x-fake-key: <key>", so nothing else on the machine
// can steer the fake.
void mount_control_routes(HttpServer& http, std::string key, ScenarioLoader load);

// The same routes for a fake whose log is not the HTTP server's (a proxy fake): GET
// /_fake/requests answers what `requests` gives.
using RequestLog = std::function<nlohmann::json()>;
void mount_control_routes(HttpServer& http, std::string key, ScenarioLoader load,
                          RequestLog requests);

}  // namespace zl::fakes
