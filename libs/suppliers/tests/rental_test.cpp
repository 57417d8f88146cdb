/*
 * Tests the rental supplier's client both in pieces and as a whole. The plain tests call the key
 * check, retry wait, address, body reader and error text helpers directly, while the RentalBalance
 * fixture sends full balance requests to a local fake. A fixture test queues answers with script,
 * runs fetch on the virtual clock, then looks at the result, the virtual time spent or the
 * requests the fake has logged. Failures leave the client as a SupplierError and become
 * seller-facing text only in describe_dorade_error, so many checks go through both. The fake and
 * the clock live for one whole test, so their counts carry over between the rows of a table.
 */
#include "suppliers/rental.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "apps/desktop/context/tests/virtual_run.hpp"
#include "core/tests/secret_echoes.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/rental/fake_rental.hpp"

namespace zl::suppliers {
namespace {

using core::AppError;
using core::ErrorKind;
using fakes::RentalAnswer;

// Trimming comes first and covers the no-break and em spaces as well as the ASCII ones. A key made
// only of such blanks therefore gets the "paste a key" message, not the one about a wrong form.
// What is left must not hold an inner space, a non-ASCII letter or the DEL character.
TEST(RentalKey, FormIsCheckedAfterTrimming) {
    // The longest key accepted: 200 characters pass, and the row that appends one more, making
    // 201, is refused.
    const std::string key200(200, 'k');
    const struct {
        std::string pasted;
        core::Result<std::string> expected;
    } cases[] = {
        {"  KEY-1_a.b  \n", std::string("KEY-1_a.b")},
        {"\u00a0\tKEY\u2003", std::string("KEY")},
        {key200, key200},
        {key200 + "k", AppError{ErrorKind::Invalid, "Это не похоже на API-ключ DORade"}},
        {"KE Y", AppError{ErrorKind::Invalid, "Это не похоже на API-ключ DORade"}},
        {"KEYж", AppError{ErrorKind::Invalid, "Это не похоже на API-ключ DORade"}},
        {"KEY\x7f", AppError{ErrorKind::Invalid, "Это не похоже на API-ключ DORade"}},
        {" \n\t\u00a0", AppError{ErrorKind::Invalid, "Вставьте API-ключ DORade"}},
        {"", AppError{ErrorKind::Invalid, "Вставьте API-ключ DORade"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pasted);
        // The whole Result is compared, so a refusal must match in both its kind and its text.
        EXPECT_EQ(check_rental_supplier_key(c.pasted), c.expected);
    }
}

// The wait is 3 s unless the header holds a usable number, and a usable one is capped at 10 s:
// "120" gives 10, " +7 " gives 7. Negative, fractional, overflowing and date values fall back to 3
// s and are not clamped. ASCII spaces around the number are dropped, but a no-break space spoils
// it, so "5" followed by one also gives 3.
TEST(RentalRetryWait, OnlyAWholeNumberOfSecondsIsTaken) {
    using std::chrono::seconds;
    const struct {
        // nullopt stands for an answer that carried no such header.
        std::optional<std::string_view> header;
        seconds wait;
    } cases[] = {
        {std::nullopt, seconds(3)},
        {"0", seconds(0)},
        {" +7 ", seconds(7)},
        {"120", seconds(10)},
        {"-1", seconds(3)},
        {"1.5", seconds(3)},
        {"99999999999999999999", seconds(3)},
        {"Wed, 21 Oct 2026 07:28:00 GMT", seconds(3)},
        {"", seconds(3)},
        {"5\u00a0", seconds(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.value_or("(none)"));
        EXPECT_EQ(rental_retry_wait(c.header), c.wait);
    }
}

TEST(RentalAddress, ApiBaseAndEnvironment) {
    EXPECT_EQ(rental_api_base("https://x.test"), "https://x.test/api/v1");
    // All trailing slashes go before the path is added, so two of them do not leave a double slash
    // in the middle of the address.
    EXPECT_EQ(rental_api_base("https://x.test//"), "https://x.test/api/v1");
    ::setenv("ZUVELO_RENT_URL", "https://other.test", 1);
    // The variable belongs to the whole process, so it is unset right after this check; otherwise
    // the next check, and later tests in the same run, would still see the override.
    EXPECT_EQ(rental_url_from_env(), "https://other.test");
    ::unsetenv("ZUVELO_RENT_URL");
    EXPECT_EQ(rental_url_from_env(), default_rental_url);
}

// The balance request against the fake supplier, waits on a virtual clock.
struct RentalBalance : ::testing::Test {
    // Pairs the answer with the virtual time it took, which lets the retry test measure waits of
    // up to 10 s without sleeping through them.
    struct Outcome {
        core::Result<RentBalance, SupplierError> result;
        std::chrono::milliseconds waited;
    };
    // Runs one complete balance request. The base address goes through rental_api_base as it would
    // from the settings, and the default key "KEY-1" is what the echo rows of the answer table
    // expect to see masked, so changing it means changing those rows too.
    Outcome fetch(std::string base, std::string key = "KEY-1") {
        auto http = build_rental_http_client(fakes::test_ca().ca_file());
        EXPECT_TRUE(http.ok());
        DoradeClient client{rental_api_base(base), std::move(key), *http};
        // Read before the run and again after it: the clock is shared by all fetches of a test, so
        // only the difference belongs to this request.
        const auto start = clock.steady_now();
        // Virtual time moves in steps of 500 ms, so a measured wait may come out a little longer
        // than the one asked for; checks on it need some slack.
        auto result = app::testing::run_on_virtual_clock(
            runtime, clock, fetch_rent_balance(runtime, clock, std::move(client)),
            {.step = std::chrono::milliseconds(500)});
        return {std::move(result),
                std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - start)};
    }
    // Short form for tests that use the fixture's own fake and have no interest in the wait.
    core::Result<RentBalance, SupplierError> fetch() { return fetch(rental.base_url()).result; }

    // Declared before the runtime because the runtime is constructed from it; members are built in
    // this order and destroyed in reverse.
    core::VirtualClock clock;
    core::Runtime runtime{clock};
    fakes::FakeRental rental;
};

TEST_F(RentalBalance, SendsTheKeyAndReadsTheBalance) {
    // Nothing is scripted here, so this is the fake's standard answer. The fields of RentBalance
    // stand in the order name, dollars, roubles.
    ASSERT_EQ(fetch(),
              (core::Result<RentBalance, SupplierError>(RentBalance{"renter", 12.5, 1100})));
    // One entry proves two things: the key arrived unchanged, and a good answer caused no second
    // request. It also stops the test before back() below could meet an empty log.
    ASSERT_EQ(rental.keys(), std::vector<std::string>{"KEY-1"});
    const auto request = rental.http().log().back();
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("user-agent"), "ZuveloLauncher");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.body, "");
}

// Two answers are queued per row, and the client must use both: the 429 first, then the 200 after
// the wait. With "120" the wait is capped, so the measured time must fall in the range from 10 s
// up to, but not including, 11 s.
TEST_F(RentalBalance, A429IsRetriedOnceAfterItsWait) {
    using std::chrono::seconds;
    const struct {
        const char* name;
        std::optional<std::string> retry_after;
        seconds wait;
    } cases[] = {
        {"capped", "120", seconds(10)},
        {"at once", "0", seconds(0)},
        {"a date", "Wed, 21 Oct 2026 07:28:00 GMT", seconds(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rental.script({{429, "", c.retry_after}, {200, R"({"balance_rub":5})", std::nullopt}});
        // The fake's count keeps growing across the rows, so each row compares against its own
        // starting point: one request plus one retry makes 2.
        const std::size_t before = rental.count();
        const Outcome outcome = fetch(rental.base_url());
        EXPECT_EQ(outcome.result,
                  (core::Result<RentBalance, SupplierError>(RentBalance{"", 0, 5})));
        EXPECT_EQ(rental.count() - before, 2u);
        EXPECT_GE(outcome.waited, c.wait);
        // The extra second absorbs the 500 ms steps of the clock, yet is small enough to tell the
        // waits of 0, 3 and 10 s apart.
        EXPECT_LT(outcome.waited, c.wait + seconds(1));
    }
}

// The rows fix the order in which an answer is judged. A known code wins and gives its own text;
// failing that, the supplier's message is shown; failing that, the status picks the text. Codes
// match exactly, so "Invalid_Api_Key" is unknown and the row shows its message "bad". A 200 is no
// guarantee of success: a non-null "error" refuses it even with a balance beside it, while a null
// one is ignored.
TEST_F(RentalBalance, SupplierAnswersBecomeTheSellersMessages) {
    const struct {
        const char* name;
        // Answers in the order the fake gives them. Only the 429 row needs two, since the other
        // statuses in the table are not retried.
        std::vector<RentalAnswer> answers;
        // Refusals are written as the AppError the seller sees, not as the SupplierError that
        // fetch returns.
        core::Result<RentBalance> expected;
    } cases[] = {
        {"second 429 without a code",
         {{429, "", "0"}, {429, "{}", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade просит слать запросы реже"}},
        {"401 empty",
         {{401, "", std::nullopt}},
         AppError{ErrorKind::Invalid, "DORade не принял API-ключ"}},
        {"404 without code",
         {{404, R"({"message":""})", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade не нашёл игру или аренду"}},
        {"500 with a message",
         {{500, R"({"message":"internal trouble"})", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade: internal trouble"}},
        {"502 html",
         {{502, "<html><body>Bad gateway</body></html>", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade ответил ошибкой 502"}},
        {"200 empty",
         {{200, "", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade: непонятный ответ"}},
        {"rub as text",
         {{200, R"({"balance_rub":"150"})", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade: непонятный ответ"}},
        {"only rub",
         {{200, " {\"balance_rub\":150,\"extra\":[1,{}]}\n", std::nullopt}},
         RentBalance{"", 0, 150}},
        {"only usd", {{200, R"({"balance_usd":0})", std::nullopt}}, RentBalance{"", 0, 0}},
        {"a null error beside the balance",
         {{200, R"({"error":null,"balance_rub":5})", std::nullopt}},
         RentBalance{"", 0, 5}},
        {"200 with an empty object",
         {{200, "{}", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade: непонятный ответ"}},
        {"200 with a name and no balance",
         {{200, R"({"username":"renter"})", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade: непонятный ответ"}},
        {"200 naming a refused key",
         {{200, R"({"error":"invalid_api_key"})", std::nullopt}},
         AppError{ErrorKind::Invalid, "DORade не принял API-ключ"}},
        {"200 with an error that names nothing",
         {{200, R"({"error":{"code":1}})", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade: непонятный ответ"}},
        {"200 with an error and its message",
         {{200, R"({"error":"key_revoked","message":"Ключ отозван"})", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade: Ключ отозван"}},
        {"200 with an error beside a balance",
         {{200, R"({"balance_rub":5,"error":"key_revoked"})", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade ответил ошибкой 200"}},
        {"200 with an error echoing the key",
         {{200, R"({"error":"x","message":"unknown key KEY-1"})", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade: unknown key ***"}},
        {"code differing by case",
         {{400, R"({"error":"Invalid_Api_Key","message":"bad"})", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade: bad"}},
        {"code with spaces around",
         {{409, R"({"error":" no_stock "})", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade ответил ошибкой 409"}},
        {"named code",
         {{402, R"({"detail":{"error":"insufficient_balance"}})", std::nullopt}},
         AppError{ErrorKind::Rejected, "На балансе DORade не хватает денег"}},
        {"key echoed back",
         {{400, R"({"message":"unknown key KEY-1"})", std::nullopt}},
         AppError{ErrorKind::Rejected, "DORade: unknown key ***"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rental.script(c.answers);
        auto result = fetch();
        // The two Results have different error types and cannot be compared directly, so a balance
        // is rewrapped and a failure is translated first.
        if (c.expected.ok()) {
            EXPECT_EQ(result, (core::Result<RentBalance, SupplierError>(*c.expected)));
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(describe_dorade_error(result.error()), c.expected.error());
        }
    }
}

// Uses a long key with mixed case, digits and a dash, so that its altered forms differ from the
// original. A form marked hidden must come out as ***; the others must come through untouched,
// which guards against masking too much.
TEST_F(RentalBalance, EveryEchoOfTheKeyIsMasked) {
    const std::string key = "Zk4q-Tr8vWx2YbN7mPq3LsD9fGh5JkC1";
    for (const auto& echo : zl::testing::secret_echoes(key)) {
        SCOPED_TRACE(echo.name);
        // Built with dump so that quotes or backslashes in an echoed form are escaped and reach
        // the client as part of the message, not as broken JSON.
        const std::string body = nlohmann::json{{"message", "unknown key " + echo.text}}.dump();
        rental.script({{400, body, std::nullopt}});
        auto result = fetch(rental.base_url(), key).result;
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(
            describe_dorade_error(result.error()),
            (AppError{ErrorKind::Rejected,
                      "DORade: unknown key " + (echo.hidden ? std::string("***") : echo.text)}));
    }
}

TEST_F(RentalBalance, AnUnreachableSupplierIsANetworkError) {
    // Goes to a loopback port instead of the fixture's fake, so no HTTP answer is expected; status
    // 0 below records that there was none.
    auto result = fetch("https://127.0.0.1:9");
    ASSERT_FALSE(result.result.ok());
    EXPECT_EQ(result.result.error().code, "network");
    EXPECT_EQ(result.result.error().status, 0);
    const AppError shown = describe_dorade_error(result.result.error());
    EXPECT_EQ(shown.kind, ErrorKind::Rejected);
    // Only the opening is compared, as the rest is the transport's own wording and can differ
    // between systems.
    EXPECT_TRUE(shown.message.starts_with("DORade не ответил: ")) << shown.message;
    EXPECT_EQ(shown.message.find("KEY-1"), std::string::npos);
}

TEST_F(RentalBalance, ASecond429IsNotRetried) {
    // The third answer is a trap: a client that retried twice would reach it and report a balance
    // of 5. Zero waits keep the clock out of the matter.
    rental.script({{429, "", "0"}, {429, "", "0"}, {200, R"({"balance_rub":5})", std::nullopt}});
    const auto result = fetch();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, "rate_limited");
    EXPECT_EQ(rental.count(), 2u);
}

// The answer is cut off at the cap, so a huge one costs no more memory than the cap.
TEST_F(RentalBalance, AnAnswerPastTheCapIsNoAnswer) {
    // Padded with spaces after the closing brace, which JSON permits, so the rows differ in size
    // alone and not in whether they can be parsed.
    const std::string balance = R"({"balance_rub":5})";
    // The limit itself is still accepted and one byte more is not. The last row is 64 MiB, far
    // beyond the edge.
    const struct {
        std::size_t size;
        bool read;
    } cases[] = {
        {rental_body_limit, true},
        {rental_body_limit + 1, false},
        {std::size_t{64} << 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // The 17 bytes of the balance are subtracted first, so the body is exactly c.size bytes
        // long.
        rental.script({{200, balance + std::string(c.size - balance.size(), ' '), std::nullopt}});
        const auto result = fetch();
        if (c.read) {
            EXPECT_EQ(result, (core::Result<RentBalance, SupplierError>(RentBalance{"", 0, 5})));
        } else {
            ASSERT_FALSE(result.ok());
            // An oversized answer counts as "network", not "parse": its readable beginning is
            // never taken for a balance.
            EXPECT_EQ(result.error().code, "network");
            EXPECT_TRUE(
                describe_dorade_error(result.error()).message.starts_with("DORade не ответил: "));
        }
    }
}

TEST(RentalAnswer, StrictBalanceReader) {
    const auto parse_error = SupplierError{"parse", "непонятный ответ", 200};
    // One balance field is enough, and the name is optional. A repeated balance field is refused,
    // but a repeated unknown one is not: two "a" fields beside "balance_rub" still read, and
    // without a balance they fail like an empty object. Text after the closing brace also spoils
    // the answer.
    const struct {
        const char* body;
        bool ok;
    } cases[] = {
        {R"({"balance_usd":1,"balance_rub":2.5,"username":"u"})", true},
        {R"({"balance_rub":0})", true},
        {R"({"balance_usd":0,"username":"u"})", true},
        {"{}", false},
        {R"({"username":"u"})", false},
        {"null", false},
        {"\"text\"", false},
        {"[]", false},
        {"  ", false},
        {R"({"balance_usd":1,"balance_usd":2})", false},
        {R"({"username":null})", false},
        {R"({"username":5})", false},
        {R"({} x)", false},
        {R"({"a":1,"a":2,"balance_rub":1})", true},
        {R"({"a":1,"a":2})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto read = read_rent_balance(200, c.body);
        EXPECT_EQ(read.ok(), c.ok);
        if (!read.ok()) {
            // Every refusal gives this same error, whatever was wrong with the body.
            EXPECT_EQ(read.error(), parse_error);
        }
    }
    // Compared as text, so the order of the fields counts: both balances come before the name,
    // unlike in the constructor. The whole number 2 is written as 2.0 because the field is a
    // floating-point one.
    EXPECT_EQ(core::record_to_ordered(RentBalance{"u", 1.5, 2}).dump(),
              R"({"balanceUsd":1.5,"balanceRub":2.0,"username":"u"})");
}

// A known code decides the text by itself: "not_active" drops its message "x", and "cooldown" is
// not mistaken for a plain rate limit despite its 429. "network" and "parse" instead carry the
// message on after their prefix. With neither code nor message, the status number is all that is
// left to show.
TEST(RentalErrors, TableAndFallbacks) {
    const struct {
        SupplierError error;
        AppError shown;
    } cases[] = {
        {{"expired", "", 410}, {ErrorKind::Rejected, "Аренда на DORade уже закончилась"}},
        {{"not_active", "x", 409}, {ErrorKind::Rejected, "Аренда на DORade уже закончилась"}},
        {{"cooldown", "", 429},
         {ErrorKind::Rejected, "DORade просит подождать: операция уже идёт"}},
        {{"outage", "", 503}, {ErrorKind::Rejected, "DORade не отвечает, запрос не отправлялся"}},
        {{"account_disabled", "", 403}, {ErrorKind::Rejected, "Аккаунт DORade отключён"}},
        {{"network", "timed out", 0}, {ErrorKind::Rejected, "DORade не ответил: timed out"}},
        {{"parse", "непонятный ответ", 200}, {ErrorKind::Rejected, "DORade: непонятный ответ"}},
        {{"", "", 418}, {ErrorKind::Rejected, "DORade ответил ошибкой 418"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.code);
        EXPECT_EQ(describe_dorade_error(c.error), c.shown);
    }
}

}  // namespace
}  // namespace zl::suppliers
