/*
 * Tests the top-up supplier's balance check, which takes two requests: a log-in that trades a name
 * and password for a token, then a balance request carrying that token. The fixture's fake keeps a
 * separate script for each of the two routes and gives its standard answer where nothing is
 * scripted, so a test needs to script only the step it wants to disturb. A failure at either step
 * ends the check with one seller-facing message, and the log of each route shows how far it got.
 * Small helpers build the damaged and compressed answers, and the number reader is also tested on
 * its own.
 */
#include "suppliers/topup.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "apps/desktop/context/tests/virtual_run.hpp"
#include "core/tests/secret_echoes.hpp"
#include "supplier_print.hpp"
#include "tools/fakes/kit/compress.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/topup/fake_topup.hpp"

namespace zl::suppliers {
namespace {

using fakes::FakeTopup;
using fakes::Response;
using Route = FakeTopup::Route;

Response topup_json(int status, std::string body) {
    return FakeTopup::json(status, std::move(body));
}
// Leaves the request without any answer. The seller's message depends on the step: at log-in the
// supplier "does not respond", at the balance it "did not answer the request".
Response dropped() {
    Response response;
    response.drop = true;
    return response;
}
// The head of a 200 promising more body than ever comes.
Response cut_short() {
    // Written raw because the head must lie: it promises 50 bytes and only 5 follow, which is how
    // the client can tell the body is incomplete.
    Response response;
    response.raw =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 50\r\n\r\n{\"acc";
    return response;
}

// A head and then the connection closed, before any body byte.
Response head_only() {
    Response response;
    response.raw =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 50\r\n\r\n";
    return response;
}
// Compresses the body and labels it, so the client has to unpack it. A long run of spaces becomes
// tiny on the wire, which lets a test go past the size cap only after unpacking.
Response packed(std::string body) {
    Response response = topup_json(200, fakes::gzip_bytes(body));
    response.headers.push_back({"Content-Encoding", "gzip"});
    return response;
}

// Gives the tables a failure that already has the result type of fetch, so it can stand in the
// same column as a number.
SupplierResult<double> topup_failed(std::string message) {
    return SupplierFailure{std::move(message)};
}

// The balance check against the fake supplier, on a virtual clock.
struct TopupCheck : ::testing::Test {
    // Runs log-in and balance as one call. Each call builds a new client and logs in again, so no
    // token is carried over from an earlier row. The defaults suit tests that do not care about
    // the credentials.
    SupplierResult<double> fetch(std::string username = "user", std::string password = "pw") {
        auto http = build_supplier_http_client(fakes::test_ca().ca_file());
        EXPECT_TRUE(http.ok());
        auto client = make_topup_client(topup.base_url(), username, std::move(password), *http);
        // Drives both requests to their end on the virtual clock, so any waiting inside them costs
        // no real time.
        return app::testing::run_on_virtual_clock(runtime, clock,
                                                  fetch_topup_balance(runtime, std::move(client)),
                                                  {.step = std::chrono::milliseconds(500)});
    }

    // The runtime is constructed from the clock, so the clock has to stay first among these
    // members.
    core::VirtualClock clock;
    core::Runtime runtime{clock};
    FakeTopup topup;
};

TEST_F(TopupCheck, LogsInThenAsksForTheBalanceWithTheToken) {
    // The name loses its outer blanks, the no-break space included, but the password keeps its
    // own, since spaces may be a real part of it. The log-in body below shows both.
    EXPECT_EQ(fetch(" \u00a0user\t", " pw "), SupplierResult<double>(1500.5));
    const auto logins = topup.requests(Route::Token);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].method, "POST");
    // Compared as text, so the order of the fields matters as well as their values.
    EXPECT_EQ(logins[0].body, R"({"password":" pw ","username":"user"})");
    EXPECT_EQ(logins[0].header("content-type"), "application/json");
    // nullopt means the header is absent altogether, not merely blank.
    EXPECT_EQ(logins[0].header("user-agent"), std::nullopt);
    const auto balances = topup.requests(Route::Balance);
    ASSERT_EQ(balances.size(), 1u);
    EXPECT_EQ(balances[0].method, "POST");
    // The balance request is a POST too, but has no body: the token in its header is all that
    // identifies the user.
    EXPECT_EQ(balances[0].body, "");
    EXPECT_EQ(balances[0].header("authorization"),
              std::string("Bearer ") + FakeTopup::default_token);
    EXPECT_EQ(balances[0].header("accept"), "application/json");
    EXPECT_EQ(balances[0].header("user-agent"), std::nullopt);
}

TEST_F(TopupCheck, EachAnswerBecomesTheBalanceOrTheSellersMessage) {
    // The supplier's "detail" is shown for 400, 404, 409 and 422, and for a list the first entry
    // whose "msg" is a string is used. In the long 422 row the entries without "msg", with a
    // number and with bare text are skipped before one fits. Statuses 402, 405 and 500 ignore the
    // detail and show their number, while 401 and 403 have fixed texts at both steps. Any status
    // from 200 to 299 passes as success, as the 299 and 300 rows show.
    const struct {
        const char* name;
        // An empty list here or in the next field leaves that route to the fake's standard answer,
        // so rows about the balance still log in normally.
        std::vector<Response> login;
        std::vector<Response> balance;
        SupplierResult<double> expected;
        // 0 means the log-in failed and the check stopped there. It is never above 1, because a
        // failed balance request is not repeated.
        std::size_t balance_requests;
    } cases[] = {
        {"log-in 200 empty",
         {topup_json(200, "")},
         {},
         topup_failed("Поставщик ответил не JSON"),
         0},
        {"log-in 200 html",
         {topup_json(200, "<html></html>")},
         {},
         topup_failed("Поставщик ответил не JSON"),
         0},
        {"token a number",
         {topup_json(200, R"({"access_token":5})")},
         {},
         topup_failed("Поставщик не выдал токен"),
         0},
        {"token missing",
         {topup_json(200, R"({"token":"t"})")},
         {},
         topup_failed("Поставщик не выдал токен"),
         0},
        {"answer an array",
         {topup_json(200, R"([{"access_token":"t"}])")},
         {},
         topup_failed("Поставщик не выдал токен"),
         0},
        {"token empty", {topup_json(200, R"({"access_token":""})")}, {}, 1500.5, 1},
        {"log-in 299", {topup_json(299, R"({"access_token":"t"})")}, {}, 1500.5, 1},
        {"log-in 300",
         {topup_json(300, R"({"access_token":"t"})")},
         {},
         topup_failed("Поставщик ответил кодом 300"),
         0},
        {"422 first string msg",
         {topup_json(
             422,
             R"({"detail":[{"loc":["body"]},{"msg":5},"x",{"msg":"поле пустое"},{"msg":"второе"}]})")},
         {},
         topup_failed("поле пустое"),
         0},
        {"422 no msg at all",
         {topup_json(422, R"({"detail":[{"loc":1}]})")},
         {},
         topup_failed("Поставщик ответил кодом 422"),
         0},
        {"400 text detail",
         {topup_json(400, R"({"detail":"bad login"})")},
         {},
         topup_failed("bad login"),
         0},
        {"404 text detail",
         {topup_json(404, R"({"detail":"нет такого"})")},
         {},
         topup_failed("нет такого"),
         0},
        {"409 text detail",
         {topup_json(409, R"({"detail":"занято"})")},
         {},
         topup_failed("занято"),
         0},
        {"400 empty detail",
         {topup_json(400, R"({"detail":""})")},
         {},
         topup_failed("Поставщик ответил кодом 400"),
         0},
        {"400 not JSON",
         {topup_json(400, "Bad Request")},
         {},
         topup_failed("Поставщик ответил кодом 400"),
         0},
        {"405 with a detail",
         {topup_json(405, R"({"detail":"no"})")},
         {},
         topup_failed("Поставщик ответил кодом 405"),
         0},
        {"500 with a detail",
         {topup_json(500, R"({"detail":"boom"})")},
         {},
         topup_failed("Поставщик ответил кодом 500"),
         0},
        {"log-in 401",
         {topup_json(401, R"({"detail":"x"})")},
         {},
         topup_failed("Поставщик не принял логин или пароль"),
         0},
        {"log-in 402",
         {topup_json(402, R"({"detail":"x"})")},
         {},
         topup_failed("Поставщик ответил кодом 402"),
         0},
        {"log-in 403",
         {topup_json(403, "")},
         {},
         topup_failed("Поставщик не принял токен, войдите заново"),
         0},
        {"balance 401",
         {},
         {topup_json(401, "")},
         topup_failed("Поставщик не принял логин или пароль"),
         1},
        {"balance 403",
         {},
         {topup_json(403, R"({"detail":"x"})")},
         topup_failed("Поставщик не принял токен, войдите заново"),
         1},
        {"balance 422",
         {},
         {topup_json(422, R"({"detail":[{"msg":"rate"}]})")},
         topup_failed("rate"),
         1},
        {"log-in no answer", {dropped()}, {}, topup_failed("Поставщик не отвечает"), 0},
        // Read on the log-in's kept connection and left unanswered: it is not sent again.
        {"balance no answer", {}, {dropped()}, topup_failed("Поставщик не ответил на запрос"), 1},
        {"log-in cut short", {cut_short()}, {}, topup_failed("Поставщик оборвал ответ"), 0},
        {"balance cut short", {}, {cut_short()}, topup_failed("Поставщик оборвал ответ"), 1},
        {"balance 200 not JSON",
         {},
         {topup_json(200, "1500,5")},
         topup_failed("Поставщик ответил не JSON"),
         1},
        // Once the head is in, a close is a broken answer, not a missing one.
        {"log-in head, then closed", {head_only()}, {}, topup_failed("Поставщик оборвал ответ"), 0},
        {"balance head, then closed",
         {},
         {head_only()},
         topup_failed("Поставщик оборвал ответ"),
         1},
        // A number past the range of a double names no balance, as infinity would.
        {"balance 1e400",
         {},
         {topup_json(200, "1e400")},
         topup_failed("Поставщик не назвал баланс"),
         1},
        {"balance -1e400",
         {},
         {topup_json(200, "-1e400")},
         topup_failed("Поставщик не назвал баланс"),
         1},
        {"balance 1e308", {}, {topup_json(200, "1e308")}, SupplierResult<double>(1e308), 1},
        {"log-in with 1e400 beside the token",
         {topup_json(200, R"({"access_token":"t","n":1e400})")},
         {},
         SupplierResult<double>(1500.5),
         1},
        // Answers are read into memory: past 16 MiB, packed or not, they count as none.
        {"balance at the cap",
         {},
         {topup_json(200, std::string(supplier_body_limit - 2, ' ') + "15")},
         SupplierResult<double>(15.0),
         1},
        {"balance past the cap",
         {},
         {topup_json(200, std::string(supplier_body_limit - 1, ' ') + "15")},
         topup_failed("Поставщик не ответил на запрос"),
         1},
        {"balance packed past the cap",
         {},
         {packed(std::string(supplier_body_limit - 1, ' ') + "15")},
         topup_failed("Поставщик не ответил на запрос"),
         1},
        {"log-in past the cap",
         {topup_json(200, R"({"access_token":"t"})" + std::string(supplier_body_limit, ' '))},
         {},
         topup_failed("Поставщик не отвечает"),
         0},
    };
    // In the size rows the text "15" adds two bytes to the spaces: limit - 2 spaces make a body of
    // exactly the limit, which is read, and limit - 1 spaces make one byte too many.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A row whose log-in fails never uses up the balance answers, so each row starts from a
        // clean fake; otherwise leftovers could be served to the next one.
        topup.reset();
        topup.script(Route::Token, c.login);
        topup.script(Route::Balance, c.balance);
        // The request counts below are totals of the log, so it has to be emptied before the
        // fetch.
        topup.http().clear_log();
        EXPECT_EQ(fetch(), c.expected);
        // Holds for failed log-ins too: the client does not try the password a second time.
        EXPECT_EQ(topup.requests(Route::Token).size(), 1u);
        EXPECT_EQ(topup.requests(Route::Balance).size(), c.balance_requests);
    }
}

