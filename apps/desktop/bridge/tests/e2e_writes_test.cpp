// Writing calls and free texts through the real program against the fakes: the same
// writing call twice at once reaches its peer once, and a text longer than its bound
// reaches no peer at all.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "desktop/bridge/tests/e2e_fixture.hpp"
#include "tools/fakes/kit/http_server.hpp"

namespace zl::app {
namespace {

using namespace browser_test;

// Adds a fake top-up supplier to the fixture, and counters over what each peer has received. The
// counts run on through a test, so a caller compares them before and after a call or picks out its
// own bodies.
class WritesEndToEnd : public EndToEnd {
  protected:
    void SetUp() override {
        // The supplier is a member and so exists before SetUp runs, which lets its address be
        // handed to the program at start.
        start_with_fakes({{"ZUVELO_TOPUP_URL", topup.base_url()}});
        sign_in_through_proxy();
        // The server knows the session only once the program has connected.
        ASSERT_TRUE(eventually([&] { return server.count("POST", "/api/v1/cloud/connect") > 0; }));
    }

    // Remote commands of that action the server was sent.
    std::size_t remote_posts(const std::string& action) const {
        std::size_t n = 0;
        for (const auto& body : server.bodies("POST", "/api/v1/cloud/command")) {
            // The comparison adds 0 or 1. is_object() has to come first, since value() throws on
            // JSON that is not an object.
            n += body.is_object() && body.value("name", "") == action;
        }
        return n;
    }

    // Counts by the start of the path alone, whatever the method or body.
    std::size_t server_requests(std::string_view prefix) {
        std::size_t n = 0;
        for (const auto& request : server.http().log()) n += request.path.starts_with(prefix);
        return n;
    }

    std::size_t market_requests(std::string_view prefix) {
        std::size_t n = 0;
        for (const auto& request : market.log()) n += request.path.starts_with(prefix);
        return n;
    }

