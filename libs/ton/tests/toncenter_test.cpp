#include "ton/toncenter.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <string>
#include <vector>

#include "core/tests/secret_echoes.hpp"
#include "ton/tests/ton_fixture.hpp"

namespace zl::ton {
namespace {

using fakes::FakeToncenter;
using fakes::JettonAnswer;
using fakes::Response;
using testing::TonFixture;
using AddressResult = core::Result<AddressInfo, FragmentError>;

constexpr const char* wallet = "UQCJ9bF956LfmnrJc2NTqxepEyoh3OuEEG4uZ0M07E6FAZbX";

std::string amount_text(Amount amount) {
    if (amount == 0) return "0";
    std::string out;
    while (amount > 0) {
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(amount % 10)));
        amount /= 10;
    }
    return out;
}

TEST(TonAmount, ReadsDecimalStringsAndNonNegativeIntegers) {
    const std::string max = "340282366920938463463374607431768211455";  // 2^128 - 1
    const struct {
        nlohmann::json value;
        std::string expected;
    } cases[] = {
        {"1500000000", "1500000000"},
        {42, "42"},
        {"+7", "7"},
        {"007", "7"},
        {max, max},
        {"340282366920938463463374607431768211456", "0"},  // one past 128 bits
        {std::string(40, '9'), "0"},
        {"-5", "0"},
        {"", "0"},
        {"+", "0"},
        {"12a", "0"},
        {" 12", "0"},
        {-3, "0"},
        {1.5, "0"},
        {nullptr, "0"},
        {true, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(amount_text(read_amount(c.value)), c.expected) << c.value.dump();
    }
}

TEST(TonRateLimit, StatusOrCodeInTheBody) {
    EXPECT_TRUE(is_rate_limited(429, nullptr));
    EXPECT_TRUE(is_rate_limited(200, nlohmann::json{{"code", 429}}));
    EXPECT_TRUE(is_rate_limited(500, nlohmann::json{{"ok", false}, {"code", 429}}));
    EXPECT_FALSE(is_rate_limited(200, nlohmann::json{{"code", "429"}}));
    EXPECT_FALSE(is_rate_limited(200, nlohmann::json{{"code", 428}}));
    EXPECT_FALSE(is_rate_limited(428, nlohmann::json::array({429})));
    EXPECT_FALSE(is_rate_limited(200, nullptr));
}

TEST(TonErrorText, PrefixesOfTheThreeVariants) {
    EXPECT_EQ(fragment_error_text({TonFailure{"toncenter не ответил"}}),
              "сеть TON: toncenter не ответил");
    EXPECT_EQ(fragment_error_text({NetworkFailure{"error reading answer"}}),
              "нет связи: error reading answer");
    EXPECT_EQ(fragment_error_text({ProxyFailure{std::string(tg_proxy_silent_text)}}),
              tg_proxy_silent_text);
    // The interface gets the text as it stands: no capital letter is made.
    EXPECT_EQ(fragment_error_to_app_error({TonFailure{"x"}}),
              (core::AppError{core::ErrorKind::Rejected, "сеть TON: x"}));
}

class Toncenter : public TonFixture {
  protected:
    AddressResult address_info(std::optional<std::string> key = std::nullopt) {
        return run(get_address_information(runtime, client(std::move(key)), wallet));
    }
    std::optional<double> usdt(const std::string& owner = wallet) {
        return run(usdt_balance(runtime, client(), owner));
    }
};

TEST_F(Toncenter, AddressAnswersTable) {
    const auto ok = [](Amount balance, bool active) {
        return AddressResult(AddressInfo{balance, active});
    };
    const auto ton_error = [](const char* text) {
        return AddressResult(FragmentError{TonFailure{text}});
    };
    const struct {
        const char* name;
        Response answer;
        AddressResult expected;
    } cases[] = {
        {"active with a string balance",
         FakeToncenter::json(200,
                             R"({"ok":true,"result":{"balance":"1500000000","state":"active"}})"),
         ok(1500000000, true)},
        {"number balance, frozen",
         FakeToncenter::json(200, R"({"ok":true,"result":{"balance":42,"state":"frozen"}})"),
         ok(42, false)},
        {"plus sign", FakeToncenter::json(200, R"({"ok":true,"result":{"balance":"+7"}})"),
         ok(7, false)},
        {"negative",
         FakeToncenter::json(200, R"({"ok":true,"result":{"balance":"-5","state":"active"}})"),
         ok(0, true)},
        {"no result", FakeToncenter::json(200, R"({"ok":true})"), ok(0, false)},
        {"state in capitals",
         FakeToncenter::json(200, R"({"ok":true,"result":{"balance":"1","state":"Active"}})"),
         ok(1, false)},
        {"HTTP 500 with ok true",
         FakeToncenter::json(500, R"({"ok":true,"result":{"balance":"9","state":"active"}})"),
         ok(9, true)},
        {"ok false without error", FakeToncenter::json(200, R"({"ok":false})"),
         ton_error("toncenter не ответил")},
        {"ok false with an error",
         FakeToncenter::json(416, R"({"ok":false,"error":"Incorrect address"})"),
         ton_error("Incorrect address")},
        {"ok as text", FakeToncenter::json(200, R"({"ok":"true","result":{"balance":"1"}})"),
         ton_error("toncenter не ответил")},
        {"not JSON", Response::text(502, "<html>Bad gateway</html>", "text/html"),
         ton_error("toncenter не ответил")},
        // Nanotons are whole numbers of any size up to 128 bits, never rounded.
        {"number balance of 2^64",
         FakeToncenter::json(200, R"({"ok":true,"result":{"balance":18446744073709551616}})"),
         ok(Amount{1} << 64, false)},
        {"number balance of 2^64 + 1",
         FakeToncenter::json(200, R"({"ok":true,"result":{"balance":18446744073709551617}})"),
         ok((Amount{1} << 64) + 1, false)},
        {"number balance of 2^128 - 1",
         FakeToncenter::json(
             200, R"({"ok":true,"result":{"balance":340282366920938463463374607431768211455}})"),
         ok(~Amount{0}, false)},
        {"number balance of 2^128",
         FakeToncenter::json(
             200, R"({"ok":true,"result":{"balance":340282366920938463463374607431768211456}})"),
         ok(0, false)},
        {"number balance with an exponent",
         FakeToncenter::json(200, R"({"ok":true,"result":{"balance":1e20}})"), ok(0, false)},
        {"negative number beyond 64 bits",
         FakeToncenter::json(200, R"({"ok":true,"result":{"balance":-18446744073709551617}})"),
         ok(0, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        ton.address_answers(wallet, {c.answer});
        EXPECT_EQ(address_info(), c.expected);
        ASSERT_EQ(ton.requests().size(), 1u);
    }
    const auto sent = ton.http().log().back();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/api/v2/getAddressInformation");
    EXPECT_EQ(sent.query, std::string("address=") + wallet);
    EXPECT_EQ(sent.header("host"), "toncenter.com");
    EXPECT_EQ(sent.header("accept"), "*/*");  // the client's own, nothing of the call's
    // Asked by name: the proxy resolved it.
    ASSERT_FALSE(proxy.log().empty());
    EXPECT_EQ(proxy.log().back().host, "toncenter.com");
    EXPECT_EQ(proxy.log().back().address_type, 3);
}

TEST_F(Toncenter, EveryEchoOfTheKeyIsMasked) {
    const std::string key = "Zk4q-Tr8vWx2YbN7mPq3LsD9fGh5JkC1";
    for (const auto& echo : zl::testing::secret_echoes(key)) {
        SCOPED_TRACE(echo.name);
        forget();
        const std::string body =
            nlohmann::json{{"ok", false}, {"error", "API key " + echo.text + " is invalid"}}.dump();
        ton.address_answers(wallet, {FakeToncenter::json(401, body)});
        EXPECT_EQ(
            address_info(" " + key + " "),
            AddressResult(FragmentError{TonFailure{
                "API key " + (echo.hidden ? std::string("***") : echo.text) + " is invalid"}}));
    }
}

TEST_F(Toncenter, OverloadBacksOffOnTheClockThenGivesUp) {
    const std::string overload_text = "сеть TON: " + std::string(toncenter_overload_text);
    const struct {
        const char* name;
        int overloads;
        bool in_body;
        bool succeeds;
        std::vector<long> gaps;
    } cases[] = {
        {"once, by status", 1, false, true, {1200}},
        {"once, by code in a 200", 1, true, true, {1200}},
        {"four times", 4, false, true, {1200, 2400, 3600, 4800}},
        {"five times", 5, false, false, {1200, 2400, 3600, 4800}},
        {"five times in the body", 5, true, false, {1200, 2400, 3600, 4800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        ton.overload(wallet, c.overloads, c.in_body);
        ton.account(wallet, {"2000000000", "active"});
        const auto result = address_info();
        if (c.succeeds) {
            EXPECT_EQ(result, AddressResult(AddressInfo{2000000000, true}));
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(fragment_error_text(result.error()), overload_text);
        }
        EXPECT_EQ(gaps(), c.gaps);
    }
}

TEST_F(Toncenter, JettonAnswersTable) {
    const std::string second_ignored =
        R"({"jetton_wallets":[{"address":"0:AB","balance":"1000000"},{"address":"0:CD","balance":"9000000"}]})";
    const struct {
        const char* name;
        std::optional<JettonAnswer> answer;
        std::vector<Response> queued;
        std::optional<double> expected;
    } cases[] = {
        {"no jetton wallet", JettonAnswer{JettonAnswer::Kind::Empty, "0"}, {}, 0.0},
        {"a wallet", JettonAnswer{JettonAnswer::Kind::Wallet, "2500000"}, {}, 2.5},
        {"a wallet without balance",
         std::nullopt,
         {FakeToncenter::json(200, R"({"jetton_wallets":[{"address":"0:AB"}]})")},
         0.0},
        {"empty address", JettonAnswer{JettonAnswer::Kind::NoAddress, "2500000"}, {}, std::nullopt},
        {"HTTP 404", JettonAnswer{JettonAnswer::Kind::NotFound, "0"}, {}, std::nullopt},
        {"second element ignored", std::nullopt, {FakeToncenter::json(200, second_ignored)}, 1.0},
        {"no list",
         std::nullopt,
         {FakeToncenter::json(200, R"({"jetton_wallets":{}})")},
         std::nullopt},
        {"not JSON", std::nullopt, {Response::text(200, "oops")}, std::nullopt},
        {"a number balance beyond 64 bits",
         std::nullopt,
         {FakeToncenter::json(
             200, R"({"jetton_wallets":[{"address":"0:AB","balance":100000000000000000000}]})")},
         1e14},
        {"overloaded, then a wallet",
         JettonAnswer{JettonAnswer::Kind::Wallet, "3000000"},
         {FakeToncenter::json(429, "{}")},
         3.0},
        {"overloaded five times", JettonAnswer{JettonAnswer::Kind::Wallet, "3000000"},
         std::vector<Response>(5, FakeToncenter::json(429, "{}")), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        if (c.answer) ton.jetton(wallet, *c.answer);
        ton.jetton_answers(wallet, c.queued);
        EXPECT_EQ(usdt(), c.expected);
    }
    const auto sent = ton.http().log().back();
    EXPECT_EQ(sent.path, "/api/v3/jetton/wallets");
    EXPECT_EQ(sent.header("accept"), "*/*");
    EXPECT_EQ(sent.query, std::string("owner_address=") + wallet +
                              "&jetton_address=" + std::string(usdt_jetton_master) + "&limit=1");
}

TEST_F(Toncenter, KeyHeaderIsTheTrimmedStoredKey) {
    const struct {
        std::optional<std::string> stored;
        std::optional<std::string> sent;
    } cases[] = {
        {std::nullopt, std::nullopt}, {"", std::nullopt}, {" \t\n", std::nullopt},
        {"  KEY-1 \n", "KEY-1"},      {"KEY 2", "KEY 2"},
    };
    for (const auto& c : cases) {
        forget();
        EXPECT_TRUE(address_info(c.stored).ok());
        ASSERT_EQ(ton.requests().size(), 1u);
        EXPECT_EQ(ton.requests()[0].api_key, c.sent) << c.stored.value_or("(none)");
    }
    // The key goes with the jetton call too.
    forget();
    EXPECT_EQ(run(usdt_balance(runtime, client("K3"), wallet)), 0.0);
    EXPECT_EQ(ton.requests().at(0).api_key, "K3");
}

TEST_F(Toncenter, TransportFailuresNameTheTelegramProxy) {
    boost::asio::io_context io;
    using boost::asio::ip::tcp;
    // Accepts the connection (the kernel does) and never says a word.
    tcp::acceptor silent(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    std::uint16_t closed_port = 0;
    {
        tcp::acceptor probe(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
        closed_port = probe.local_endpoint().port();
    }
    fakes::Socks5Server guarded;
    guarded.forward("toncenter.com", 443, ton.port());
    fakes::Socks5Script login;
    login.credentials = std::pair{std::string("seller"), std::string("right")};
    guarded.script(login);
    fakes::Socks5Server refusing;
    fakes::Socks5Script refuse;
    refuse.reply_code = 5;
    refusing.script(refuse);

    const std::string port = ":" + std::to_string(guarded.port());
    const struct {
        const char* name;
        std::string url;
        std::optional<std::string_view> proxy_text;  // none: a NetworkFailure
    } cases[] = {
        {"closed port", "socks5h://127.0.0.1:" + std::to_string(closed_port),
         tg_proxy_refused_text},
        {"silent", "socks5h://127.0.0.1:" + std::to_string(silent.local_endpoint().port()),
         tg_proxy_silent_text},
        {"wrong login", "socks5h://seller:wrong@127.0.0.1" + port, tg_proxy_login_text},
        {"target refused", refusing.url(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TonClientOptions quick = options();
        quick.timeout = std::chrono::milliseconds(400);
        auto built = build_ton_client(std::nullopt, c.url, quick);
        ASSERT_TRUE(built.ok());
        const auto result = run(get_address_information(runtime, std::move(*built), wallet));
        ASSERT_FALSE(result.ok());
        const std::string text = fragment_error_text(result.error());
        if (c.proxy_text) {
            EXPECT_EQ(result.error(), (FragmentError{ProxyFailure{std::string(*c.proxy_text)}}));
            EXPECT_EQ(text, *c.proxy_text);
        } else {
            EXPECT_TRUE(std::holds_alternative<NetworkFailure>(result.error().detail)) << text;
            EXPECT_TRUE(text.starts_with("нет связи: ")) << text;
            EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
        }
        // The jetton call swallows the same failures.
        auto again = build_ton_client(std::nullopt, c.url, quick);
        EXPECT_EQ(run(usdt_balance(runtime, std::move(*again), wallet)), std::nullopt);
    }
    EXPECT_TRUE(ton.requests().empty());
    // The right login goes through.
    auto right =
        build_ton_client(std::nullopt, "socks5h://seller:right@127.0.0.1" + port, options());
    ASSERT_TRUE(right.ok());
    EXPECT_TRUE(run(get_address_information(runtime, std::move(*right), wallet)).ok());
}

TEST(TonClientBuild, AnUnusableProxyAddressIsInternal) {
    for (const char* url : {"", "not a url", "ftp://127.0.0.1:1080"}) {
        const auto built = build_ton_client(std::nullopt, url);
        ASSERT_FALSE(built.ok()) << url;
        EXPECT_EQ(built.error(),
                  (core::AppError{core::ErrorKind::Internal, "неверный адрес Telegram-прокси"}));
    }
    EXPECT_TRUE(build_ton_client(std::nullopt, "socks5h://u:p@127.0.0.1:1080").ok());
}

}  // namespace
}  // namespace zl::ton