TEST_F(TopupCheck, AnEmptyTokenStillGoesAsABearer) {
    topup.script(Route::Token, {topup_json(200, R"({"access_token":""})")});
    EXPECT_EQ(fetch(), SupplierResult<double>(1500.5));
    const auto balances = topup.requests(Route::Balance);
    ASSERT_EQ(balances.size(), 1u);
    // Only the scheme is checked, because a blank at the end of a header value may be lost on the
    // way. value_or turns a missing header into a plain test failure.
    EXPECT_TRUE(balances[0].header("authorization").value_or("").starts_with("Bearer"));
}

// A token that cannot stand in a header never leaves the program.
TEST_F(TopupCheck, ATokenWithAControlCharacterIsNoAnswer) {
    // These are raw strings, so the escapes are still plain text here and become real control
    // characters only when the client parses the JSON. That also keeps the NUL from ending the C
    // string early.
    for (const char* token : {R"(t\r\nX-Injected: 1)", R"(t\u0000)", R"(t\u007f)"}) {
        SCOPED_TRACE(token);
        topup.http().clear_log();
        topup.script(Route::Token,
                     {topup_json(200, std::string(R"({"access_token":")") + token + "\"}")});
        // The seller sees the same text as for an unanswered balance request, although the next
        // check shows that none was sent.
        EXPECT_EQ(fetch(), topup_failed("Поставщик не ответил на запрос"));
        EXPECT_TRUE(topup.requests(Route::Balance).empty());
    }
}

