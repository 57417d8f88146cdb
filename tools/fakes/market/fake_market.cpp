/*
 * Runs a pretend marketplace whose server hands requests to one dispatcher. A request meets the
 * planned faults first, then the ban, the page table and the session check, and what passes them
 * all reaches a page handler. The public methods change the account, faults, ban and pages while
 * the server may be answering, so one mutex guards these four. It isn't recursive, and many
 * handlers and the page builders lock it through account(), so it must be free whenever they run.
 */
#include "tools/fakes/market/fake_market.hpp"

#include "tools/fakes/market/pages_catalog.hpp"
#include "tools/fakes/market/pages_trade.hpp"
#include "tools/fakes/market/pages_withdraw.hpp"

#include <charconv>
#include <deque>
#include <mutex>

namespace zl::fakes {

namespace {

// Puts a backslash before quotes and backslashes, so a"b becomes a\"b. The caller supplies the
// quotes around the result.
std::string escape_json(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

Response html(int status, std::string body) {
    return Response::text(status, std::move(body), "text/html; charset=utf-8");
}

Response json(std::string body) {
    return Response::text(200, std::move(body), "application/json; charset=utf-8");
}

bool path_matches(std::string_view pattern, std::string_view path) {
    if (!pattern.empty() && pattern.back() == '*') {
        return path.starts_with(pattern.substr(0, pattern.size() - 1));
    }
    return pattern == path;
}

// The number in "/lots/123/..." after `prefix`, or nothing.
std::optional<std::uint64_t> number_after(std::string_view path, std::string_view prefix) {
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size());
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(path.data(), path.data() + path.size(), value);
    // Refuses a path with no digit right after the prefix and a number too big for 64 bits. Text
    // after the digits is ignored, so "/lots/12/trade" gives 12.
    if (ec != std::errc() || end == path.data()) return std::nullopt;
    return value;
}

// Gives the first value under the name exactly as sent, with no percent or plus decoding. A
// missing field and an empty one both give an empty string.
std::string form_value(std::string_view body, std::string_view name) {
    while (!body.empty()) {
        const auto amp = body.find('&');
        // For the last pair amp is npos, and substr then takes all that is left.
        const auto pair = body.substr(0, amp);
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
            return std::string(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        body.remove_prefix(amp + 1);
    }
    return {};
}

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Goes over the input once, so the & of a replacement isn't escaped again: a quote gives
    // &quot; and not &amp;quot;.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The status alone doesn't tell these answers apart. Forbidden and Cloudflare both give 403 and
// differ in headers and body, and the two redirects differ only in where they lead.
Response fault_response(MarketFault fault) {
    switch (fault) {
        case MarketFault::RateLimit:
            return html(429, "<html><body>Too many requests</body></html>")
                .with_header("Server", "nginx");
        case MarketFault::ServerError:
            return html(503, "<html><body>Service unavailable</body></html>")
                .with_header("Server", "nginx");
        case MarketFault::CloudflareError:
            return html(502, "<html><body>Bad gateway</body></html>")
                .with_header("Server", "cloudflare")
                .with_header("CF-RAY", "8a1b2c3d4e5f-AMS");
        case MarketFault::Forbidden:
            return html(403, "<html><body>Forbidden</body></html>");
        case MarketFault::Cloudflare:
            return html(403, "<html><body>Just a moment...</body></html>")
                .with_header("cf-mitigated", "challenge")
                .with_header("CF-RAY", "8a1b2c3d4e5f-AMS");
        case MarketFault::LoginRedirect:
            return Response::redirect(302, "/account/login");
        case MarketFault::BlockedRedirect:
            return Response::redirect(302, "/account/blocked");
    }
    // Reached only by a value that is none of the enumerators.
    return html(500, "");
}

// Lives on the heap at a fixed address, which the server's callback relies on because it holds a
// plain pointer to it.
struct FakeMarket::Impl {
    struct Page {
        std::string method;
        std::string path;
        Handler handler;
        bool needs_session = true;
    };
    struct Fault {
        Response answer;
        // At least 1 while the fault is queued; the entry is erased on reaching 0.
        std::size_t remaining = 0;
        std::string prefix;
        RequestFilter when;  // the requests it takes; all of them when empty
    };

    mutable std::mutex mutex;
    FakeAccount account;
    bool banned = false;
    std::deque<Fault> faults;
    std::vector<Page> pages;
    WithdrawDesk desk;
    // Last, so its thread stops before the pages it calls go away.
    HttpServer server{ServerOptions{true, {}}};

    // Finds the oldest fault that fits the request and uses up one of its turns. Faults that don't
    // fit are passed over and keep their turns.
    std::optional<Response> take_fault(const Request& request) {
        std::lock_guard lock(mutex);
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (!request.path.starts_with(it->prefix)) continue;
            // The filter runs with the mutex held, so it must not call account() or other methods
            // of the market that lock.
            if (it->when && !it->when(request)) continue;
            // Copied before the entry can be erased. With 2 remaining, the first matching request
            // leaves 1 and the second removes the fault.
            Response answer = it->answer;
            if (--it->remaining == 0) faults.erase(it);
            return answer;
        }
        return std::nullopt;
    }

    Response dispatch(const Request& request) {
        // Comes before all other checks, so a fault also applies to a banned account and to paths
        // that have no page.
        if (auto fault = take_fault(request)) return *fault;
        std::optional<Page> found;
        bool is_banned = false;
        FakeAccount known;
        {
            // Reads the ban, the account and the page under one lock, so the decision below rests
            // on a single moment. Copying the page keeps its handler valid should another page be
            // added meanwhile.
            std::lock_guard lock(mutex);
            is_banned = banned;
            known = account;
            // Searches from the newest page back, which lets a page added later override an
            // earlier one for the same path.
            for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
                if ((it->method == "*" || it->method == request.method) &&
                    path_matches(it->path, request.path)) {
                    found = *it;
                    break;
                }
            }
        }
        // The blocked page itself is let through, or its redirect would lead back to itself
        // forever. Other paths redirect even when they have no page.
        if (is_banned && request.path != "/account/blocked") {
            return Response::redirect(302, "/account/blocked");
        }
        if (!found) return html(404, "<html><body>Not found</body></html>");
        // Paths without a page have had their 404 by now, so a visitor is sent to the login page
        // only from a page that exists.
        if (found->needs_session && request.cookie("golden_key") != known.golden_key) {
            return Response::redirect(302, "/account/login");
        }
        // The lock was released above, which handlers need in order to call account().
        return found->handler(request);
    }
};

// Connects the server to the dispatcher, then fills the page table. Handlers capture this, which
// stays valid because the class can be neither copied nor moved.
FakeMarket::FakeMarket(FakeAccount initial) : impl_(std::make_unique<Impl>()) {
    impl_->account = std::move(initial);
    impl_->server.fallback(
        [impl = impl_.get()](const Request& request) { return impl->dispatch(request); });

    // Open to visitors and to any method; the cookie only decides which header is shown.
    page(
        "*", "/",
        [this](const Request& request) {
            const auto key = account().golden_key;
            return html(200, main_page_html(request.cookie("golden_key") == key));
        },
        false);
    // Must not need a session, since requests without one are redirected here and would loop.
    page(
        "GET", "/account/login",
        [](const Request&) {
            return html(200,
                        "<!DOCTYPE html><html><body><form class=\"login-form\" method=\"post\">"
                        "<input name=\"login\"><input name=\"password\" type=\"password\">"
                        "</form></body></html>");
        },
        false);
    page(
        "GET", "/account/blocked",
        [](const Request&) {
            return html(200,
                        "<!DOCTYPE html><html><body><p class=\"lead\">Ваш аккаунт заблокирован."
                        "</p></body></html>");
        },
        false);
    page("GET", "/users/*", [this](const Request& request) {
        const auto id = number_after(request.path, "/users/");
        if (!id) return html(404, "<html><body>Not found</body></html>");
        // The number comes from the path and isn't compared with the account, so any user number
        // has a profile.
        return html(
            200, page_html("Профиль", "<div class=\"profile\" data-user=\"" + std::to_string(*id) +
                                          "\"><div class=\"offer\"></div></div>"));
    });
    page("GET", "/lots/*", [this](const Request& request) {
        const auto node = number_after(request.path, "/lots/");
        if (!node) return html(404, "<html><body>Not found</body></html>");
        const std::string id = std::to_string(*node);
        // "/lots/55/trade" gives the seller's own offers for node 55, and other paths with a
        // number give the public section.
        if (request.path.ends_with("/trade")) {
            return html(200, page_html("Мои предложения",
                                       "<div class=\"offer-list\" data-game=\"1\" data-node=\"" +
                                           id + "\"></div>"));
        }
        return html(200, page_html("Раздел", "<div class=\"showcase-table\" data-node=\"" + id +
                                                 "\"></div>"));
    });
    page("POST", "/lots/offerSave", [this](const Request& request) {
        // A wrong token still answers with status 200 and reports the failure in the JSON alone. A
        // body without the field gives an empty string, which fails against any token that isn't
        // empty.
        if (form_value(request.body, "csrf_token") != account().csrf_token) {
            return json(R"({"error":"Неверный токен","done":false})");
        }
        return json(R"({"done":true,"errors":[]})");
    });
    // "/hop/N" redirects to "/hop/N-1"; "/hop/0" is a page.
    page("GET", "/hop/*", [this](const Request& request) {
        const auto n = number_after(request.path, "/hop/");
        if (!n) return html(404, "<html><body>Not found</body></html>");
        if (*n == 0) return html(200, page_html("Переходы", "<p>done</p>"));
        // "/hop/3" takes three redirects, to 2, 1 and 0, before a page answers. Each step needs
        // the session cookie again.
        return Response::redirect(302, "/hop/" + std::to_string(*n - 1));
    });
    // Called after the pages above, so a page added here for the same path and method would win
    // over them.
    register_catalog_pages(*this);
    add_trade_pages(*this);
    add_withdraw_pages(*this);
}

// Its handlers read the members below the server.
FakeMarket::~FakeMarket() {
    impl_->server.stop();
}

HttpServer& FakeMarket::server() {
    return impl_->server;
}
std::uint16_t FakeMarket::port() const {
    return impl_->server.port();
}
std::string FakeMarket::base_url() const {
    return impl_->server.base_url() + "/";
}

// Returns a copy, so the caller can go on reading it after the lock is gone.
FakeAccount FakeMarket::account() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->account;
}

