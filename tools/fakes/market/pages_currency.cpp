/*
 * Plays a marketplace whose account can change currency. The desk keeps prices and the balance in
 * roubles and converts them with the current rate when they are shown, so a switch only changes
 * the code and sets the header's balance anew. Page handlers and the desk share one State by
 * shared_ptr, guarded by its mutex; State refers to the market without owning it, so the market
 * must outlive them.
 */
#include "tools/fakes/market/pages_currency.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/pages_withdraw.hpp"

namespace zl::fakes {

namespace {

// Every offer in the desk's showcases links to this one seller.
constexpr std::uint64_t showcase_seller = 4242;

const char* const confirm_window =
    "<div class=\"modal-dialog\"><div class=\"modal-content\"><div class=\"modal-header\">"
    "<h4 class=\"modal-title\">Смена валюты аккаунта</h4></div><div class=\"modal-body\">"
    "<p>Цены всех ваших предложений будут пересчитаны.</p>\n<p>Продолжить?</p></div></div></div>";

std::string sign_of(const std::string& code) {
    if (code == "usd") return "$";
    if (code == "eur") return "€";
    return "₽";
}

// Shortest text that reads back as the same number, with a point: 1.5 gives "1.5", not "1.50".
std::string number(double value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return ec == std::errc() ? std::string(buffer.data(), end) : "0";
}

Response json(const nlohmann::json& body) {
    return Response::text(200, body.dump(), "application/json; charset=utf-8");
}

}  // namespace

struct CurrencyDesk::State {
    explicit State(FakeMarket& m) : market(m) {}

    // Not owned.
    FakeMarket& market;
    mutable std::mutex mutex;
    std::string code = "rub";
    std::int64_t balance_kopecks = 123456;
    // Also the list of currencies a switch accepts. Entries are never removed and code only takes
    // values found here, so rates.at(code) finds its rate.
    std::map<std::string, double> rates{{"rub", 1.0}, {"usd", 0.0111}, {"eur", 0.0102}};
    std::map<std::uint64_t, RublePrices> sections;
    bool disagreeing = false;
    bool fail_main_page = false;
    std::deque<Response> scripted;
    std::vector<FormPairs> forms;

    // Under the lock.
    double shown_price(double rubles, std::size_t index) const {
        // At 0.0111 an offer of 100 roubles costs 1.11 usd. When disagreeing, the offer at index 1
        // is multiplied by 1.1: 1.221, shown as 1.22. Index 0 keeps the true rate, and the factors
        // repeat after four offers.
        double price = rubles * rates.at(code);
        if (disagreeing && code != "rub") {
            static constexpr std::array<double, 4> stray{1.0, 1.1, 1.2, 0.9};
            price *= stray[index % stray.size()];
        }
        return std::round(price * 100) / 100;
    }

    // Takes no lock itself: switch_currency calls it with the mutex held, the constructor before
    // any handler exists. At 0.0111 the 123456 kopecks give 1370 cents.
    std::string balance_text() const {
        const auto cents = std::llround(static_cast<double>(balance_kopecks) * rates.at(code));
        return fake_cents_text(cents) + " " + sign_of(code);
    }

    std::string showcase(std::uint64_t node) const {
        // Locks for itself, so it must not be called with the mutex held. One lock over the whole
        // rendering keeps all prices and the unit in the same currency.
        std::lock_guard lock(mutex);
        const std::string unit = sign_of(code);
        std::string out = "<div class=\"content-lots\"><div class=\"showcase\" data-section=\"" +
                          std::to_string(node) + "\"><div class=\"tc showcase-table\">";
        const RublePrices& offers = sections.at(node);
        for (std::size_t i = 0; i < offers.size(); ++i) {
            const std::string id = std::to_string(offers[i].first);
            const std::string price = number(shown_price(offers[i].second, i));
            out += "<a class=\"tc-item\" href=\"/lots/offer?id=" + id + "\" data-offer=\"" + id +
                   "\"><div class=\"tc-desc\"><div class=\"tc-desc-text\">Предложение " + id +
                   "</div></div><div class=\"tc-user\"><div class=\"media-user-name\"><span "
                   "class=\"pseudo-a\" data-href=\"/users/" +
                   std::to_string(showcase_seller) +
                   "/\">Продавец</span></div></div><div class=\"tc-price\" data-s=\"" + price +
                   "\"><div>" + price + " <span class=\"unit\">" + unit + "</span></div></div></a>";
        }
        return out + "</div></div></div>";
    }