// Covers the password coming back at either step: the client still masks it in the balance answer,
// after the log-in is over. The name "user" is not a secret and stays readable.
TEST_F(TopupCheck, APasswordEchoedBackIsMasked) {
    topup.script(Route::Token, {topup_json(400, R"({"detail":"wrong password s3cr3t for user"})")});
    EXPECT_EQ(fetch("user", "s3cr3t"), topup_failed("wrong password *** for user"));
    // Removes the scripted refusal, so the next log-in succeeds and the check gets as far as the
    // balance.
    topup.reset();
    topup.script(Route::Balance, {topup_json(422, R"({"detail":[{"msg":"s3cr3ts3cr3t"}]})")});
    // Two copies stand back to back, and each is replaced by its own ***, which makes six stars; a
    // mask that stopped at the first match would leave the second readable.
    EXPECT_EQ(fetch("user", "s3cr3t"), topup_failed("******"));
}

// The password at log-in, and the token it bought at the next call, in every echoed form.
TEST_F(TopupCheck, EveryEchoOfThePasswordAndTheTokenIsMasked) {
    // The two secrets share no text, so masking one cannot hide a failure to mask the other.
    const std::string password = "Zk6x-Je1rNd5HoH5fJc2AvB1tMf7OhP3";
    const std::string token = "tok-9f8e7d6c5b4a3210fedcba9876543210";
    // The first pass echoes the password in a refused log-in, the second echoes the token in a
    // refused balance request. Both statuses used, 400 and 422, are ones whose detail is shown to
    // the seller.
    for (const bool of_token : {false, true}) {
        for (const auto& echo : zl::testing::secret_echoes(of_token ? token : password)) {
            SCOPED_TRACE(std::string(of_token ? "token " : "password ") + echo.name);
            topup.reset();
            const std::string body =
                nlohmann::json{{"detail", "wrong secret " + echo.text + " for user"}}.dump();
            if (of_token) {
                // The client learns the token only from this answer, so it has to be handed out
                // before the echo can be recognised.
                topup.script(Route::Token,
                             {topup_json(200, nlohmann::json{{"access_token", token}}.dump())});
                topup.script(Route::Balance, {topup_json(422, body)});
            } else {
                topup.script(Route::Token, {topup_json(400, body)});
            }
            // Forms not marked hidden are expected back unchanged, so the test fails on too much
            // masking as well as on too little.
            EXPECT_EQ(fetch("user", password),
                      topup_failed("wrong secret " +
                                   (echo.hidden ? std::string("***") : echo.text) + " for user"));
        }
    }
}