    // The top-up supplier: counts what reaches it.
    fakes::HttpServer topup;
};

// Holds the first request it picks until released; answers every request with `answer`.
struct Gate {
    std::function<bool(const Json&)> pick;
    Json answer;
    // Set by the first picked request, so that later ones pass straight through.
    std::atomic<bool> taken{false};
    std::promise<void> entered;
    std::promise<void> release;
    // Must stay below `release`: members are initialised in order, and the future can be taken
    // from the promise only once.
    std::shared_future<void> released = release.get_future().share();
};

// The handler shares ownership of the gate, so the gate lives for as long as the route may still
// call it.
fakes::Handler gate_handler(std::shared_ptr<Gate> gate) {
    return [gate](const fakes::Request& request) {
        // With exceptions off, a malformed body becomes a discarded value, which is not an object,
        // and the picks that go by name turn it down.
        const Json body = Json::parse(request.body, nullptr, false);
        // The pick is tried first, so an unrelated request does not use up the hold. The exchange
        // lets one thread alone through, and `entered` may be set only once: a second set_value
        // would throw.
        if (gate->pick(body) && !gate->taken.exchange(true)) {
            gate->entered.set_value();
            // Bounded: a test that fails never keeps the fake waiting.
            (void)gate->released.wait_for(std::chrono::seconds(30));
        }
        return fakes::json_response(200, gate->answer);
    };
}

TEST_F(WritesEndToEnd, TheSameWritingCallTwiceAtOnceReachesTheServerOnce) {
    const Json done = {{"done", true}, {"id", "held"}, {"result", nullptr}};
    const auto named = [](std::string action) {
        return [action](const Json& body) {
            return body.is_object() && body.value("name", "") == action;
        };
    };
    // Both gifts_call rows post to the same path, so `pick` tells them apart by the action named
    // in the body.
    const struct {
        const char* command;
        Json args;
        const char* path;
        std::function<bool(const Json&)> pick;
        Json answer;
    } cases[] = {
        {"gifts_call",
         {{"name", "gifts.retry"}, {"args", {{"orderId", "G1"}}}},
         "/api/v1/cloud/command",
         named("gifts.retry"),
         done},
        {"gifts_call",
         {{"name", "gifts.resolve"}, {"args", {{"orderId", "G1"}, {"delivered", true}}}},
         "/api/v1/cloud/command",
         named("gifts.resolve"),
         done},
        // Last: the report marks the account banned.
        {"ban_report",
         {{"note", "Аккаунт заблокирован"}},
         "/api/v1/ban",
         [](const Json&) { return true; },
         {{"ok", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        // A new gate for each case, because its promises cannot be used twice.
        auto gate = std::make_shared<Gate>();
        gate->pick = c.pick;
        gate->answer = c.answer;
        server.http().route("POST", c.path, gate_handler(gate));
        const auto sent = [&] {
            std::size_t n = 0;
            for (const auto& body : server.bodies("POST", c.path)) n += c.pick(body);
            return n;
        };
        const std::string body = c.args.dump();
        // A future from std::async waits for its call when destroyed. `body` is declared earlier
        // and goes later, so the references stay valid even if the assertion below leaves the
        // test.
        auto first = std::async(std::launch::async, [&] { return invoke(c.command, body); });
        // Only when the server holds the first call does the second begin, so the two are sure to
        // overlap.
        ASSERT_EQ(gate->entered.get_future().wait_for(std::chrono::seconds(30)),
                  std::future_status::ready)
            << "the first call never reached the server";
        // The first is held at the server: the same call again is refused at once.
        auto second = std::async(std::launch::async, [&] { return invoke(c.command, body); });
        // Ten seconds is well within the gate's thirty, so a second call that merely queued behind
        // the first shows up as unanswered. This is read before the release, after which such a
        // call could finish too.
        const bool answered =
            second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        gate->release.set_value();
        EXPECT_TRUE(answered) << "the second call went on to the server";
        const Reply refused = second.get();
        EXPECT_EQ(refused.status, 400u) << refused.body;
        EXPECT_EQ(refused.json()["kind"], "conflict") << refused.body;
        const Reply answer = first.get();
        EXPECT_EQ(answer.status, 200u) << answer.body;
        // Both calls have ended by now, so the count is final: one answered 200, one refused with
        // 400, one request at the server.
        EXPECT_EQ(sent(), 1u);
    }
}

// Each bounded text at its bound goes on to its peer; one character more is refused as
// bad input and nothing reaches any peer.
TEST_F(WritesEndToEnd, ATextPastItsBoundReachesNoPeer) {
    // One byte per character, so the length is the same counted either way.
    const std::string ascii = "A";
    const struct {
        const char* command;
        const char* key;
        // The arguments sent beside the long one. In the topup_connect rows each of the two fields
        // is short while the other is tested, so just one bound is in play.
        Json others;
        std::size_t bound;
        const char* too_long;
        std::function<std::size_t()> reached;  // requests at the peer that call makes
    } cases[] = {
        {"team_cancel", "id", Json::object(), 64, "Идентификатор слишком длинный",
         [&] { return server.count("POST", "/api/v1/team/cancel"); }},
        {"team_remove", "id", Json::object(), 64, "Идентификатор слишком длинный",
         [&] { return server.count("POST", "/api/v1/team/remove"); }},
        {"team_rename",
         "id",
         {{"name", "Помощник"}},
         64,
         "Идентификатор слишком длинный",
         [&] { return server.count("POST", "/api/v1/team/rename"); }},
        {"rent_session",
         "task",
         {{"orderId", "R1"}},
         64,
         "Название задачи слишком длинное",
         [&] { return remote_posts("rent.session"); }},
        {"rent_session_status",
         "task",
         {{"orderId", "R1"}},
         64,
         "Название задачи слишком длинное",
         [&] { return remote_posts("rent.session_status"); }},
        {"topup_test",
         "login",
         {{"serviceId", 1}, {"quantity", 1}},
         128,
         "Логин слишком длинный",
         [&] { return remote_posts("topup.test"); }},
        {"topup_connect",
         "username",
         {{"password", "secret"}},
         128,
         "Логин слишком длинный",
         [&] { return topup.request_count(); }},
        {"topup_connect",
         "password",
         {{"username", "seller"}},
         256,
         "Пароль слишком длинный",
         [&] { return topup.request_count(); }},
        {"auth_join", "code", Json::object(), 256, "Код приглашения слишком длинный",
         [&] { return server.count("POST", "/api/v1/session/join"); }},
        {"telegram_api_key", "key", Json::object(), 256, "Ключ слишком длинный",
         [&] { return remote_posts("telegram.status"); }},
        {"resale_source", "order", Json::object(), 200, "Ссылка на заказ слишком длинная",
         [&] { return market_requests("/orders/"); }},
        // Last: the report marks the account banned.
        {"ban_report", "note", Json::object(), 2000, "Текст слишком длинный",
         [&] { return server_requests("/api/v1/ban"); }},
    };
    for (const auto& c : cases) {
        // For a bound of 64 this sends 65 characters, which must be refused, then 64, which must
        // go through.
        for (const std::size_t length : {c.bound + 1, c.bound}) {
            SCOPED_TRACE(std::string(c.command) + " " + c.key + " " + std::to_string(length));
            Json args = c.others;
            std::string text;
            for (std::size_t i = 0; i < length; ++i) text += ascii;
            args[c.key] = text;
            // Rows can share a counter, as both topup_connect rows do, so what matters is whether
            // it grows during this call and not its total.
            const std::size_t before = c.reached();
            const Reply reply = invoke(c.command, args.dump());
            // For team_cancel this gives "Идентификатор слишком длинный: не больше 64 символов".
            const std::string refusal =
                std::string(c.too_long) + ": не больше " + std::to_string(c.bound) + " символов";
            if (length > c.bound) {
                EXPECT_EQ(reply.status, 400u) << reply.body;
                // The whole serialised body is compared, so an extra field fails as well.
                EXPECT_EQ(reply.body, Json({{"kind", "invalid"}, {"message", refusal}}).dump());
                EXPECT_EQ(c.reached(), before);
            } else {
                // At the bound only the length refusal is ruled out. The status is left open,
                // because the peer may turn the call down for reasons of its own.
                EXPECT_EQ(reply.body.find(refusal), std::string::npos) << reply.body;
                // Greater, not exactly one more: a single call may make several requests that the
                // counter matches.
                EXPECT_GT(c.reached(), before) << reply.body;
            }
        }
    }
}

}  // namespace
}  // namespace zl::app
