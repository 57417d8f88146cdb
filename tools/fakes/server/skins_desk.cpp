/*
 * Plays the skins service from a price table, a stored key and a set of scripted answers, all
 * guarded by one mutex. The part of the path after the common prefix picks the route; a scripted
 * answer is looked up first, and only without one is the reply worked out from the key or the
 * prices. Setters and the scenario loader fill the same tables and may be called between requests
 * to change later answers.
 */
#include "tools/fakes/server/skins_desk.hpp"

#include <stdexcept>

#include "tools/fakes/market/form_fields.hpp"
#include "tools/fakes/server/fake_server.hpp"

namespace zl::fakes {
namespace {

// The closing slash matters: cutting off this length turns "/api/v1/skins/key/forget" into the
// route word "key/forget".
constexpr std::string_view prefix = "/api/v1/skins/";

}  // namespace

bool SkinsDesk::serves(std::string_view path) {
    // Accepts unknown routes under the prefix as well; answer() gives those a 404.
    return path.starts_with(prefix);
}

// Reads the key without locking, since its callers already hold the mutex, which is not recursive.
// A key "abcdefgh" gives the hint "…efgh"; no key gives an empty hint and false.
nlohmann::json SkinsDesk::key_state() const {
    const std::string hint = key_.size() > 4 ? "…" + key_.substr(key_.size() - 4) : key_;
    return {{"hint", hint}, {"key", !key_.empty()}};
}

Response SkinsDesk::answer(const Request& request) {
    // Needs a path that serves() accepted, as the prefix is cut by length without being compared.
    const std::string route(request.path.substr(prefix.size()));
    std::lock_guard lock(mutex_);
    // Comes before the method and body checks, so a scripted route gives the same answer to GET
    // and POST, even with a broken body.
    if (const auto found = scripted_.find(route); found != scripted_.end()) return found->second;
    // A GET without a body parses to a discarded value, which does no harm because only POST
    // routes read it.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const bool post = request.method == "POST";
    if (post && !body.is_object()) return json_response(400, {{"error", "тело не JSON"}});
    const auto query = decode_form(request.query);
    if (route == "key" && !post) return json_response(200, key_state());
    if (route == "key" && post) {
        if (!body.contains("key") || !body["key"].is_string()) {
            return json_response(400, {{"error", "нет ключа"}});
        }
        key_ = body["key"].get<std::string>();
        return json_response(200, key_state());
    }
    if (route == "key/forget" && post) {
        key_.clear();
        return json_response(200, key_state());
    }
    if (route == "quote" && !post) {
        const std::string name = form_field(query, "name").value_or("");
        const auto price = prices_.find(name);
        // An unknown name is still a 200, told apart by its null price.
        return json_response(200,
                             {{"name", name},
                              {"price", price == prices_.end() ? nlohmann::json(nullptr)
                                                               : nlohmann::json(price->second)}});
    }
    if (route == "search" && !post) {
        const std::string q = form_field(query, "q").value_or("");
        nlohmann::json groups = nlohmann::json::array();
        for (const auto& [name, price] : prices_) {
            // Matching is case-sensitive. An empty or absent `q` is found in every name, so it
            // lists the whole table in name order.
            if (name.find(q) != std::string::npos) groups.push_back(name);
        }
        return json_response(200, {{"groups", groups}});
    }
    if (route == "value" && post) return value(body);
    return json_response(404, {{"error", "нет такого адреса"}, {"code", "not_found"}});
}

// Runs under the lock taken by answer(). Two pieces priced 1.5 and one unpriced piece give a total
// of 3, with the unpriced one listed under "missing".
Response SkinsDesk::value(const nlohmann::json& body) const {
    if (!body.contains("items") || !body["items"].is_array()) {
        return json_response(400, {{"error", "нет items"}});
    }
    nlohmann::json items = nlohmann::json::array();
    nlohmann::json missing = nlohmann::json::array();
    double total = 0;
    for (const auto& entry : body["items"]) {
        const std::string name = entry.value("name", "");
        const auto count = entry.value("count", 0);
        if (const auto price = prices_.find(name); price != prices_.end()) {
            items.push_back({{"count", count}, {"name", name}, {"price", price->second}});
            total += price->second * count;
        } else {
            missing.push_back({{"count", count}, {"name", name}});
        }
    }
    return json_response(
        200, {{"items", items}, {"missing", missing}, {"total", total}, {"updatedAt", 1735690000}});
}

void SkinsDesk::set_price(std::string name, double price) {
    std::lock_guard lock(mutex_);
    prices_[std::move(name)] = price;
}

void SkinsDesk::script(std::string route, Response answer) {
    std::lock_guard lock(mutex_);
    scripted_[std::move(route)] = std::move(answer);
}

std::string SkinsDesk::key() const {
    std::lock_guard lock(mutex_);
    return key_;
}

// Takes no lock itself: script() and set_price() each lock the mutex, and holding it here would
// deadlock. Entries are added to those already loaded, and a repeated route or name replaces the
// earlier one.
void SkinsDesk::load_scenario(const nlohmann::json& scenario) {
    if (!scenario.is_object()) throw std::invalid_argument("skins: нужен объект");
    for (const auto& [key, value] : scenario.items()) {
        if (!value.is_object() || (key != "prices" && key != "answers")) {
            throw std::invalid_argument("неизвестный ключ сценария skins: " + key);
        }
        if (key == "answers") {
            for (const auto& [route, body] : value.items()) script(route, json_response(200, body));
            continue;
        }
        for (const auto& [name, price] : value.items()) set_price(name, price.get<double>());
    }
}

}  // namespace zl::fakes
