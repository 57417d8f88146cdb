#include "tools/fakes/market/pages_lots.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <map>
#include <mutex>

#include "tools/fakes/market/fake_market.hpp"

namespace zl::fakes {

namespace {

std::string number(double value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return ec == std::errc() ? std::string(buffer.data(), end) : "0";
}

Response html(std::string body) {
    return Response::text(200, std::move(body), "text/html; charset=utf-8");
}

std::string price_cell(const FakeOffer& offer, bool with_icon) {
    std::string out = "<div class=\"tc-price\" data-s=\"" + number(offer.price) + "\">" +
                      number(offer.price) + " <span class=\"unit\">" + escape_html(offer.unit) +
                      "</span>";
    if (with_icon && offer.auto_delivery) out += "<i class=\"auto-dlv-icon\"></i>";
    return out + "</div>";
}

}  // namespace

struct FakeLotStore::State {
    mutable std::mutex mutex;
    std::map<std::uint64_t, FakeSection> sections;  // by node
    std::vector<std::uint64_t> order;               // profile order of the sections
    std::chrono::milliseconds trade_delay{0};
    std::function<void(std::uint64_t)> trade_hook;
    std::deque<Response> raise_answers;
    std::vector<std::string> raise_forms;
    std::vector<std::uint64_t> pages;  // nodes whose own page is registered

    std::string profile() const {
        std::lock_guard lock(mutex);
        std::string out = "<div class=\"profile-header\"><h1>Профиль</h1></div>";
        for (const auto node : order) {
            const FakeSection& section = sections.at(node);
            if (section.offers.empty()) continue;
            out +=
                "<div class=\"offer\"><div class=\"offer-list-title-container\"><div "
                "class=\"offer-list-title\"><h3><a href=\"/lots/" +
                std::to_string(node) + "/\">" + escape_html(section.name) +
                "</a></h3></div></div><div class=\"tc showcase-table\">";
            for (const auto& offer : section.offers) {
                const std::string id = std::to_string(offer.id);
                out += "<a class=\"tc-item\" href=\"/lots/offer?id=" + id + "\" data-offer=\"" +
                       id + "\"><div class=\"tc-desc\"><div class=\"tc-desc-text\">" +
                       escape_html(offer.title) + "</div></div>" + price_cell(offer, false) +
                       "</a>";
            }
            out += "</div></div>";
        }
        return out;
    }

    std::string own_page(std::uint64_t node) const {
        std::lock_guard lock(mutex);
        const std::string id = std::to_string(node);
        const auto found = sections.find(node);
        const std::string name = found == sections.end() ? "Раздел" : found->second.name;
        const std::uint64_t game = found == sections.end() ? 0 : found->second.game_id;
        std::string out = "<div class=\"back-link\"><a href=\"/lots/" + id +
                          "/\"><span class=\"inside\">" + escape_html(name) + "</span></a></div>";
        out += "<div class=\"content-lots\">";
        if (game != 0) {
            out += "<button class=\"btn btn-default js-lot-raise\" data-game=\"" +
                   std::to_string(game) + "\" data-node=\"" + id +
                   "\">Поднять предложения</button>";
        }
        out += "<div class=\"tc showcase-table\">";
        if (found != sections.end()) {
            for (const auto& offer : found->second.offers) {
                const std::string offer_id = std::to_string(offer.id);
                out += std::string("<a class=\"tc-item") + (offer.active ? "" : " warning") +
                       "\" href=\"/lots/offerEdit?node=" + id + "&amp;offer=" + offer_id +
                       "\" data-offer=\"" + offer_id + "\">";
                if (!offer.server.empty()) {
                    out += "<div class=\"tc-server\">" + escape_html(offer.server) + "</div>";
                }
                out += "<div class=\"tc-desc\"><div class=\"tc-desc-text\">" +
                       escape_html(offer.title) + "</div></div>";
                if (offer.amount) {
                    out +=
                        "<div class=\"tc-amount\">" + std::to_string(*offer.amount) + " шт.</div>";
                }
                out += price_cell(offer, true) + "</a>";
            }
        }
        out += "</div></div>";
        return out;
    }
};

FakeLotStore::FakeLotStore(FakeMarket& market)
    : state_(std::make_shared<State>()), market_(market) {
    const std::string profile = "/users/" + std::to_string(market.account().user_id) + "/";
    market.page("GET", profile, [state = state_, m = &market](const Request&) {
        return html(m->page_html("Профиль", state->profile()));
    });
    market.page("POST", "/lots/raise", [state = state_](const Request& request) {
        std::lock_guard lock(state->mutex);
        state->raise_forms.push_back(request.body);
        if (state->raise_answers.empty()) {
            return Response::text(200, R"({"msg":"Предложения подняты"})",
                                  "application/json; charset=utf-8");
        }
        Response answer = std::move(state->raise_answers.front());
        state->raise_answers.pop_front();
        return answer;
    });
}

FakeLotStore::~FakeLotStore() = default;

void FakeLotStore::put_section(FakeSection section) {
    const std::uint64_t node = section.node;
    bool new_page = false;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->sections.contains(node)) state_->order.push_back(node);
        state_->sections[node] = std::move(section);
        if (std::find(state_->pages.begin(), state_->pages.end(), node) == state_->pages.end()) {
            state_->pages.push_back(node);
            new_page = true;
        }
    }
    if (!new_page) return;
    market_.page("GET", "/lots/" + std::to_string(node) + "/trade",
                 [state = state_, m = &market_, node](const Request&) {
                     std::function<void(std::uint64_t)> hook;
                     std::chrono::milliseconds delay{0};
                     {
                         std::lock_guard lock(state->mutex);
                         hook = state->trade_hook;
                         delay = state->trade_delay;
                     }
                     if (hook) hook(node);
                     Response answer = html(m->page_html("Мои предложения", state->own_page(node)));
                     answer.delay = delay;
                     return answer;
                 });
}

void FakeLotStore::remove_section(std::uint64_t node) {
    std::lock_guard lock(state_->mutex);
    state_->sections.erase(node);
    state_->order.erase(std::remove(state_->order.begin(), state_->order.end(), node),
                        state_->order.end());
}

void FakeLotStore::set_price(std::uint64_t offer, double price) {
    std::lock_guard lock(state_->mutex);
    for (auto& [node, section] : state_->sections) {
        for (auto& item : section.offers) {
            if (item.id == offer) item.price = price;
        }
    }
}

void FakeLotStore::set_trade_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    state_->trade_delay = delay;
}

void FakeLotStore::on_trade_read(std::function<void(std::uint64_t node)> hook) {
    std::lock_guard lock(state_->mutex);
    state_->trade_hook = std::move(hook);
}

void FakeLotStore::answer_raise(Response answer) {
    std::lock_guard lock(state_->mutex);
    state_->raise_answers.push_back(std::move(answer));
}

std::vector<std::string> FakeLotStore::raise_forms() const {
    std::lock_guard lock(state_->mutex);
    return state_->raise_forms;
}

FakeSection numbered_section(std::uint64_t node, std::string name, std::uint64_t first_id,
                             std::size_t count) {
    FakeSection section{node, std::move(name), 101, {}};
    section.offers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        FakeOffer offer;
        offer.id = first_id + i;
        offer.title = "Лот " + std::to_string(offer.id);
        offer.price = 100.0 + static_cast<double>(i);
        offer.amount = i + 1;
        offer.auto_delivery = i % 2 == 0;
        section.offers.push_back(std::move(offer));
    }
    return section;
}

}  // namespace zl::fakes
