#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "egress/proxy_text.hpp"

namespace zl::egress {
namespace {

struct SplitCase {
    const char* name;
    std::string body;
    std::optional<ProxyBody> expected;
};

ProxyBody plain(std::string host, std::uint16_t port) {
    return {std::move(host), port, std::nullopt};
}
ProxyBody login(std::string host, std::uint16_t port, std::string user, std::string password) {
    return {std::move(host), port, Credentials{std::move(user), std::move(password)}};
}

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// A domain of exactly `length` characters: 63-character labels and a letters-only tail.
std::string domain_of(std::size_t length) {
    std::string out;
    while (length - out.size() > 64 + 3) out += repeat('a', 63) + ".";
    const std::size_t left = length - out.size();  // 4..67: "b...b.cc" style tail
    out += repeat('b', left - 3) + ".cc";
    return out;
}

TEST(ProxyText, DomainHelperMakesExactLengths) {
    EXPECT_EQ(domain_of(253).size(), 253u);
    EXPECT_EQ(domain_of(254).size(), 254u);
    EXPECT_TRUE(is_proxy_domain(domain_of(253)));
}

const SplitCase split_cases[] = {
    {"host_port", "1.2.3.4:8080", plain("1.2.3.4", 8080)},
    {"domain_lowered", "Proxy.Example.COM:3128", plain("proxy.example.com", 3128)},
    {"four_parts", "1.2.3.4:8080:user:pass", login("1.2.3.4", 8080, "user", "pass")},
    {"login_at_host", "user:pass@1.2.3.4:8080", login("1.2.3.4", 8080, "user", "pass")},
    {"host_at_login", "1.2.3.4:8080@user:pass", login("1.2.3.4", 8080, "user", "pass")},
    {"password_with_colon", "user:pa:ss@1.2.3.4:8080", login("1.2.3.4", 8080, "user", "pa:ss")},
    {"login_split_at_last_at", "us@er:pass@1.2.3.4:80", login("1.2.3.4", 80, "us@er", "pass")},
    {"at_inside_four_part_login", "1.2.3.4:80:lo@gin:pass", login("1.2.3.4", 80, "lo@gin", "pass")},
    {"empty_password_in_at_form", "user:@1.2.3.4:80", login("1.2.3.4", 80, "user", "")},
    {"percent_decoded", "1.2.3.4:80:us%40er:p%3Ass", login("1.2.3.4", 80, "us@er", "p:ss")},
    {"percent_utf8", "1.2.3.4:80:%D0%BF%D1%80:x", login("1.2.3.4", 80, "пр", "x")},
    {"broken_escape_kept", "1.2.3.4:80:100%:x%4", login("1.2.3.4", 80, "100%", "x%4")},
    {"not_utf8_kept", "1.2.3.4:80:%FF%FE:x", login("1.2.3.4", 80, "%FF%FE", "x")},
    {"leading_zero_port", "1.2.3.4:00080", plain("1.2.3.4", 80)},
    {"max_port", "1.2.3.4:65535", plain("1.2.3.4", 65535)},
    {"port_zero", "1.2.3.4:0", std::nullopt},
    {"port_65536", "1.2.3.4:65536", std::nullopt},
    {"port_six_digits", "1.2.3.4:000080", std::nullopt},
    {"port_sign", "1.2.3.4:+80", std::nullopt},
    {"port_letters", "1.2.3.4:80a", std::nullopt},
    {"no_port", "1.2.3.4", std::nullopt},
    {"empty_host", ":8080", std::nullopt},
    {"three_parts", "1.2.3.4:80:user", std::nullopt},
    {"five_parts", "1.2.3.4:80:user:pass:x", std::nullopt},
    {"four_parts_empty_login", "1.2.3.4:80::pass", std::nullopt},
    {"four_parts_empty_password", "1.2.3.4:80:user:", std::nullopt},
    {"empty_login_at", ":pass@1.2.3.4:80", std::nullopt},
    {"ipv4_256", "256.1.1.1:80", std::nullopt},
    {"ipv4_three_parts", "1.2.3:80", std::nullopt},
    {"ipv4_five_parts", "1.2.3.4.5:80", std::nullopt},
    {"ipv4_leading_zero", "01.2.3.4:80", std::nullopt},
    {"ipv4_empty_part", "1..3.4:80", std::nullopt},
    {"ipv4_zeros", "0.0.0.0:80", plain("0.0.0.0", 80)},
    {"ipv4_max", "255.255.255.255:80", plain("255.255.255.255", 80)},
    {"single_label", "localhost:80", std::nullopt},
    {"numeric_tld", "proxy.123:80", std::nullopt},
    {"one_letter_tld", "proxy.c:80", std::nullopt},
    {"label_hyphen_start", "-proxy.com:80", std::nullopt},
    {"label_hyphen_end", "proxy-.com:80", std::nullopt},
    {"label_hyphen_inside", "my-proxy.com:80", plain("my-proxy.com", 80)},
    {"trailing_dot", "proxy.com.:80", std::nullopt},
    {"underscore", "my_proxy.com:80", std::nullopt},
    {"label_63", repeat('a', 63) + ".com:80", plain(repeat('a', 63) + ".com", 80)},
    {"label_64", repeat('a', 64) + ".com:80", std::nullopt},
    {"host_253", domain_of(253) + ":80", plain(domain_of(253), 80)},
    {"host_254", domain_of(254) + ":80", std::nullopt},
    {"ipv6_literal", "[::1]:80", std::nullopt},
    {"non_ascii_host", "прокси.рф:80", std::nullopt},
};

class SplitProxy : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitProxy, AcceptsTheFormsAndRules) {
    const auto& item = GetParam();
    EXPECT_EQ(split_proxy_credentials(item.body), item.expected) << item.body;
}

INSTANTIATE_TEST_SUITE_P(Table, SplitProxy, ::testing::ValuesIn(split_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyText, PercentEncodingKeepsOnlyTheUnreservedSet) {
    EXPECT_EQ(percent_encode_credentials("aZ09-_.!~*'()"), "aZ09-_.!~*'()");
    EXPECT_EQ(percent_encode_credentials("a@b:c/d e%"), "a%40b%3Ac%2Fd%20e%25");
    EXPECT_EQ(percent_encode_credentials("п"), "%D0%BF");
    EXPECT_EQ(percent_decode_credentials(percent_encode_credentials("p@ss:w/rd п")), "p@ss:w/rd п");
}

struct NormalizeCase {
    const char* name;
    std::string text;
    std::string expected_url;  // empty: refused with `refusal`
    std::string_view refusal = {};
};

const NormalizeCase normalize_cases[] = {
    {"bare_is_http", "1.2.3.4:8080:user:pass", "http://user:pass@1.2.3.4:8080"},
    {"trimmed_and_slash", "  socks5://1.2.3.4:1080/ \n", "socks5://1.2.3.4:1080"},
    {"scheme_case", "SOCKS5H://Host.Example.com:1080", "socks5h://host.example.com:1080"},
    {"socks4a", "socks4a://1.2.3.4:1080", "socks4a://1.2.3.4:1080"},
    {"space_inside", "http://1.2.3.4:80:lo@gin:p ss", "", proxy_spaces_text},
    {"login_with_at", "1.2.3.4:80:lo@gin:pass", "http://lo%40gin:pass@1.2.3.4:80"},
    {"empty", " \t ", "", proxy_empty_text},
    {"nbsp_inside", "1.2.3.4:80\u00a0", "http://1.2.3.4:80"},
    {"nbsp_middle", "1.2.3.4:\u00a080", "", proxy_spaces_text},
    {"https_refused", "https://1.2.3.4:443", "", proxy_scheme_text},
    {"unknown_scheme", "ftp://1.2.3.4:21", "", proxy_scheme_text},
    {"empty_password", "user:@1.2.3.4:80", "", proxy_format_text},
    {"bad_port", "1.2.3.4:70000", "", proxy_format_text},
    {"bad_form", "just-text", "", proxy_format_text},
};

class NormalizeProxy : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeProxy, GivesTheUrlOrTheRefusal) {
    const auto& item = GetParam();
    const auto result = normalize_account_proxy(item.text);
    if (item.expected_url.empty()) {
        ASSERT_FALSE(result.ok()) << result->url();
        EXPECT_EQ(result.error(), item.refusal);
    } else {
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->url(), item.expected_url);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NormalizeProxy, ::testing::ValuesIn(normalize_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyText, LengthLimitIsThreeHundredBytesAfterTrimming) {
    const std::string prefix = "1.2.3.4:80:user:";
    const std::string at_limit = prefix + repeat('p', 300 - prefix.size());
    ASSERT_EQ(at_limit.size(), 300u);
    EXPECT_TRUE(normalize_account_proxy("  " + at_limit + "  ").ok());
    const auto over = normalize_account_proxy(at_limit + "p");
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), proxy_spaces_text);
}

TEST(ProxyText, UrlRoundTripsAndLabelHidesTheLogin) {
    const auto proxy = normalize_account_proxy("socks5://us:er:p@ss%word@Example.com:1080");
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    EXPECT_EQ(proxy->label(), "example.com:1080");
    EXPECT_EQ(proxy->credentials, (Credentials{"us", "er:p@ss%word"}));
    const auto back = parse_proxy_url(proxy->url());
    ASSERT_TRUE(back.has_value()) << proxy->url();
    EXPECT_EQ(*back, *proxy);
    EXPECT_EQ(proxy->url().find("er:p@ss"), std::string::npos) << "login written unencoded";
}

}  // namespace
}  // namespace zl::egress