// Shows in pages built from now on, because the header reads the account afresh each time.
void FakeMarket::set_balance(std::string text) {
    std::lock_guard lock(impl_->mutex);
    impl_->account.balance = std::move(text);
}

void FakeMarket::fail_next(MarketFault fault, std::size_t count, std::string path_prefix) {
    fail_next(fault_response(fault), count, std::move(path_prefix));
}

void FakeMarket::fail_next(Response answer, std::size_t count, std::string path_prefix) {
    // A fault with 0 turns must never be queued: take_fault subtracts before it compares, so the
    // unsigned count would wrap to its largest value and the fault would practically never run
    // out.
    if (count == 0) return;
    std::lock_guard lock(impl_->mutex);
    impl_->faults.push_back({std::move(answer), count, std::move(path_prefix)});
}

void FakeMarket::fail_next_where(Response answer, RequestFilter when, std::size_t count) {
    if (count == 0) return;
    std::lock_guard lock(impl_->mutex);
    // The prefix "/" fits every ordinary path and leaves the choice to the filter.
    impl_->faults.push_back({std::move(answer), count, "/", std::move(when)});
}

WithdrawDesk& FakeMarket::withdrawals() const {
    return impl_->desk;
}

void FakeMarket::set_banned(bool banned) {
    std::lock_guard lock(impl_->mutex);
    impl_->banned = banned;
}

