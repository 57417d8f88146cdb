/*
 * Drives the marketplace client over HTTP against a fake server supplied by the fixture. A test
 * plants the next answer or a route, sends a request, then checks three things: the result, the
 * client's counts of answers by label, and the fake's log of what arrived. Copies of a client
 * share their state, which the ban and pause checks rely on. The relay tests at the end put a
 * second fake server in the relay's place and check that the marketplace itself is not contacted.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "market_fixture.hpp"
#include "tools/fakes/kit/http_server.hpp"
#include "zuvelo/chats.hpp"
#include "zuvelo/finance.hpp"
#include "zuvelo/orders.hpp"
#include "zuvelo/pacer.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/pipeline.hpp"
#include "zuvelo/save.hpp"

namespace zl::market {
namespace {

using namespace std::chrono_literals;
using fakes::MarketFault;
using testing::await_state;
using Kind = MarketError::Kind;

using MarketClientTest = testing::MarketFixture;

TEST_F(MarketClientTest, SessionReadsTheMainPageThenRateLimitHoldsThePacerBack) {
    const auto client = session_client();

    const auto main_page = page(client, "");
    ASSERT_TRUE(main_page) << format_market_error(main_page.error());
    EXPECT_NE(main_page->find("user-link-name"), std::string::npos) << "signed in";
    // Holds the latest request to arrive, so it has to be read before anything else is sent.
    const auto sent = market.log().back();
    EXPECT_EQ(sent.cookie("golden_key"), market.account().golden_key);
    EXPECT_EQ(sent.cookie("cookie_prefs"), "1");
    EXPECT_EQ(sent.header("User-Agent"), browser_user_agent());
    EXPECT_EQ(sent.header("Accept"), "*/*");
    EXPECT_EQ(sent.header("Accept-Language"), "ru-RU,ru;q=0.9,en;q=0.8");
    // No separate call fetches the balance: reading a page updates it from that page's header.
    EXPECT_EQ(client.header_balance().get(), "1 234,56 ₽");
    EXPECT_NE(client.last_success(), 0u);

    market.fail_next(MarketFault::RateLimit);
    const auto refused = page(client, "lots/5/trade");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), MarketError::rate_limited());
    // The client has sent two requests so far, the main page and the refused one, and each adds
    // one to its label.
    EXPECT_EQ(client.response_counts(), (ResponseCounts{{"http429/nginx", 1}, {"ok", 1}}));

    // The lot listing's answer to RateLimited: hold everything back for 20 s.
    RequestPacer pacer(clock);
    const auto start = clock.steady_now();
    run(pacer.pace_request(150ms));
    // Returns without waiting; it is the next pace_request that has to sit out the 20 s.
    run(pacer.hold_back_requests(20s));
    // The lambda has no captures, so its closure may go before the task ends. The client is copied
    // into the coroutine, but the pacer is taken by reference and must outlive the task.
    auto paced_read =
        [](RequestPacer& pacer,
           MarketClient client) -> core::Task<core::Result<std::string, MarketError>> {
        co_await pacer.pace_request(150ms);
        auto reading = get_page(client, "lots/5/trade");
        co_return co_await std::move(reading);
    };
    auto paced = testing::start_task(runtime, paced_read(pacer, client));
    // Time may move only once the task is asleep on the clock. Otherwise the check that nothing
    // was sent could pass just because the task had not started yet.
    await_state([&] { return clock.waiter_count() == 1; });
    clock.advance(20s - 1ms);
    // The one request counted here is the refused read from above, at 19999 ms into the hold.
    EXPECT_EQ(market.count("/lots/5/trade"), 1u) << "nothing sent before the named time";
    clock.advance(1ms);
    const auto again = paced.get();
    EXPECT_TRUE(again);
    // The read ended with the clock at exactly 20 s, so the 150 ms spacing is not added on top of
    // the hold.
    EXPECT_EQ(clock.steady_now() - start, 20s);
    EXPECT_EQ(market.count("/lots/5/trade"), 2u);
}

