/*
 * Tests how a goods supplier's ruble balance is read, from the key as typed to the number or the
 * sentence the seller gets. The fixture's fetch builds a client and runs one balance request
 * against a fake supplier. Most tests script the fake's next answer first, then compare the whole
 * result, failure text included. Clock, runtime and fake are shared by the calls within one test,
 * and gtest makes new ones for the next. The last test needs no fixture, as it reads the base
 * address from the environment.
 */
#include "suppliers/goods.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "apps/desktop/context/tests/virtual_run.hpp"
#include "core/tests/secret_echoes.hpp"
#include "supplier_print.hpp"
#include "tools/fakes/goods/fake_goods.hpp"
#include "tools/fakes/kit/test_ca.hpp"

namespace zl::suppliers {
namespace {

using fakes::FakeGoods;
using fakes::Response;

Response goods_json(int status, std::string body) {
    return FakeGoods::json(status, std::move(body));
}
SupplierResult<std::uint64_t> goods_failed(std::string message) {
    return SupplierFailure{std::move(message)};
}
// A null message leaves the member out altogether, so the fallback to the code can be tested:
// refusal("weird") gives {"error":{"code":"weird"}}.
std::string refusal(const char* code, const char* message = nullptr) {
    nlohmann::json error = {{"code", code}};
    if (message) error["message"] = message;
    return nlohmann::json{{"error", error}}.dump();
}

// The balance check against the fake supplier, on a virtual clock.
struct GoodsCheck : ::testing::Test {
    // The HTTP client is built anew for each call, with the test CA's file as its trust store, so
    // a table of answers can be run through one fixture. The key goes in untrimmed and unchecked;
    // whatever happens to it is the tested code's doing.
    SupplierResult<std::uint64_t> fetch(std::string key = "KEY-1") {
        auto http = build_supplier_http_client(fakes::test_ca().ca_file());
        EXPECT_TRUE(http.ok());
        auto client = make_fox_client(goods.api_url(), key, *http);
        return app::testing::run_on_virtual_clock(runtime, clock,
                                                  fetch_fox_balance(runtime, std::move(client)),
                                                  {.step = std::chrono::milliseconds(500)});
    }

