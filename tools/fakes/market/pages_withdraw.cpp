/*
 * Plays the money side of a fake marketplace: the balance page, the fee calculation and the
 * withdrawal form. add_withdraw_pages registers routes whose handlers pass the raw form body to
 * WithdrawDesk, which decodes and checks it and answers with JSON or HTML text. Wallets, test
 * settings and the list of sends share one mutex, so a test can change them while requests are
 * being served. A preview and a send go through the same form and balance checks; the preview then
 * returns without touching the wallet, while a send may still be refused, or lowers the wallet and
 * is recorded.
 */
#include "tools/fakes/market/pages_withdraw.hpp"

#include <cmath>
#include <utility>

#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/pages_trade.hpp"

namespace zl::fakes {

namespace {

Response json(std::string body) {
    return Response::text(200, std::move(body), "application/json; charset=utf-8");
}

// A quote or a backslash gets a backslash in front, and other bytes, UTF-8 included, pass through
// unchanged.
std::string json_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// "123.45", "100", "0.5": whole cents; anything else is no amount.
std::optional<std::int64_t> amount_cents(std::string_view text) {
    // Without a point, find gives npos and substr(0, npos) takes the whole text, so "100" has an
    // empty fraction. "5." is read the same way, as 500 cents.
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Twelve digits plus two for the cents stay below 10^14, so the sums below cannot overflow 64
    // bits. A third decimal is refused, not rounded.
    if (whole.empty() || whole.size() > 12 || fraction.size() > 2) return std::nullopt;
    std::int64_t cents = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        cents = cents * 10 + (c - '0');
    }
    // Missing decimals count as zeros: "0.5" goes 0, 5, 50 and gives 50 cents. Signs, spaces and
    // commas fail the digit checks, so the result is never negative.
    for (std::size_t i = 0; i < 2; ++i) {
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        cents = cents * 10 + (c - '0');
    }
    return cents;
}

struct Account {
    const char* id;
    const char* sign;
};
// The order of the withdrawal box's keys, which the program sorts itself.
constexpr Account accounts[] = {{"eur", "€"}, {"usd", "$"}, {"rub", "₽"}};

// The faster-payments banks: id and the name a preview shows.
const std::map<std::string, std::string, std::less<>> bank_names = {{"b1", "Банк 1"},
                                                                    {"b2", "Т-Банк"}};

// The pieces join into one JSON text. with_fee_texts searches it for "extCurrency" directly
// followed by "feeInfo", so that order and the lack of spaces between them must stay.
const char* const withdraw_data =
    R"j({"currencies":{)j"
    R"j("eur":{"name":"Евро","unit":"€","channels":[{"name":"Карта","extCurrency":"card_eur","feeInfo":"2,5%"}]},)j"
    R"j("usd":{"name":"Доллары","unit":"$","channels":[{"name":"USDT (TRC20)","extCurrency":"usdt_trc","feeInfo":"1 $"}]},)j"
    R"j("rub":{"name":"Рубли","unit":"₽","channels":[{"name":"Карта","extCurrency":"card_rub","feeInfo":"3%"},)j"
    R"j({"name":"СБП","extCurrency":"fps","feeInfo":"0%"}]}},)j"
    R"j("extCurrencies":{"card_rub":{"walletName":"Номер карты","unit":"₽","wallets":["2200****1234"]},)j"
    R"j("fps":{"walletName":"Телефон","unit":"₽","wallets":[]},)j"
    R"j("usdt_trc":{"walletName":"Адрес кошелька","unit":"$","wallets":[]}}})j";

// The channels each account offers, as the box lists them.
bool offers_channel(std::string_view currency, std::string_view channel) {
    // Keep this in step with the channels in withdraw_data: a channel added only there would be
    // shown in the box, yet withdraw_answer would refuse it.
    if (currency == "rub") return channel == "card_rub" || channel == "fps";
    if (currency == "usd") return channel == "usdt_trc";
    if (currency == "eur") return channel == "card_eur";
    return false;
}

// The box's data with the fee texts a test set in place of the built-in ones.
std::string with_fee_texts(std::string data,
                           const std::map<std::string, std::string, std::less<>>& texts) {
    for (const auto& [channel, text] : texts) {
        const std::string key = R"("extCurrency":")" + channel + R"(","feeInfo":)";
        const auto at = data.find(key);
        // A fee text for a channel the box does not list changes nothing.
        if (at == std::string::npos) continue;
        // The key ends right before the value, so start is the opening quote and end the closing
        // one. Both are replaced, because json_quoted brings its own quotes: for "fps" the four
        // characters "0%" with their quotes give way to the new text.
        const auto start = at + key.size();
        const auto end = data.find('"', start + 1);
        data.replace(start, end + 1 - start, json_quoted(text));
    }
    return data;
}

// The refusal is told by the body alone: json() sends it with status 200 like a success.
std::string error_answer(std::string_view message) {
    return R"({"error":1,"msg":)" + json_quoted(message) + "}";
}

}  // namespace