TEST_F(MarketClientTest, AnswersAreClassifiedAndCounted) {
    const auto client = session_client();
    // The error and the label answer different questions. A 403 or a login redirect is an error
    // for the caller, yet counts as "ok"; 429 and the 5xx answers are counted under their status
    // and server.
    const struct {
        MarketFault fault;
        MarketError expected;
        const char* label;
    } cases[] = {
        {MarketFault::RateLimit, MarketError::rate_limited(), "http429/nginx"},
        {MarketFault::ServerError, MarketError::http_status(503), "http503/nginx"},
        {MarketFault::CloudflareError, MarketError::http_status(502), "http502/cloudflare"},
        {MarketFault::Cloudflare, MarketError::http_status(403), "ok"},
        {MarketFault::Forbidden, MarketError::unauthorized(), "ok"},
        {MarketFault::LoginRedirect, MarketError::unauthorized(), "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The client is shared by the rows and its counts add up, so each row compares with a
        // snapshot taken just before.
        const auto before = client.response_counts();
        market.fail_next(c.fault);
        const auto result = page(client, "account/balance");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
        auto expected_counts = before;
        // A label not seen before starts at zero here, and comparing the whole map also proves
        // that no other label moved.
        ++expected_counts[c.label];
        EXPECT_EQ(client.response_counts(), expected_counts);
    }
    EXPECT_EQ(market.count("/account/login"), 0u) << "the login redirect is not followed";
    // Neither a 403 nor a redirect to login may set the ban.
    EXPECT_FALSE(client.banned());
}

TEST_F(MarketClientTest, WithoutTheSessionPagesSendToLogin) {
    // This key has the right form, so the client is built, and the refusal comes from the server's
    // answer.
    auto stranger = new_session_client(setup(), "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "agent");
    ASSERT_TRUE(stranger);
    const auto result = page(*stranger, "account/balance");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), MarketError::unauthorized());

    EXPECT_EQ(new_session_client(setup(), "short", "agent").error(), MarketError::invalid_key());
    // It has the full 32 characters, so the semicolon is what gets it refused; in a Cookie header
    // that character separates one cookie from the next.
    EXPECT_EQ(new_session_client(setup(), "0123456789abcdefghijklmnopqrst;x", "agent").error(),
              MarketError::invalid_key());
    // A line break in the agent would start a new header line, so building the client fails before
    // any request exists.
    const auto bad_agent =
        new_session_client(setup(), market.account().golden_key, "agent\r\nX-Evil: 1");
    ASSERT_FALSE(bad_agent);
    EXPECT_EQ(bad_agent.error().kind, Kind::Network);
}

TEST_F(MarketClientTest, BanLatchStopsEveryCopy) {
    const auto client = session_client();
    // Made before the ban, so it can learn of it only through state shared with the original.
    const MarketClient copy = client;
    market.fail_next(MarketFault::BlockedRedirect);
    const auto result = page(client, "users/1000001/");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), MarketError::banned());
    EXPECT_TRUE(copy.banned());

    const auto sent = market.log().size();
    EXPECT_EQ(page(copy, "").error(), MarketError::banned());
    EXPECT_EQ(run(post_form(copy, "lots/offerSave", {})).error(), MarketError::banned());
    // Two requests were refused above, and the log is as long as before them.
    EXPECT_EQ(market.log().size(), sent) << "nothing sent while banned";

    // The ban is lifted first so that the refusal below comes from the pause. Both calls go to the
    // original and the copy is the one asked, which shows again that the state is shared.
    client.set_banned(false);
    client.set_proxy_paused(true);
    EXPECT_EQ(page(copy, "").error(),
              MarketError::network("облако на паузе, прокси аккаунта не прошёл проверку"));
    EXPECT_EQ(market.log().size(), sent);
}

