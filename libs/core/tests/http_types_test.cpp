#include "core/http_types.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/http_async.hpp"
#include "core/http_text.hpp"
#include "core/stop_flag.hpp"
#include "core/tests/http_fixture.hpp"
#include "tools/fakes/kit/http_server.hpp"

namespace zl::core {
namespace {

TEST(HttpTypesTest, HeaderValidity) {
    EXPECT_TRUE(is_valid_header_name("X-Requested-With"));
    EXPECT_TRUE(is_valid_header_name("a!#$%&'*+-.^_`|~9"));
    for (std::string_view bad : {"", "with space", "colon:", "tab\t", "ключ", "a(b)"}) {
        EXPECT_FALSE(is_valid_header_name(bad)) << bad;
    }
    EXPECT_TRUE(is_valid_header_value(""));
    EXPECT_TRUE(is_valid_header_value("Bearer a\tb"));
    EXPECT_TRUE(is_valid_header_value("utf-8 ключ"));  // bytes above 0x7F are opaque
    for (std::string_view bad :
         {std::string_view("a\rb"), std::string_view("a\nb"), std::string_view("a\0b", 3),
          std::string_view("\x7f"), std::string_view("\x1b[0m")}) {
        EXPECT_FALSE(is_valid_header_value(bad));
    }
}

TEST(HttpTypesTest, ContentTypeCharset) {
    EXPECT_EQ(content_type_charset("text/html; charset=UTF-8"), "utf-8");
    EXPECT_EQ(content_type_charset("text/html;charset=\"cp1251\";q=1"), "cp1251");
    EXPECT_EQ(content_type_charset("text/html; format=flowed; CHARSET = koi8-r "), "koi8-r");
    EXPECT_EQ(content_type_charset("text/html"), "");
    EXPECT_EQ(content_type_charset("text/html; charsetx=a"), "");

    HttpResponse response;
    EXPECT_EQ(response.charset(), "utf-8");
    response.headers = {{"content-type", "text/plain; charset=Windows-1251"}};
    EXPECT_EQ(response.charset(), "windows-1251");
}

TEST(HttpTypesTest, ByteOrderMarkDecidesTheEncoding) {
    EXPECT_EQ(decode_body_text(std::string("\xFF\xFEh\0i\0", 6), "windows-1251"), "hi");
    EXPECT_EQ(decode_body_text(std::string("\xFE\xFF\0h\0i", 6), ""), "hi");
    EXPECT_EQ(decode_body_text("\xEF\xBB\xBF\xD1\x8F", "windows-1251"), "я");
    EXPECT_EQ(decode_body_text("\xC1\xC2", "koi8-r"), "аб");
}

TEST(HttpTypesTest, TakenTextIsTheTextOfTheBody) {
    struct Case {
        const char* body;
        const char* content_type;
        const char* text;
    };
    const Case cases[] = {
        {"Привет", "text/html", "Привет"},
        {"\xEF\xBB\xBFПривет", "text/html; charset=utf-8", "Привет"},
        {"\xEF\xBB\xBF\xD1", "text/html", "\xEF\xBF\xBD"},
        {"a\xFF"
         "b",
         "text/html; charset=utf-8",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xCF\xF0", "text/html; charset=windows-1251", "Пр"},
        {"\xFF\xFEh\0i\0", "text/html", "hi"},
        {"", "text/html", ""},
    };
    for (const Case& c : cases) {
        HttpResponse response;
        response.headers = {{"Content-Type", c.content_type}};
        response.body = c.body;
        if (std::string_view(c.body).starts_with("\xFF\xFE")) {
            response.body.assign(c.body, 6);
        }
        const std::string copied = response.text();
        EXPECT_EQ(copied, c.text) << c.body;
        EXPECT_EQ(take_text(std::move(response)), copied) << c.body;
    }
}

TEST(HttpTypesTest, TakenTextOfAUtf8PageKeepsItsBuffer) {
    HttpResponse response;
    response.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
    response.body = std::string(100000, 'x') + "Привет";
    const char* bytes = response.body.data();
    const std::string text = take_text(std::move(response));
    EXPECT_EQ(text.size(), 100000 + std::string_view("Привет").size());
    EXPECT_EQ(text.data(), bytes);
}

TEST(HttpTypesTest, ErrorDescriptionChainsCauses) {
    const HttpError error{
        HttpErrorKind::Timeout, "operation timed out", {"Timeout was reached", "x"}};
    EXPECT_EQ(error.describe(), "operation timed out: Timeout was reached: x");
    EXPECT_TRUE(error.is_timeout());
    EXPECT_EQ(http_error_kind_word(HttpErrorKind::ProxyAuth), "proxy_auth");
}

// The seller reads transport failures in Russian, with neither libcurl's English nor an
// address in them.
TEST(HttpTypesTest, FailureTextsAreRussian) {
    using K = HttpErrorKind;
    const struct {
        HttpError error;
        const char* text;
    } cases[] = {
        {{K::Timeout, "connection timed out", {"Timeout was reached"}, true},
         "не удалось подключиться за отведённое время"},
        {{K::Timeout, "operation timed out", {"Timeout was reached"}, false},
         "истекло время ожидания ответа"},
        {{K::Connect, "error trying to connect", {"Couldn't connect to server"}, true},
         "не удалось подключиться"},
        {{K::Connect, "error trying to connect", {"Couldn't resolve host name"}, true},
         "адрес не найден"},
        {{K::Tunnel, "proxy tunnel failed", {"SOCKS handshake failed"}, true},
         "прокси не открыл соединение"},
        {{K::ProxyRefused, "proxy tunnel refused", {"SOCKS target refused the connection"}, true},
         "подключение отклонено"},
        {{K::ProxyRefused, "proxy tunnel refused", {"SOCKS target unreachable"}, true},
         "адрес недоступен через прокси"},
        {{K::ProxyRefused,
          "proxy tunnel refused",
          {"SOCKS connection not allowed by ruleset"},
          true},
         "прокси запретил это подключение"},
        {{K::ProxyRefused, "proxy tunnel refused", {"proxy answered 502"}, true},
         "прокси отказал в соединении"},
        {{K::ProxyAuth, "proxy tunnel authentication rejected", {"proxy answered 407"}, true},
         "прокси не принял логин и пароль"},
        {{K::Tls, "TLS handshake failed", {"SSL peer certificate was not OK"}, true},
         "не удалось установить защищённое соединение"},
        {{K::Redirect, "too many redirects"}, "слишком много перенаправлений"},
        {{K::Redirect, "слишком много переходов"}, "слишком много переходов"},
        {{K::BodyTooLarge, "answer body exceeds the size limit"}, "ответ слишком большой"},
        {{K::InvalidRequest, "invalid address"},
         "запрос не составлен: неверный адрес или заголовок"},
        {{K::Decode, "error decoding answer body", {"Unrecognized content encoding"}},
         "ответ не распаковался"},
        {{K::Other, "transfer stopped"}, "запрос остановлен"},
        {{K::Other, "error sending request", {"Send failure"}, true}, "запрос не отправлен"},
        {{K::Other, "error reading answer", {"Failure when receiving data"}, false},
         "соединение оборвалось при чтении ответа"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.describe());
        const std::string text = http_failure_text(c.error);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char ch) {
            return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        })) << text;
    }
}

