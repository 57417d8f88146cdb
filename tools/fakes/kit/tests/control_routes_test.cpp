/*
 * Checks the control routes of a fake server over real connections: loading a scenario, listing
 * the recorded requests, and the key that guards both. It also tests the key generator and the
 * parser for scripted answers directly. The helpers send one request per connection and return the
 * raw answer, so status lines and bodies are compared as text.
 */
#include "tools/fakes/kit/control_routes.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tools/fakes/kit/tests/raw_client.hpp"

namespace zl::fakes {
namespace {

using testing::RawClient;

// The head must end with a line break, as more headers are appended to it. "Connection: close"
// lets read_all() finish when the server closes its end.
std::string ask(HttpServer& server, const std::string& head, const std::string& body = "") {
    RawClient client(server.port());
    client.send(head + "Content-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
    return client.read_all();
}

// Skips the 4 bytes of the blank-line separator; the answer must contain one.
std::string body_of(const std::string& answer) {
    return answer.substr(answer.find("\r\n\r\n") + 4);
}

TEST(ControlRoutesTest, LoadsScenariosAndListsRequestsOnlyWithTheKey) {
    HttpServer server;
    server.route("*", "/api/*", Response::text(200, "ok"));
    std::string loaded;
    mount_control_routes(server, "k1", [&](const nlohmann::json& scenario) {
        // An std::invalid_argument from the loader becomes a 400 whose body carries this text,
        // which the test looks up below.
        if (scenario.contains("bad")) throw std::invalid_argument("неизвестный ключ сценария: bad");
        loaded = scenario.dump();
    });

    const std::string post = "POST /_fake/scenario HTTP/1.1\r\nHost: h\r\n";
    const std::string keyed = post + "x-fake-key: k1\r\n";
    const struct {
        std::string head;
        std::string body;
        std::string status;
    } cases[] = {
        {post, R"({"a":1})", "403"},
        {post + "x-fake-key: k2\r\n", R"({"a":1})", "403"},
        {keyed, "[1]", "400"},
        {keyed, "{", "400"},
        {keyed, R"({"bad":true})", "400"},
        {keyed, R"({"links":[{"tgId":7}]})", "204"},
    };
    // A missing or wrong key gives 403; a non-object, broken JSON or a refused scenario gives 400;
    // an accepted one gives 204.
    for (const auto& c : cases) {
        const auto answer = ask(server, c.head, c.body);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status)) << c.body << "\n" << answer;
    }
    EXPECT_EQ(loaded, R"({"links":[{"tgId":7}]})");
    EXPECT_NE(ask(server, keyed, R"({"bad":true})").find("неизвестный ключ сценария: bad"),
              std::string::npos);

    ask(server, "POST /api/v1/team/invite?x=1 HTTP/1.1\r\nHost: h\r\n", R"({"name":"Петя"})");
    ask(server, "GET /api/v1/raw HTTP/1.1\r\nHost: h\r\n", "not json");
    // The explicit length of 6 covers the byte 0x89, "PNG" and the line break. 0x89 cannot start a
    // UTF-8 character, so this body cannot go into JSON unchanged.
    ask(server, "POST /api/v1/upload HTTP/1.1\r\nHost: h\r\n", std::string("\x89PNG\r\n", 6));
    EXPECT_TRUE(
        ask(server, "GET /_fake/requests HTTP/1.1\r\nHost: h\r\n").starts_with("HTTP/1.1 403"));
    const auto log = nlohmann::json::parse(
        body_of(ask(server, "GET /_fake/requests HTTP/1.1\r\nHost: h\r\nx-fake-key: k1\r\n")));
    // Only the three /api requests count: neither the scenario posts nor the refused listing are
    // logged.
    ASSERT_EQ(log.size(), 3u) << log.dump();
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["path"], "/api/v1/team/invite");
    EXPECT_EQ(log[0]["query"], "x=1");
    EXPECT_EQ(log[0]["body"]["name"], "Петя");
    EXPECT_EQ(log[1]["body"], "not json");
    // The invalid byte is replaced by U+FFFD, which is EF BF BD in UTF-8; the rest is kept.
    EXPECT_EQ(log[2]["body"], "\xEF\xBF\xBDPNG\r\n");
}

TEST(ControlRoutesTest, KeysAreFreshAndHex) {
    const auto a = make_control_key();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, make_control_key());
}

TEST(ControlRoutesTest, ScenarioAnswersTakeOneOrAListAndRefuseTheRest) {
    // A lone object gives a list of one, and a string body is used as it is, without JSON quotes.
    const auto one = scenario_answers({{"status", 401}, {"body", "plain"}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].status, 401);
    EXPECT_EQ(one[0].body, "plain");
    const auto list = scenario_answers(nlohmann::json::array(
        {nlohmann::json::object(), {{"body", {{"data", {{"balance_kopeks", 5}}}}}}}));
    ASSERT_EQ(list.size(), 2u);
    // An empty object takes the defaults: status 200 and no body. An object as body, as in the
    // second entry, is written out as compact JSON.
    EXPECT_EQ(list[0].status, 200);
    EXPECT_EQ(list[0].body, "");
    EXPECT_EQ(list[1].body, R"({"data":{"balance_kopeks":5}})");
    // Refused are a bare number, a status given as a string, and a list element that is not an
    // object.
    EXPECT_THROW(scenario_answers(5), std::invalid_argument);
    EXPECT_THROW(scenario_answers({{"status", "200"}}), std::invalid_argument);
    EXPECT_THROW(scenario_answers(nlohmann::json::array({1})), std::invalid_argument);
}

}  // namespace
}  // namespace zl::fakes