TEST_F(MarketClientTest, RedirectsWithinTheMarketAreFollowedUpToNine) {
    const auto client = session_client();
    const auto nine = page(client, "hop/9");
    ASSERT_TRUE(nine) << format_market_error(nine.error());
    EXPECT_EQ(market.count("/hop/0"), 1u);
    // The redirects on the way add nothing to the counts.
    EXPECT_EQ(client.response_counts(), (ResponseCounts{{"ok", 1}})) << "only the final answer";

    // One redirect more than the limit is a transport failure, counted as "other", and not an
    // answer.
    const auto ten = page(client, "hop/10");
    ASSERT_FALSE(ten);
    EXPECT_EQ(ten.error(), MarketError::network("слишком много переходов"));
    EXPECT_EQ(client.response_counts(), (ResponseCounts{{"ok", 1}, {"other", 1}}));

    // Leaving the marketplace is not followed: the 3xx comes back as Redirect.
    market.page("GET", "/away", [](const fakes::Request&) {
        return fakes::Response::redirect(302, "https://elsewhere.example/x");
    });
    EXPECT_EQ(page(client, "away").error(), MarketError::redirect("https://elsewhere.example/x"));

    // A full address outside the marketplace gives the same error as a redirect leading there.
    const auto outside = page(client, "https://elsewhere.example/");
    EXPECT_EQ(outside.error(), MarketError::redirect("https://elsewhere.example/"));
}

TEST_F(MarketClientTest, PagesAreDecodedFromTheirCharset) {
    market.page("GET", "/cp1251", [](const fakes::Request&) {
        // "Привет" in windows-1251, with the balance item of the header.
        return fakes::Response::text(200,
                                     "<a class=\"menu-item-balance\"><span class=\"badge\">5 $"
                                     "</span></a>\xCF\xF0\xE8\xE2\xE5\xF2",
                                     "text/html; charset=windows-1251");
    });
    const auto client = session_client();
    const auto text = page(client, "cp1251");
    ASSERT_TRUE(text);
    // The literal is UTF-8, two bytes for each of the six letters, while the page sent one byte
    // each, so it is found only if the page was decoded.
    EXPECT_NE(text->find("Привет"), std::string::npos);
    EXPECT_EQ(client.header_balance().get(), "5 $");
}

TEST_F(MarketClientTest, BodiesOverTheCapAreNetworkErrorsNotCounted) {
    const auto client = session_client();
    // The last argument caps the body, and the balance page is longer than 64.
    const auto capped = run(send_get(client, "account/balance", 64));
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().kind, Kind::Network);
    // The head arrived in good order, yet nothing is counted, not even "ok".
    EXPECT_TRUE(client.response_counts().empty());
}