TEST(HttpAsyncTest, SendsOnTheBlockingPool) {
    fakes::HttpServer server;
    server.route("GET", "/", fakes::Response::text(200, "async"));
    VirtualClock clock;
    Runtime runtime(clock);
    const auto client = testing::test_client();
    // block_on needs a default-constructible value, which Result is not.
    const auto body = block_on(runtime, [&]() -> Task<std::string> {
        auto answer = co_await send_async(runtime, client, HttpRequest::get(server.url("/")));
        co_return answer ? answer->body : answer.error().describe();
    });
    EXPECT_EQ(body, "async");
}

// A server holding a request open (a long poll) must not hold up the runtime's shutdown:
// the transfer ends as soon as the shutdown begins, long before the server would answer.
TEST(HttpAsyncTest, ShutdownEndsATransferTheServerHolds) {
    fakes::HttpServer server;
    fakes::Response held = fakes::Response::text(200, "late");
    held.delay = std::chrono::seconds(60);
    server.route("GET", "/poll", held);
    VirtualClock clock;
    Runtime runtime(clock);
    const auto client = testing::test_client();
    auto outcome = std::make_shared<std::string>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto work = [client, url = server.url("/poll"), outcome, finished] {
        auto answer = client.send(HttpRequest::get(url));
        *outcome = answer ? answer->body : answer.error().describe();
        finished->store(true);
    };
    spawn(runtime, [&runtime, work]() -> Task<void> { co_await run_blocking(runtime, work); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.request_count() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_FALSE(stop_requested_here());

    const auto start = std::chrono::steady_clock::now();
    runtime.shutdown();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(finished->load());
    EXPECT_EQ(*outcome, "transfer stopped");
    // libcurl looks at the flag about once a second while nothing arrives; the hold is 60 s.
    EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
}  // namespace zl::core
