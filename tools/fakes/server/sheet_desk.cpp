#include "tools/fakes/server/sheet_desk.hpp"

#include "tools/fakes/server/fake_server.hpp"

namespace zl::fakes {

namespace {

Response bad_body(std::string_view text) {
    return json_response(400, {{"error", std::string(text)}, {"code", "invalid"}});
}

nlohmann::json object_body(const Request& request) {
    auto parsed = nlohmann::json::parse(request.body, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json();
}

}  // namespace

bool SheetDesk::serves(std::string_view path) {
    return path == "/api/v1/sheet" || path == "/api/v1/sheet/sync" ||
           path == "/api/v1/sheet/forget" || path == "/api/v1/ledger";
}

std::string SheetDesk::key() const {
    std::lock_guard lock(mutex_);
    return key_;
}

Response SheetDesk::answer(const Request& request) {
    std::lock_guard lock(mutex_);
    const std::string& path = request.path;
    if (request.method == "GET" && path == "/api/v1/sheet") {
        return json_response(200, {{"connected", connected_},
                                   {"url", connected_ ? nlohmann::json(url_) : nullptr},
                                   {"syncs", syncs_}});
    }
    if (request.method == "GET" && path == "/api/v1/ledger") {
        return json_response(200, {{"ops", ops_}, {"rev", rev_}});
    }
    if (request.method != "POST") {
        return json_response(404, {{"error", "нет такого адреса"}, {"code", "not_found"}});
    }
    const nlohmann::json body = object_body(request);
    if (!body.is_object()) return bad_body("тело не JSON-объект");
    if (path == "/api/v1/sheet") {
        if (!body.contains("key") || !body["key"].is_string() || !body.contains("url") ||
            !body["url"].is_string()) {
            return bad_body("нужны key и url");
        }
        connected_ = true;
        key_ = body["key"];
        url_ = body["url"];
        return json_response(200, {{"ok", true}, {"url", url_}});
    }
    if (path == "/api/v1/sheet/sync") {
        if (!connected_) return json_response(409, {{"error", "таблица не подключена"}});
        return json_response(200, {{"ok", true}, {"syncs", ++syncs_}});
    }
    if (path == "/api/v1/sheet/forget") {
        connected_ = false;
        key_.clear();
        url_.clear();
        return json_response(200, {{"ok", true}});
    }
    if (!body.contains("ops")) return bad_body("нет ops");
    ops_ = body["ops"];
    return json_response(200, {{"ok", true}, {"rev", ++rev_}});
}

}  // namespace zl::fakes
