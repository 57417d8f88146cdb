/*
 * Turns a JSON scenario into sections and offers in the lot store, and into a game catalogue on
 * the main page. load_lots_scenario walks the keys and applies each one as it meets it, so an
 * exception part way leaves the earlier changes in place. One "games" value is used twice: first
 * to fill the store, then, through catalogue_html, to build markup that a newly registered "/"
 * handler puts into the page on each request. That handler keeps a plain pointer to the market,
 * which therefore has to outlive it.
 */
#include "tools/fakes/market/lots_scenario.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/pages_lots.hpp"

namespace zl::fakes {

namespace {

// Only "id" and "price" are required, and at() throws without them. The other fields fall back to
// defaults, so {"id": 7, "price": 5} becomes an active offer with no title and no auto-delivery.
FakeOffer read_offer(const nlohmann::json& item) {
    FakeOffer offer;
    offer.id = item.at("id").get<std::uint64_t>();
    offer.title = item.value("title", "");
    offer.price = item.at("price").get<double>();
    // A null amount counts as an absent one. Without the null test get() would throw a type error
    // on it.
    if (item.contains("amount") && !item.at("amount").is_null()) {
        offer.amount = item.at("amount").get<std::uint64_t>();
    }
    offer.server = item.value("server", "");
    offer.auto_delivery = item.value("auto", false);
    offer.active = item.value("active", true);
    return offer;
}

// The catalogue part of the main page, in the marketplace's markup.
std::string catalogue_html(const nlohmann::json& games) {
    std::string out = "<section class=\"promo-games\"><div class=\"promo-game-list\">";
    for (const auto& game : games) {
        // Reading the id as a number before printing it makes a wrong kind throw and keeps free
        // text out of the attributes. Names are free text, so they go through escape_html.
        const std::string id = std::to_string(game.at("id").get<std::uint64_t>());
        out += "<div class=\"promo-game-item\"><div class=\"game-title\" data-id=\"" + id +
               "\"><a href=\"/games/" + id + "/\">" +
               escape_html(game.at("name").get<std::string>()) +
               "</a></div><ul class=\"list-inline\" data-id=\"" + id + "\">";
        for (const auto& section : game.at("sections")) {
            out += "<li><a href=\"/lots/" +
                   std::to_string(section.at("node").get<std::uint64_t>()) + "/\">" +
                   escape_html(section.at("name").get<std::string>()) + "</a></li>";
        }
        out += "</ul></div>";
    }
    return out + "</div></section>";
}

}  // namespace

void load_lots_scenario(FakeMarket& market, FakeLotStore& store, const nlohmann::json& scenario) {
    for (const auto& [key, value] : scenario.items()) {
        if (key == "games") {
            // The games are the seller's whole list: lots an earlier scenario left go.
            store.clear();
            for (const auto& game : value) {
                for (const auto& item : game.at("sections")) {
                    FakeSection section;
                    section.node = item.at("node").get<std::uint64_t>();
                    section.name = item.at("name").get<std::string>();
                    section.game_id = game.at("id").get<std::uint64_t>();
                    section.in_profile = item.value("profile", true);
                    section.auto_delivery = item.value("autoDelivery", false);
                    section.deactivate_after_sale = item.value("deactivateAfterSale", false);
                    // [{"field", "label", "options": [[value, label], ...]}]
                    for (const auto& param : item.value("params", nlohmann::json::array())) {
                        // "field", "label" and "options" are required once a parameter is listed.
                        // Each option is read by position, value first and label second, and at()
                        // throws on a shorter array.
                        FakeParam read{.field = param.at("field").get<std::string>(),
                                       .label = param.at("label").get<std::string>(),
                                       .options = {}};
                        for (const auto& option : param.at("options")) {
                            read.options.emplace_back(option.at(0).get<std::string>(),
                                                      option.at(1).get<std::string>());
                        }
                        section.params.push_back(std::move(read));
                    }
                    for (const auto& offer : item.value("offers", nlohmann::json::array())) {
                        section.offers.push_back(read_offer(offer));
                    }
                    store.put_section(std::move(section));
                }
            }
            // Pages added later win, so this main page replaces the built-in catalogue.
            auto catalogue = std::make_shared<const std::string>(catalogue_html(value));
            FakeMarket* m = &market;
            market.page(
                "GET", "/",
                [m, catalogue](const Request& request) {
                    // The login state is worked out again for each request by comparing the cookie
                    // with the account's key.
                    auto page =
                        m->main_page_html(request.cookie("golden_key") == m->account().golden_key);
                    // This text must match the empty block in main_page_html exactly. If it is not
                    // found, the page goes out without a catalogue.
                    const std::string placeholder = "<div class=\"promo-games\"></div>";
                    if (const auto at = page.find(placeholder); at != std::string::npos) {
                        page.replace(at, placeholder.size(), *catalogue);
                    }
                    return Response::text(200, std::move(page), "text/html; charset=utf-8");
                },
                false);
        } else if (key == "tradeDelayMs") {
            store.set_trade_delay(std::chrono::milliseconds(value.get<std::int64_t>()));
        } else if (key == "tradeDelays") {
            // The map is built in full and then handed over, so one bad entry changes no delay and
            // {} passes an empty map. Nodes are object keys and so arrive as text: {"12": 500}
            // becomes 12 with 500 ms.
            std::map<std::uint64_t, std::chrono::milliseconds> delays;
            for (const auto& [node, ms] : value.items()) {
                delays[std::stoull(node)] = std::chrono::milliseconds(ms.get<std::int64_t>());
            }
            store.set_trade_delays(std::move(delays));
        } else {
            throw std::invalid_argument("неизвестный ключ сценария лотов: " + key);
        }
    }
}

}  // namespace zl::fakes