// Adds to the table without removing an older entry for the same path. It may be called while the
// server runs, and the next request sees the new page.
void FakeMarket::page(std::string method, std::string path, Handler handler, bool needs_session) {
    std::lock_guard lock(impl_->mutex);
    impl_->pages.push_back({std::move(method), std::move(path), std::move(handler), needs_session});
}

std::vector<Request> FakeMarket::log() const {
    return impl_->server.log();
}

std::size_t FakeMarket::count(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& request : impl_->server.log()) {
        if (request.path == path) ++n;
    }
    return n;
}

void FakeMarket::clear_log() {
    impl_->server.clear_log();
}

// Builds the signed-in main page and cuts its header out, so the two can't drift apart. The title
// is escaped but the content goes in as markup, so callers must escape any plain text in it.
std::string FakeMarket::page_html(std::string_view title, std::string_view content) const {
    const auto signed_in = main_page_html(true);
    // The same header as the main page, so every page carries the balance badge.
    const auto header_start = signed_in.find("<header>");
    // The search gives where the closing tag starts; adding its length keeps the tag itself in the
    // cut.
    const auto header_end = signed_in.find("</header>") + std::string_view("</header>").size();
    std::string out = "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>";
    out += escape_html(title);
    out += "</title></head><body>";
    out += signed_in.substr(header_start, header_end - header_start);
    out += "<main>";
    out += content;
    out += "</main></body></html>";
    return out;
}