// 150050 gives "1500,50" and 120000 gives "1200", since zero cents are left off. The sign is
// written separately because -5 / 100 is 0 and would lose it; -5 becomes "-0,05".
std::string fake_cents_text(std::int64_t cents, char point) {
    const bool negative = cents < 0;
    const std::int64_t magnitude = negative ? -cents : cents;
    std::string out = (negative ? "-" : "") + std::to_string(magnitude / 100);
    if (magnitude % 100 != 0) {
        const std::int64_t rest = magnitude % 100;
        out += point;
        out += static_cast<char>('0' + rest / 10);
        out += static_cast<char>('0' + rest % 10);
    }
    return out;
}

// Each pair is available, then total. Rubles start with 1200 available out of 1500,50, so a test
// can tell the two figures apart; the other wallets have nothing held.
WithdrawDesk::WithdrawDesk()
    : wallets_{{"rub", {120000, 150050}}, {"usd", {300, 300}}, {"eur", {2550, 2550}}} {}

void WithdrawDesk::set_wallet(const std::string& currency, std::int64_t available_cents,
                              std::int64_t total_cents) {
    std::lock_guard lock(mutex_);
    wallets_[currency] = {available_cents, total_cents};
}

WithdrawDesk::Wallet WithdrawDesk::wallet(std::string_view currency) const {
    std::lock_guard lock(mutex_);
    const auto found = wallets_.find(currency);
    return found == wallets_.end() ? Wallet{} : found->second;
}

void WithdrawDesk::set_fee_percent(double percent) {
    std::lock_guard lock(mutex_);
    fee_percent_ = percent;
}

void WithdrawDesk::set_receive_text(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    receive_text_ = std::move(text);
}

// This changes the shown text only. The amount after the fee still follows fee_percent_, so a test
// that wants both to agree sets both.
void WithdrawDesk::set_fee_text(const std::string& channel, std::string text) {
    std::lock_guard lock(mutex_);
    fee_texts_[channel] = std::move(text);
}

void WithdrawDesk::set_twofactor(bool on) {
    std::lock_guard lock(mutex_);
    twofactor_ = on;
}

void WithdrawDesk::refuse_sends(std::string message) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(message);
}

void WithdrawDesk::accept_sends() {
    std::lock_guard lock(mutex_);
    refusal_.reset();
}

std::vector<WithdrawDesk::Sent> WithdrawDesk::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

// The starting ruble wallet gives data-balance-rub="1200" data-balance-total-rub="1500,50",
// followed by the same pair for dollars.
std::string WithdrawDesk::lot_balance_attributes() const {
    std::lock_guard lock(mutex_);
    std::string out;
    // The lot's payment form offers rubles and dollars only.
    for (const char* currency : {"rub", "usd"}) {
        const auto found = wallets_.find(currency);
        if (found == wallets_.end()) continue;
        if (!out.empty()) out += ' ';
        out += "data-balance-" + std::string(currency) + "=\"" +
               fake_cents_text(found->second.available) + "\" data-balance-total-" + currency +
               "=\"" + fake_cents_text(found->second.total) + "\"";
    }
    return out;
}