    Response switch_currency(const Request& request) {
        const FormPairs form = decode_form(request.body);
        const std::string wanted = form_field(form, "cy").value_or("");
        const bool confirmed = form_field(form, "confirmed") == std::optional<std::string>("true");
        const bool token_ok = form_field(form, "csrf_token") == market.account().csrf_token;
        std::lock_guard lock(mutex);
        // Recorded before any answer is chosen, so switch_forms() also lists refused and scripted
        // requests.
        forms.push_back(form);
        // A scripted answer comes before the token and currency checks and leaves the account as
        // it is.
        if (!scripted.empty()) {
            Response answer = std::move(scripted.front());
            scripted.pop_front();
            return answer;
        }
        if (!token_ok) return json({{"error", "Обновите страницу и попробуйте снова"}});
        if (!rates.contains(wanted)) return json({{"msg", "Неизвестная валюта"}});
        // Asking for the current currency skips the confirmation and falls through to the success
        // answer, without using up fail_main_page.
        if (wanted != code) {
            if (!confirmed) return json({{"modal", confirm_window}});
            // The code has to change first, since balance_text() converts with it.
            code = wanted;
            market.set_balance(balance_text());
            if (fail_main_page) {
                fail_main_page = false;
                market.fail_next(MarketFault::ServerError, 1, "/");
            }
        }
        return json({{"url", "/account/balance"}});
    }
};

CurrencyDesk::CurrencyDesk(FakeMarket& market) : state_(std::make_shared<State>(market)) {
    // Puts the starting balance in the header before any switch.
    market.set_balance(state_->balance_text());
    market.page("POST", "/account/switchCurrency", [state = state_](const Request& request) {
        return state->switch_currency(request);
    });
}

CurrencyDesk::~CurrencyDesk() = default;

// The prices are stored before the page is registered, because showcase() expects the node to be
// there. Adding a node again replaces its prices.
void CurrencyDesk::add_section(std::uint64_t node, RublePrices prices) {
    {
        std::lock_guard lock(state_->mutex);
        state_->sections[node] = std::move(prices);
    }
    state_->market.page(
        "GET", "/lots/" + std::to_string(node) + "/",
        [state = state_, node](const Request&) {
            // showcase() has released the mutex by the time page_html runs.
            return Response::text(200, state->market.page_html("Раздел", state->showcase(node)),
                                  "text/html; charset=utf-8");
        },
        false);
}

// Showcases use the new rate on the next request, but the header's balance only follows at the
// next real switch. A new code becomes one the switch accepts.
void CurrencyDesk::set_rate(const std::string& code, double rate) {
    std::lock_guard lock(state_->mutex);
    state_->rates[code] = rate;
}

void CurrencyDesk::set_disagreeing(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->disagreeing = on;
}

void CurrencyDesk::answer_next(Response answer) {
    std::lock_guard lock(state_->mutex);
    state_->scripted.push_back(std::move(answer));
}

void CurrencyDesk::fail_main_page_after_switch() {
    std::lock_guard lock(state_->mutex);
    state_->fail_main_page = true;
}

std::string CurrencyDesk::currency() const {
    std::lock_guard lock(state_->mutex);
    return state_->code;
}

std::vector<FormPairs> CurrencyDesk::switch_forms() const {
    std::lock_guard lock(state_->mutex);
    return state_->forms;
}

}  // namespace zl::fakes
