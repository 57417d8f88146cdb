#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.hpp"
#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace zl::egress {

// Where the program's server answers with the IP report of the caller's address.
inline constexpr std::string_view ip_report_path = "/api/v1/ip";

// The IP report of the program's server: the outward address and, when the server knows
// it, the country code. The whole report ({ip, server, taken, ownerId, ownerName,
// reputation}) is kept as the server sent it, for the interface.
struct Inspect {
    std::string ip;
    std::optional<std::string> country;
    nlohmann::ordered_json report = nlohmann::ordered_json::object();
    bool operator==(const Inspect&) const = default;
};

// An object with a text "ip"; the country from "reputation"."country" (or a top-level
// "country"). Nothing for anything else.
std::optional<Inspect> read_inspect(const nlohmann::ordered_json& value);
// The JSON form the interface and the stored proxy record carry.
nlohmann::ordered_json serialize_inspect(const Inspect& inspect);

struct TimedInspect {
    Inspect inspect;
    std::uint64_t latency_ms = 0;  // whole milliseconds of the report request
};

// Asks the server at `report_url` for the IP report of the address the request comes
// from, through `client` (a client whose every request goes through the proxy under
// test). The failure is a Russian sentence for the seller. `stop` (when given) is asked
// now and then while the request runs; true ends it.
core::Task<core::Result<TimedInspect, std::string>> proxy_inspect(core::Runtime& runtime,
                                                                  core::HttpClient client,
                                                                  std::string report_url,
                                                                  std::function<bool()> stop = {});

// The seller's sentence for a request through a proxy that got no answer.
std::string proxy_request_failure(const core::HttpError& error);

}  // namespace zl::egress

// Written as the report the server sent.
template <>
struct zl::core::JsonCodec<zl::egress::Inspect> {
    using T = zl::egress::Inspect;
    static bool read_text(JsonReader& r, T&) { return r.fail_at_peek("a report is not read"); }
    static bool read_value(JsonValueReader& cx, const nlohmann::json&, T&) {
        return cx.fail("a report is not read");
    }
    static void write_text(JsonTextWriter& w, const T& v) { write_json_value(w, v.report); }
    static nlohmann::json to_value(const T& v) { return nlohmann::json(v.report); }
    static nlohmann::ordered_json shape() { return "unknown"; }
};