std::string WithdrawDesk::balance_page_content(std::string_view csrf_token) const {
    std::lock_guard lock(mutex_);
    // The form's own figures are the whole balance, held money included.
    std::string options;
    // Walking accounts keeps the options in the order eur, usd, rub; the sorted map would give
    // eur, rub, usd.
    for (const auto& account : accounts) {
        const auto found = wallets_.find(account.id);
        if (found == wallets_.end()) continue;
        options += "<option value=\"" + std::string(account.id) +
                   "\" data-content='<span class=\"payment-value\">" +
                   fake_cents_text(found->second.total) + " " + account.sign + "</span>'>" +
                   account.id + "</option>";
    }
    // The JSON is full of double quotes, so it must be escaped to fit into the data-data
    // attribute. The second bank's value has spaces around it while bank_names knows it as "b2",
    // so the reader of the page has to trim it for a preview to name the bank.
    return "<div class=\"withdraw-box\" data-data=\"" +
           escape_text(with_fee_texts(withdraw_data, fee_texts_)) +
           "\"><form method=\"post\" action=\"/withdraw/withdraw\">"
           "<input type=\"hidden\" name=\"csrf_token\" value=\"" +
           std::string(csrf_token) + "\"><select name=\"currency_id\">" + options +
           "</select><select name=\"wallet_extra\"><option value=\"\">Банк</option>"
           "<option value=\"b1\">Банк 1</option>"
           "<option value=\" b2 \" class=\"default\" data-content='<span>Т-Банк</span>  "
           "<small>СБП</small>'>b2</option></select></form></div>";
}

// The caller must hold mutex_: the settings are read here without locking, and locking the same
// std::mutex twice in one thread is not allowed.
std::string WithdrawDesk::receive_text(std::int64_t amount_cents) const {
    if (receive_text_) return *receive_text_;
    // At 3 percent, 10000 cents leave 9700, written "97.00". Halves round away from zero: 50 cents
    // leave 48.5, which becomes 49, or "0.49".
    const auto receive = static_cast<std::int64_t>(
        std::llround(static_cast<double>(amount_cents) * (100 - fee_percent_) / 100));
    std::string text = fake_cents_text(receive, '.');
    if (text.find('.') == std::string::npos) text += ".00";
    return text;
}

std::string WithdrawDesk::calc_answer(std::string_view body) const {
    const auto form = decode_form(body);
    // The calculation takes no token, and a form that carries one is refused, unlike the
    // withdrawal itself.
    if (form_field(form, "csrf_token")) return error_answer("лишний токен");
    const auto cents = amount_cents(form_field(form, "amount_int").value_or(""));
    if (!cents) return error_answer("Неверная сумма");
    std::lock_guard lock(mutex_);
    // A text set by a test may be anything, so it goes out as a JSON string. The computed amount
    // goes out as a bare number such as 97.00; a preview quotes both.
    if (receive_text_) return R"({"amount_ext":)" + json_quoted(*receive_text_) + "}";
    return R"({"amount_ext":)" + receive_text(*cents) + "}";
}