std::string FakeMarket::main_page_html(bool signed_in) const {
    // One copy serves the whole page, so its counts, balance and name belong to the same moment.
    const FakeAccount a = account();
    const std::string id = std::to_string(a.user_id);
    const std::string profile = "/users/" + id + "/";
    std::string out =
        "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
        "<title>Zuvelo</title></head><body data-app-data=\"";
    if (signed_in) {
        // Two layers, in this order: escape_json keeps the token inside its JSON string, then
        // escape_html turns the JSON's quotes into &quot; so they can't end the attribute. A
        // client must undo the HTML layer before parsing.
        out += escape_html("{\"userId\":" + id + ",\"csrf-token\":\"" + escape_json(a.csrf_token) +
                           "\",\"locale\":\"ru\"}");
    } else {
        out += escape_html("{\"userId\":null,\"csrf-token\":\"guest\",\"locale\":\"ru\"}");
    }
    out += "\"><header><nav class=\"navbar\"><ul class=\"nav navbar-nav\">";
    if (signed_in) {
        out +=
            "<li><a class=\"menu-item-trade\" href=\"/orders/trade\">Продажи <span "
            "class=\"badge\">" +
            std::to_string(a.active_sales) + "</span></a></li>";
        out +=
            "<li><a class=\"menu-item-orders\" href=\"/orders/\">Покупки <span class=\"badge\">" +
            std::to_string(a.active_purchases) + "</span></a></li>";
        out += "<li><a class=\"menu-item-chat\" href=\"/chat/\">Сообщения <span class=\"badge\">" +
               std::to_string(a.unread_chats) + "</span></a></li>";
        // Balance and username are free text and need escaping; the counts and the user number are
        // digits only.
        out +=
            "<li><a class=\"menu-item-balance\" href=\"/account/balance\">Баланс <span "
            "class=\"badge badge-balance\">" +
            escape_html(a.balance) + "</span></a></li>";
        out += "<li class=\"dropdown\"><a class=\"dropdown-toggle user-link\" href=\"" + profile +
               "\"><img class=\"avatar\" src=\"/img/avatars/" + id +
               ".jpg\" alt=\"\"><div class=\"user-link-name\">" + escape_html(a.username) +
               "</div></a><ul class=\"dropdown-menu\"><li><a class=\"user-link-dropdown\" href=\"" +
               profile +
               "\">Профиль</a></li><li><a class=\"menu-item-logout\" "
               "href=\"/account/logout?token=logout" +
               id + "\">Выйти</a></li></ul></li>";
    } else {
        out += "<li><a class=\"menu-item-login\" href=\"/account/login\">Войти</a></li>";
    }
    out += "</ul></nav></header>";
    // Present for visitors too, and carries the account's number either way: user 1000001 gives
    // "orders1000001" and "chat1000001".
    out += "<div id=\"live-counters\" data-orders=\"orders" + id + "\" data-chat=\"chat" + id +
           "\"></div><main><div class=\"promo-games\"></div></main></body></html>";
    return out;
}

}  // namespace zl::fakes
