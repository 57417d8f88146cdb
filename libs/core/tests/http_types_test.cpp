#include "core/http_types.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "core/http_async.hpp"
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

TEST(HttpTypesTest, ErrorDescriptionChainsCauses) {
    const HttpError error{
        HttpErrorKind::Timeout, "operation timed out", {"Timeout was reached", "x"}};
    EXPECT_EQ(error.describe(), "operation timed out: Timeout was reached: x");
    EXPECT_TRUE(error.is_timeout());
    EXPECT_EQ(http_error_kind_word(HttpErrorKind::ProxyAuth), "proxy_auth");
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

}  // namespace
}  // namespace zl::core