std::string WithdrawDesk::withdraw_answer(std::string_view body, std::string_view csrf_token) {
    const auto form = decode_form(body);
    // A missing token is an empty optional, which differs from any value, so it is refused like an
    // outdated one.
    if (form_field(form, "csrf_token") != csrf_token) return error_answer("Обновите страницу");
    const std::string currency = form_field(form, "currency_id").value_or("");
    const std::string channel = form_field(form, "ext_currency_id").value_or("");
    const std::string wallet = form_field(form, "wallet").value_or("");
    const std::string amount = form_field(form, "amount_int").value_or("");
    const auto bank = form_field(form, "wallet_extra");
    const auto cents = amount_cents(amount);
    if (!cents || *cents <= 0) return error_answer("Неверная сумма");
    if (!offers_channel(currency, channel) || wallet.empty()) {
        return error_answer("Выберите способ вывода");
    }
    // The lock is held from the balance check to the subtraction, so two sends at once cannot both
    // spend the same money.
    std::lock_guard lock(mutex_);
    const auto held = wallets_.find(currency);
    // The available part counts, not the total: with the starting wallet, 1300 rubles are refused
    // although the total is 1500,50.
    if (held == wallets_.end() || held->second.available < *cents) {
        return error_answer("Недостаточно средств");
    }
    // This comes before the two-factor and refusal checks, so a preview still answers when a send
    // would not go through.
    if (form_field(form, "preview") == "1") {
        std::string bank_name;
        // The bank matters for the "fps" channel only. Another channel, no bank or an unknown id
        // leaves the name empty.
        if (channel == "fps" && bank) {
            const auto named = bank_names.find(*bank);
            if (named != bank_names.end()) bank_name = named->second;
        }
        return R"({"wallet":)" + json_quoted(wallet) + R"(,"amount_int":)" + json_quoted(amount) +
               R"(,"amount_ext":)" + json_quoted(receive_text(*cents)) + R"(,"fps_bank_name":)" +
               json_quoted(bank_name) + R"(,"twofactor_enabled":)" + (twofactor_ ? "1" : "0") + "}";
    }
    // Two-factor is checked ahead of the scripted refusal, so with both set the send asks for the
    // code. Neither path touches the wallet or the list of sends.
    if (twofactor_) return R"({"twofactor_error":true})";
    if (refusal_) return refusal_->empty() ? R"({"error":1})" : error_answer(*refusal_);
    // Both figures drop by the same amount, so the held part stays as it was: after sending 200
    // rubles, 1000 of 1300,50 are available and 300,50 are still held.
    held->second.available -= *cents;
    held->second.total -= *cents;
    sent_.push_back({currency, channel, wallet, bank, amount});
    return R"({"error":0,"url":"/account/balance"})";
}

void add_withdraw_pages(FakeMarket& market) {
    // The handlers keep this plain pointer, so the market must outlive its routes.
    FakeMarket* m = &market;
    market.page("GET", "/account/balance", [m](const Request&) {
        // The dollar figure here is fixed text and does not follow set_wallet; the withdrawal box
        // appended after it does.
        const std::string content = "<div class=\"balances\"><span class=\"balances-value\">" +
                                    escape_text(m->account().balance) +
                                    "</span><span class=\"balances-value\">3 $</span></div>" +
                                    m->withdrawals().balance_page_content(m->account().csrf_token);
        return Response::text(200, m->page_html("Баланс", content), "text/html; charset=utf-8");
    });
    market.page("POST", "/withdraw/calc", [m](const Request& request) {
        return json(m->withdrawals().calc_answer(request.body));
    });
    market.page("POST", "/withdraw/withdraw", [m](const Request& request) {
        return json(m->withdrawals().withdraw_answer(request.body, m->account().csrf_token));
    });
    market.page("GET", "/lots/99/", [m](const Request&) {
        // The seller's id and name come from the account, so the offer counts as the seller's own;
        // the offer id and price are fixed.
        const auto account = m->account();
        const std::string seller = std::to_string(account.user_id);
        const std::string content =
            "<div class=\"content-lots\"><div class=\"showcase\" data-section=\"99\">"
            "<div class=\"tc showcase-table\"><a class=\"tc-item\" href=\"/lots/offer?id=9001\" "
            "data-offer=\"9001\"><div class=\"tc-user\"><div class=\"media-user-name\"><span "
            "data-href=\"/users/" +
            seller + "/\">" + escape_text(account.username) +
            "</span></div></div><div class=\"tc-price\" data-s=\"250\">250 <span "
            "class=\"unit\">₽</span></div></a></div></div></div>";
        return Response::text(200, m->page_html("Раздел", content), "text/html; charset=utf-8");
    });
}

}  // namespace zl::fakes