    // Must stay above runtime, which is constructed from it: members are built in declaration
    // order and destroyed in reverse.
    core::VirtualClock clock;
    core::Runtime runtime{clock};
    FakeGoods goods;
};

TEST_F(GoodsCheck, AsksForTheRubleBalanceWithTheTrimmedKey) {
    // Trimming has to take the no-break space U+00A0 as well as ASCII blanks, or the header
    // checked below would carry it. Nothing is scripted here, so the fake's own default answer
    // supplies the 12345.
    EXPECT_EQ(fetch(" \u00a0KEY-1\t\n"), SupplierResult<std::uint64_t>(12345u));
    ASSERT_EQ(goods.authorizations(), std::vector<std::string>{"Bearer KEY-1"});
    const auto request = goods.http().log().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/api/v1/me");
    EXPECT_EQ(request.query, "currency=RUB");
    EXPECT_EQ(request.header("accept"), "application/json");
    EXPECT_EQ(request.header("user-agent"), std::nullopt);
    EXPECT_EQ(request.body, "");
}

// The status is sorted first. 401, 403 and 429 have fixed sentences whatever the body says, so 401
// with insufficient_balance is still a refused key. 400, 402, 404, 409, 413 and 415 are explained
// by the error in the body. 300, 405, 422 and 500 give just their number, even when the body holds
// a known code. 200 and 299 are read for the data.
TEST_F(GoodsCheck, EachAnswerBecomesTheBalanceOrTheSellersMessage) {
    // Used when a data member is there but yields no balance, which includes data being null or an
    // array. no_data below is for an answer with no data member at all, such as {} or [].
    const auto nothing = goods_failed("Поставщик не назвал баланс");
    const auto no_data = goods_failed("В ответе поставщика нет данных");
    const auto stock = goods_failed("У поставщика закончился этот товар");
    const auto paused = goods_failed("Поставщик временно не продаёт этот товар");
    const auto key = goods_failed("Поставщик не принял ключ. Проверьте ключ в боте");
    const struct {
        const char* name;
        Response answer;
        // A balance has to be an unsigned integer as written in the JSON: 18446744073709551615
        // (2^64 - 1) passes, one more does not, and 1e3 or 12.0 are refused although their values
        // are whole. For refusals, a known code beats the supplier's message and is matched by
        // case, so Out_Of_Stock counts as unknown. An unknown code shows the message, then the
        // code if the message is blank or missing, then neither.
        SupplierResult<std::uint64_t> expected;
    } cases[] = {
        {"12345", goods_json(200, R"({"data":{"balance_kopeks":12345}})"), 12345u},
        {"0", goods_json(200, R"({"data":{"balance_kopeks":0}})"), 0u},
        {"largest", goods_json(200, R"({"data":{"balance_kopeks":18446744073709551615}})"),
         18446744073709551615ull},
        {"past the largest", goods_json(200, R"({"data":{"balance_kopeks":18446744073709551616}})"),
         nothing},
        {"-1", goods_json(200, R"({"data":{"balance_kopeks":-1}})"), nothing},
        {"12.5", goods_json(200, R"({"data":{"balance_kopeks":12.5}})"), nothing},
        {"1e3", goods_json(200, R"({"data":{"balance_kopeks":1e3}})"), nothing},
        {"12.0", goods_json(200, R"({"data":{"balance_kopeks":12.0}})"), nothing},
        {"digits as text", goods_json(200, R"({"data":{"balance_kopeks":"12345"}})"), nothing},
        {"1e400", goods_json(200, R"({"data":{"balance_kopeks":1e400}})"), nothing},
        {"no member", goods_json(200, R"({"data":{"balance":12345}})"), nothing},
        {"data null", goods_json(200, R"({"data":null})"), nothing},
        {"data an array", goods_json(200, R"({"data":[{"balance_kopeks":1}]})"), nothing},
        {"empty array", goods_json(200, "[]"), no_data},
        {"empty object", goods_json(200, "{}"), no_data},
        {"299 without data", goods_json(299, R"({"balance_kopeks":1})"), no_data},
        {"html with 200", goods_json(200, "<html><body>shop</body></html>"),
         goods_failed("Поставщик ответил не JSON")},
        {"empty with 200", goods_json(200, ""), goods_failed("Поставщик ответил не JSON")},
        {"401", goods_json(401, refusal("insufficient_balance")), key},
        {"403", goods_json(403, "forbidden"), key},
        {"429", goods_json(429, refusal("out_of_stock")),
         goods_failed("Поставщик просит подождать")},
        {"400 out_of_stock", goods_json(400, refusal("out_of_stock", "gone")), stock},
        {"409 stock_changed", goods_json(409, refusal("stock_changed")), stock},
        {"400 price_changed", goods_json(400, refusal("price_changed")),
         goods_failed("Поставщик изменил цену")},
        {"409 product_not_found", goods_json(409, refusal("product_not_found")),
         goods_failed("Поставщик убрал этот товар")},
        {"400 insufficient_balance", goods_json(400, refusal("insufficient_balance")),
         goods_failed("На балансе поставщика не хватает денег")},
        {"402 insufficient_balance with a message",
         goods_json(402, refusal("insufficient_balance", "top up please")),
         goods_failed("На балансе поставщика не хватает денег")},
        {"409 access_changed", goods_json(409, refusal("access_changed")), paused},
        {"400 temporarily_unavailable", goods_json(400, refusal("temporarily_unavailable")),
         paused},
        {"404 code by case", goods_json(404, refusal("Out_Of_Stock")),
         goods_failed("Поставщик отказал: Out_Of_Stock")},
        {"413 unknown code with a message", goods_json(413, refusal("weird", "нельзя так")),
         goods_failed("Поставщик отказал: нельзя так")},
        {"415 unknown code", goods_json(415, refusal("weird")),
         goods_failed("Поставщик отказал: weird")},
        // A refusal that names nothing is said without a dangling colon.
        {"400 not JSON", goods_json(400, "Bad Request"), goods_failed("Поставщик отказал")},
        {"400 code not a string", goods_json(400, R"({"error":{"code":5,"message":7}})"),
         goods_failed("Поставщик отказал")},
        {"402 error not an object", goods_json(402, R"({"error":"insufficient_balance"})"),
         goods_failed("Поставщик отказал")},
        {"400 empty error text", goods_json(400, R"({"error":""})"),
         goods_failed("Поставщик отказал")},
        {"400 empty code and blank message",
         goods_json(400, R"({"error":{"code":"","message":"  "}})"),
         goods_failed("Поставщик отказал")},
        {"409 blank code", goods_json(409, R"({"error":{"code":" \t"}})"),
         goods_failed("Поставщик отказал")},
        {"400 blank message beside a code", goods_json(400, refusal("weird", " ")),
         goods_failed("Поставщик отказал: weird")},
        {"405", goods_json(405, refusal("out_of_stock")),
         goods_failed("Поставщик ответил кодом 405")},
        {"422", goods_json(422, refusal("out_of_stock", "x")),
         goods_failed("Поставщик ответил кодом 422")},
        {"500", goods_json(500, refusal("insufficient_balance")),
         goods_failed("Поставщик ответил кодом 500")},
        {"300", goods_json(300, R"({"data":{"balance_kopeks":1}})"),
         goods_failed("Поставщик ответил кодом 300")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One answer for the one request that fetch makes; it has to be scripted before the call.
        goods.script({c.answer});
        EXPECT_EQ(fetch(), c.expected);
    }
}

TEST_F(GoodsCheck, NoAnswerAndABrokenAnswer) {
    Response dropped;
    dropped.drop = true;
    goods.script({dropped});
    EXPECT_EQ(fetch(), goods_failed("Поставщик не отвечает"));
    Response cut;
    // The head promises 50 bytes and 4 arrive, so the body callback has run before the connection
    // ends.
    cut.raw =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 50\r\n\r\n{\"da";
    goods.script({cut});
    EXPECT_EQ(fetch(), goods_failed("Поставщик оборвал ответ"));
    Response head;
    // The same head with no body byte at all: the break is known from the error's answer_began
    // alone, and must read the same to the seller.
    head.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 50\r\n\r\n";
    goods.script({head});
    EXPECT_EQ(fetch(), goods_failed("Поставщик оборвал ответ"));
    // Past 16 MiB an answer is not read on: no answer.
    const std::string data = R"({"data":{"balance_kopeks":1}})";
    // Padded to exactly supplier_body_limit, 16777216 bytes. Trailing spaces are legal JSON
    // whitespace, so the balance still parses and the limit proves to be inclusive.
    goods.script({goods_json(200, data + std::string(supplier_body_limit - data.size(), ' '))});
    EXPECT_EQ(fetch(), SupplierResult<std::uint64_t>(1u));
    // One byte more. The answer had begun by then, yet the result is the no-answer sentence and
    // not the broken-off one.
    goods.script({goods_json(200, data + std::string(supplier_body_limit - data.size() + 1, ' '))});
    EXPECT_EQ(fetch(), goods_failed("Поставщик не отвечает"));
}

// A key that cannot stand in a header never leaves the program.
TEST_F(GoodsCheck, AKeyWithALineBreakIsNoAnswer) {
    // Taken before the calls so that the last check compares against it and does not assume that
    // the fake starts at zero.
    const std::size_t before = goods.http().connection_count();
    // The break sits inside the key, where trimming cannot remove it.
    EXPECT_EQ(fetch("KEY\n2"), goods_failed("Поставщик не отвечает"));
    EXPECT_EQ(fetch("KEY\r2"), goods_failed("Поставщик не отвечает"));
    EXPECT_EQ(goods.count(), 0u);
    EXPECT_EQ(goods.http().connection_count(), before);
}

TEST_F(GoodsCheck, AKeyEchoedBackIsMasked) {
    goods.script({goods_json(400, refusal("bad_key", "unknown key KEY-1"))});
    EXPECT_EQ(fetch(), goods_failed("Поставщик отказал: unknown key ***"));
    // An unknown code is shown when there is no message, so the code has to go through the masking
    // too.
    goods.script({goods_json(409, refusal("KEY-1"))});
    EXPECT_EQ(fetch(), goods_failed("Поставщик отказал: ***"));
}

TEST_F(GoodsCheck, EveryEchoOfTheKeyIsMasked) {
    const std::string key = "Zk4q-Tr8vWx2YbN7mPq3LsD9fGh5JkC1";
    // Each echo is a text made from the key, with a flag telling whether it must be hidden. Those
    // with hidden unset must come through unchanged, which guards against masking too much.
    for (const auto& echo : zl::testing::secret_echoes(key)) {
        SCOPED_TRACE(echo.name);
        // The joined string is a temporary that lives until the end of this statement; refusal
        // copies it into the JSON before that, so passing c_str() is fine.
        goods.script({goods_json(400, refusal("bad_key", ("unknown key " + echo.text).c_str()))});
        EXPECT_EQ(fetch(key), goods_failed("Поставщик отказал: unknown key " +
                                           (echo.hidden ? std::string("***") : echo.text)));
    }
}

TEST(GoodsAddress, EnvironmentOverridesTheBuiltInBase) {
    ::setenv("ZUVELO_GOODS_URL", "https://other.test/api/v1", 1);
    // The variable is process-wide, so it is unset again before the default is checked and before
    // other tests run.
    EXPECT_EQ(goods_url_from_env(), "https://other.test/api/v1");
    ::unsetenv("ZUVELO_GOODS_URL");
    EXPECT_EQ(goods_url_from_env(), default_goods_url);
    EXPECT_TRUE(default_goods_url.ends_with("/api/v1"));
}

}  // namespace
}  // namespace zl::suppliers