// Every request form that reads its own answer: a body that fails after a good head is a
// Network error, and no transport failure is counted for it.
TEST_F(MarketClientTest, BodyReadFailuresOfEveryRequestAreNetworkErrorsNotCounted) {
    using Attempt = std::function<std::optional<MarketError>(const MarketClient&)>;
    // The requests return results of different value types; this reduces them to an optional error
    // so that one table can hold them.
    const auto error_of = [](const auto& result) -> std::optional<MarketError> {
        if (result) return std::nullopt;
        return result.error();
    };
    // The lambdas capture by reference and run inside this test, while what they refer to is still
    // alive.
    const struct Case {
        const char* path;
        Attempt attempt;
    } cases[] = {
        {"/chat/history",
         [&](const MarketClient& c) { return error_of(run(get_chat_history(c, "users-1-2"))); }},
        {"/api/orders/get",
         [&](const MarketClient& c) { return error_of(run(fetch_order_statuses(c, {"ABC"}))); }},
        {"/users/transactions",
         [&](const MarketClient& c) {
             return error_of(run(fetch_transactions(c, TransactionKind::Order, std::nullopt, 1,
                                                    market.account().csrf_token)));
         }},
        {"/file/addOfferImage",
         [&](const MarketClient& c) {
             return error_of(run(upload_offer_image(c, "\x89PNG", "image/png")));
         }},
        {"/lots/offerSave",
         [&](const MarketClient& c) {
             return error_of(run(post_form(c, "lots/offerSave", {{"csrf_token", "x"}})));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A new client for each row, so its counts start empty and no earlier row can affect them.
        const auto client = session_client();
        // A gzip body that is not gzip: the head is fine, the body cannot be read.
        market.fail_next(fakes::Response::text(200, "not gzip at all", "application/json")
                             .with_header("Content-Encoding", "gzip"),
                         1, c.path);
        const auto failure = c.attempt(client);
        // The value is dereferenced below, so a request that unexpectedly succeeds must stop the
        // test here.
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, Kind::Network) << format_market_error(*failure);
        EXPECT_EQ(client.response_counts().count("other"), 0u);
        EXPECT_EQ(client.response_counts().count("connect"), 0u);
    }
}

TEST_F(MarketClientTest, PostFormSendsTheFormAndReadsJson) {
    const auto client = session_client();
    // The path may start with a slash or not; other tests post to the same path without one.
    const auto saved = run(post_form(
        client, "/lots/offerSave",
        {{"csrf_token", market.account().csrf_token}, {"fields[summary][ru]", "Лот & цена"}}));
    ASSERT_TRUE(saved) << format_market_error(saved.error());
    EXPECT_EQ((*saved)["done"], true);
    const auto sent = market.log().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("X-Requested-With"), "XMLHttpRequest");
    EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
    // Fields keep the order they were given in. Brackets and the ampersand are percent-encoded, a
    // space becomes a plus, and each Cyrillic letter becomes its two UTF-8 bytes, so "Л" is sent
    // as %D0%9B.
    EXPECT_EQ(sent.body, "csrf_token=" + market.account().csrf_token +
                             "&fields%5Bsummary%5D%5Bru%5D=%D0%9B%D0%BE%D1%82+%26+"
                             "%D1%86%D0%B5%D0%BD%D0%B0");

    // The main page answers with HTML, which a form post reports as a Parse error naming the path.
    const auto html = run(post_form(client, "/", {}));
    ASSERT_FALSE(html);
    EXPECT_EQ(html.error(), MarketError::parse("/ ответил не JSON"));
    EXPECT_EQ(format_market_error(html.error()),
              "не удалось разобрать страницу Zuvelo: / ответил не JSON");
}

TEST_F(MarketClientTest, ConcurrentCachedReadsSendOneRequest) {
    const auto client = session_client();
    // The order of the two tasks does not matter: whichever comes second either waits for the
    // first one's fetch or finds the page already stored.
    auto a = testing::start_task(runtime, get_page_cached(client, "account/balance", 60s));
    auto b = testing::start_task(runtime, get_page_cached(client, "account/balance", 60s));
    const auto first = a.get();
    const auto second = b.get();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(**first, **second);
    EXPECT_EQ(market.count("/account/balance"), 1u);

    // The page is good for 60 s, so without this the next read would be served from the cache and
    // the count would stay at one.
    invalidate_pages(client, "account/");
    ASSERT_TRUE(run(get_page_cached(client, "account/balance", 60s)));
    EXPECT_EQ(market.count("/account/balance"), 2u);
}

TEST_F(MarketClientTest, PingTimesTheHeadOrReportsA5xx) {
    auto options = plain_client_options(site, ProxySetting::direct());
    ASSERT_TRUE(options);
    auto http = core::HttpClient::build(std::move(*options));
    ASSERT_TRUE(http);
    // A 404 still shows that the marketplace answers, so the ping succeeds; a 503 does not.
    market.fail_next(fakes::Response::text(404, ""));
    EXPECT_TRUE(run(ping_marketplace(runtime, *http, site)));
    market.fail_next(MarketFault::ServerError);
    EXPECT_EQ(run(ping_marketplace(runtime, *http, site)).error(), MarketError::http_status(503));
    EXPECT_EQ(market.log().back().method, "HEAD");
}

