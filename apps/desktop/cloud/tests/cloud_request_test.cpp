/*
 * Checks how server_request turns one HTTP exchange into a JSON value or a core::AppError, and how
 * server_url joins an address. The request tests build a CloudHarness, run the call to its end
 * with h.run, then look at the result and at what the fake server logged. A scripted route has to
 * be in place before the run, because the request is answered during it.
 */
#include <gtest/gtest.h>

#include "desktop/cloud/server_road.hpp"
#include "desktop/cloud/tests/cloud_fixture.hpp"

namespace zl::app::testing {
namespace {

using core::ErrorKind;

// One scripted answer and the error it must become. With drop set the status no longer counts: the
// "no answer" row has 200 and still ends as Network.
struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    bool drop;
    ErrorKind kind;
    std::string message;
};

TEST(CloudRequest, MapsEveryAnswerToTheLinksError) {
    // The status picks the kind: 409 is Conflict, other 4xx Rejected, 5xx Network, and a 2xx
    // without JSON is Rejected too. The message is the body's "error" when that is a text, with
    // its first letter raised ("шлюз" becomes "Шлюз"); otherwise it is a general one with the
    // status in it.
    const AnswerCase cases[] = {
        {"not json", 200, "<html>ok</html>", false, ErrorKind::Rejected,
         "Сервер доступа ответил непонятно"},
        {"empty 2xx", 204, "", false, ErrorKind::Rejected, "Сервер доступа ответил непонятно"},
        {"conflict", 409, R"({"error":"приглашение уже есть","code":"exists"})", false,
         ErrorKind::Conflict, "Приглашение уже есть"},
        {"5xx with text", 502, R"({"error":"шлюз","code":"x"})", false, ErrorKind::Network, "Шлюз"},
        {"5xx without json", 500, "oops", false, ErrorKind::Network,
         "Сервер доступа недоступен (500)"},
        {"4xx without error text", 403, R"({"code":"denied"})", false, ErrorKind::Rejected,
         "Сервер доступа недоступен (403)"},
        {"4xx error not a text", 400, R"({"error":{"a":1}})", false, ErrorKind::Rejected,
         "Сервер доступа недоступен (400)"},
        {"no answer", 200, "", true, ErrorKind::Network, "Сервер доступа не отвечает"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudHarness h;
        fakes::Response response = fakes::Response::text(c.status, c.body, "application/json");
        response.drop = c.drop;
        h.server.http().route("GET", "/api/v1/probe", response);
        auto result = h.run(server_request(h.app(), core::HttpMethod::Get, "/api/v1/probe"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(result.error().message, c.message);
    }
}

TEST(CloudRequest, SendsVersionTokenAndJsonBody) {
    CloudHarness h;
    auto result = h.run(server_request(h.app(), core::HttpMethod::Post, "/api/v1/cloud/rent",
                                       JsonValue{{"value", nullptr}}));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, (JsonValue{{"ok", true}}));
    const auto log = h.server.http().log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("x-launcher-version"), "1.2.3");
    EXPECT_EQ(log[0].header("user-agent"), "ZuveloLauncher/1.2.3");
    EXPECT_EQ(log[0].header("authorization"), "Bearer test-token");
    // Compared as text: the null has to go up as a key with null, not be left out.
    EXPECT_EQ(log[0].body, R"({"value":null})");
}

TEST(CloudRequest, SignedOutSendsNothing) {
    CloudHarness h;
    h.set_session(std::nullopt);
    auto result = h.run(server_request(h.app(), core::HttpMethod::Get, "/api/v1/cloud/overview"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              (core::AppError{ErrorKind::Unauthorized, "Сначала войдите в Zuvelo"}));
    // The refusal comes before the network, so a signed-out program makes no request at all.
    EXPECT_EQ(h.server.http().request_count(), 0u);
}

TEST(CloudRequest, ServerUrlJoinsBaseAndPath) {
    // The base ends in a slash and the path comes with and without one; both must give exactly one
    // slash between them.
    const ServerEndpoint endpoint{"https://example.test/", "1", {}};
    EXPECT_EQ(server_url(endpoint, "/api/health"), "https://example.test/api/health");
    EXPECT_EQ(server_url(endpoint, "api/health"), "https://example.test/api/health");
}

}  // namespace
}  // namespace zl::app::testing