// Text is accepted as a plain decimal with a point, an optional single sign and an exponent, once
// its outer blanks are cut: " 1500.50 " gives 1500.5. A comma, an inner space, hex, words for
// infinity or NaN, and values too large for a double name no balance. Zero and negative numbers
// are valid balances.
TEST(TopupBalance, ANumberOrADecimalTextIsTheBalance) {
    const auto nothing = topup_failed("Поставщик не назвал баланс");
    const struct {
        // Holds the parsed JSON, so one column can mix numbers, texts, null and containers. The
        // array row calls json::array because a brace list of one element can be taken for the
        // element itself.
        nlohmann::json answer;
        SupplierResult<double> expected;
    } cases[] = {
        {1500, 1500.0},
        {-3, -3.0},
        {0, 0.0},
        {18446744073709551615ull, 18446744073709551615.0},
        {12.25, 12.25},
        {" 1500.50 ", 1500.5},
        {"\u00a01500.50\n", 1500.5},
        {"-0.5", -0.5},
        {"+2", 2.0},
        {"1e3", 1000.0},
        {".5", 0.5},
        {"1,5", nothing},
        {"+-1", nothing},
        {"1 500", nothing},
        {"", nothing},
        {"abc", nothing},
        {"inf", nothing},
        {"-infinity", nothing},
        {"NaN", nothing},
        {"1e400", nothing},
        {"0x10", nothing},
        {nullptr, nothing},
        {true, nothing},
        {{{"balance", 5}}, nothing},
        {nlohmann::json::array({5}), nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.dump());
        // The largest unsigned 64-bit number has no exact double; both sides round to the same
        // value, so the comparison still holds.
        EXPECT_EQ(read_topup_balance(c.answer), c.expected);
    }
}

TEST(TopupAddress, EnvironmentOverridesTheBuiltInOne) {
    ::setenv("ZUVELO_TOPUP_URL", "https://other.test", 1);
    // The variable is shared by the whole process, and setenv with 1 replaces any earlier value,
    // so the result does not depend on how the tests were started.
    EXPECT_EQ(topup_url_from_env(), "https://other.test");
    ::setenv("ZUVELO_TOPUP_URL", "", 1);
    EXPECT_EQ(topup_url_from_env(), default_topup_url);
    ::unsetenv("ZUVELO_TOPUP_URL");
    // Runs after the variable is removed, which also keeps the override away from later tests.
    EXPECT_EQ(topup_url_from_env(), default_topup_url);
}

}  // namespace
}  // namespace zl::suppliers