// The program's server standing in for the relay.
class RelayClientTest : public testing::MarketFixture {
  protected:
    fakes::HttpServer relay{fakes::ServerOptions{true, {}}};
    // Built from the relay's address, so it must stay declared after the relay.
    std::string relay_base = relay.base_url() + "/api/v1/relay/";

    MarketClient relay_client(std::string_view token = "member-token") {
        auto client = new_relay_client(setup(), relay_base, token, "agent");
        // ASSERT cannot be used in a function that returns a value; an exception fails the test
        // instead.
        if (!client) throw std::runtime_error(format_market_error(client.error()));
        return std::move(client).value();
    }
};

TEST_F(RelayClientTest, RequestsGoUnderTheRelayWithTheToken) {
    // One answer for every path under the relay, in JSON because post_form has to parse it.
    relay.route("*", "/api/v1/relay/*", fakes::Response::text(200, R"({"done":true})"));
    const auto client = relay_client();
    EXPECT_FALSE(client.cookies());
    ASSERT_TRUE(run(post_form(client, "lots/offerSave?a=1", {{"x", "1"}})));
    const auto sent = relay.log().back();
    // The marketplace path is appended to the relay's base, and its query survives.
    EXPECT_EQ(sent.target, "/api/v1/relay/lots/offerSave?a=1");
    EXPECT_EQ(sent.header("Authorization"), "Bearer member-token");
    // The session key stays out of relay requests; the bearer token identifies the caller instead.
    EXPECT_FALSE(sent.cookie("golden_key"));
    EXPECT_EQ(market.log().size(), 0u);

    ASSERT_TRUE(page(client, ""));
    EXPECT_EQ(relay.log().back().target, "/api/v1/relay/");
}

TEST_F(RelayClientTest, RelayRefusalsAndRedirects) {
    const auto client = relay_client();
    // The header name is in lower case here and in mixed case below, and both must be recognised.
    // Without it a 401 would read as unauthorized, not revoked.
    relay.route("GET", "/api/v1/relay/revoked",
                fakes::Response::text(401, "").with_header("x-relay-error", "revoked"));
    relay.route("GET", "/api/v1/relay/owner",
                fakes::Response::text(403, "").with_header("X-Relay-Error", "owner"));
    relay.route("GET", "/api/v1/relay/moved", fakes::Response::redirect(302, "elsewhere"));
    relay.route("GET", "/api/v1/relay/login", fakes::Response::redirect(302, "account/login"));
    EXPECT_EQ(page(client, "revoked").error(), MarketError::revoked());
    EXPECT_EQ(page(client, "owner").error(),
              MarketError::other("Это действие доступно только владельцу аккаунта"));
    // The relative Location is resolved against the address of the request, so "moved" gives way
    // to "elsewhere" under the same base. A session client would follow a redirect that stays on
    // its own site.
    EXPECT_EQ(page(client, "moved").error(), MarketError::redirect(relay_base + "elsewhere"))
        << "a relay client follows no redirect";
    EXPECT_EQ(page(client, "login").error(), MarketError::unauthorized());
    // Four requests were made and four arrived, so neither redirect led to another one.
    EXPECT_EQ(relay.log().size(), 4u);
}

TEST_F(RelayClientTest, BadAddressOrTokenRefused) {
    const auto bad_address = new_relay_client(setup(), "not an address", "t", "agent");
    ASSERT_FALSE(bad_address);
    EXPECT_EQ(bad_address.error().kind, Kind::Parse);
    // A line break cannot go into the Authorization header, so such a token is refused when the
    // client is built, with the same error as withdrawn access.
    EXPECT_EQ(new_relay_client(setup(), relay_base, "tok\nen", "agent").error(),
              MarketError::revoked());
}

}  // namespace
}  // namespace zl::market
