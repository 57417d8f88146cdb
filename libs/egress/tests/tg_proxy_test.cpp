#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/secret_store.hpp"
#include "egress/tg_proxy.hpp"

namespace zl::egress {
namespace {

struct NormalizeCase {
    const char* name;
    std::string text;
    std::string url_or_refusal;  // the URL when accepted, else the refusal
    bool accepted = true;
};

const std::string spaces = std::string(proxy_spaces_text);
const std::string format = std::string(proxy_format_text);
const std::string scheme = std::string(tg_proxy_scheme_text);

// `length` bytes in all: "1.2.3.4:1080:" + a login + ":pw".
std::string four_part_of_length(std::size_t length) {
    return "1.2.3.4:1080:" + std::string(length - 16, 'a') + ":pw";
}

const NormalizeCase normalize_cases[] = {
    {"spaces_around_and_slash", "  socks5://1.2.3.4:1080/  ", "socks5h://1.2.3.4:1080"},
    {"several_slashes", "socks5h://1.2.3.4:1080///", "socks5h://1.2.3.4:1080"},
    {"capital_scheme_and_host", "SOCKS5://Proxy.Example.COM:1080",
     "socks5h://proxy.example.com:1080"},
    {"socks", "socks://u:p@1.2.3.4:1080", "socks5h://u:p@1.2.3.4:1080"},
    {"socks5", "socks5://u:p@1.2.3.4:1080", "socks5h://u:p@1.2.3.4:1080"},
    {"socks5h", "socks5h://u:p@1.2.3.4:1080", "socks5h://u:p@1.2.3.4:1080"},
    {"bare_host_port", "1.2.3.4:1080", "socks5h://1.2.3.4:1080"},
    {"four_parts", "1.2.3.4:1080:user:pw", "socks5h://user:pw@1.2.3.4:1080"},
    {"host_port_at_login", "1.2.3.4:1080@user:pw", "socks5h://user:pw@1.2.3.4:1080"},
    {"login_with_at_sign_encoded", "1.2.3.4:1080:us@er:pw", "socks5h://us%40er:pw@1.2.3.4:1080"},
    {"encoded_login_decoded_then_encoded", "socks5://us%40er:p%3Aw@1.2.3.4:1080",
     "socks5h://us%40er:p%3Aw@1.2.3.4:1080"},
    {"leading_zero_port", "1.2.3.4:01080", "socks5h://1.2.3.4:1080"},
    {"port_1", "1.2.3.4:1", "socks5h://1.2.3.4:1"},
    {"port_65535", "1.2.3.4:65535", "socks5h://1.2.3.4:65535"},
    {"port_0", "1.2.3.4:0", format, false},
    {"port_65536", "1.2.3.4:65536", format, false},
    {"no_port", "1.2.3.4", format, false},
    {"empty_password", "1.2.3.4:1080:user:", format, false},
    {"empty_login", "socks5://:pw@1.2.3.4:1080", format, false},
    {"empty_password_at_form", "socks5://user:@1.2.3.4:1080", format, false},
    {"bad_host", "exa_mple.com:1080", format, false},
    {"http", "http://1.2.3.4:1080", scheme, false},
    {"https", "HTTPS://1.2.3.4:1080", scheme, false},
    {"socks4", "socks4://1.2.3.4:1080", scheme, false},
    {"empty", "", std::string(proxy_empty_text), false},
    {"blank", " \t\u00a0\n", std::string(proxy_empty_text), false},
    {"inner_space", "1.2.3.4: 1080", spaces, false},
    {"inner_no_break_space", "1.2.3.4:\u00a01080", spaces, false},
    {"inner_ideographic_space", "1.2.3.4:1080:user:p\u3000w", spaces, false},
    {"no_break_space_around", "\u00a01.2.3.4:1080\u2028", "socks5h://1.2.3.4:1080"},
    {"exactly_300_bytes", four_part_of_length(300),
     "socks5h://" + std::string(284, 'a') + ":pw@1.2.3.4:1080"},
    {"301_bytes", four_part_of_length(301), spaces, false},
    {"301_bytes_before_trimming", "  " + four_part_of_length(299),
     "socks5h://" + std::string(283, 'a') + ":pw@1.2.3.4:1080"},
};

class NormalizeTgProxy : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTgProxy, TurnsThePastedTextIntoARoute) {
    const auto& item = GetParam();
    const auto route = normalize_tg_proxy_url(item.text);
    if (!item.accepted) {
        ASSERT_FALSE(route.ok()) << route->url();
        EXPECT_EQ(route.error(), item.url_or_refusal);
        return;
    }
    ASSERT_TRUE(route.ok()) << route.error();
    EXPECT_EQ(route->scheme, ProxyScheme::Socks5h);
    EXPECT_EQ(route->url(), item.url_or_refusal);
    // The stored record read back at the next start gives the same route, however long.
    EXPECT_EQ(tg_proxy_route_of(write_tg_proxy_text(TgProxy{route->url()})), *route);
}

INSTANTIATE_TEST_SUITE_P(Table, NormalizeTgProxy, ::testing::ValuesIn(normalize_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NormalizeTgProxyRoute, KeepsTheLoginPlainAndTheHostLowerCase) {
    const auto route = normalize_tg_proxy_url("Proxy.Example.com:1080:us@er:p%ss");
    ASSERT_TRUE(route.ok()) << route.error();
    EXPECT_EQ(route->host, "proxy.example.com");
    EXPECT_EQ(route->port, 1080);
    ASSERT_TRUE(route->credentials.has_value());
    EXPECT_EQ(route->credentials->login, "us@er");
    EXPECT_EQ(route->credentials->password, "p%ss") << "a broken escape is taken as written";
    EXPECT_EQ(route->url(), "socks5h://us%40er:p%25ss@proxy.example.com:1080");
    EXPECT_EQ(route->label(), "proxy.example.com:1080");
}

struct ReadCase {
    const char* name;
    std::string text;
    std::optional<TgProxy> record;
};

const std::string full =
    R"({"url":"socks5h://u:p@1.2.3.4:1080","label":"1.2.3.4:1080","ip":"203.0.113.7",)"
    R"("country":"DE","checkedAt":1700000000})";
const TgProxy full_record{"socks5h://u:p@1.2.3.4:1080", "1.2.3.4:1080", "203.0.113.7", "DE",
                          1700000000};

const ReadCase read_cases[] = {
    {"full", full, full_record},
    {"white_space_after", full + " \n", full_record},
    {"keys_in_another_order",
     R"({"checkedAt":1700000000,"country":"DE","ip":"203.0.113.7","label":"1.2.3.4:1080",)"
     R"("url":"socks5h://u:p@1.2.3.4:1080"})",
     full_record},
    {"other_keys_skipped", R"({"url":"socks5h://1.2.3.4:1080","extra":{"a":[1,2]}})",
     TgProxy{"socks5h://1.2.3.4:1080"}},
    {"url_only", R"({"url":"socks5h://1.2.3.4:1080"})", TgProxy{"socks5h://1.2.3.4:1080"}},
    {"nulls",
     R"({"url":"socks5h://1.2.3.4:1080","label":null,"ip":null,"country":null,)"
     R"("checkedAt":null})",
     TgProxy{"socks5h://1.2.3.4:1080"}},
    {"url_of_exactly_the_scheme", R"({"url":"socks5h://"})", TgProxy{"socks5h://"}},
    {"url_one_byte_short", R"({"url":"socks5h:/"})", std::nullopt},
    {"other_scheme", R"({"url":"socks5://1.2.3.4:1080"})", std::nullopt},
    {"capital_scheme", R"({"url":"SOCKS5H://1.2.3.4:1080"})", std::nullopt},
    {"no_url", R"({"label":"1.2.3.4:1080"})", std::nullopt},
    {"null_url", R"({"url":null})", std::nullopt},
    {"repeated_key", R"({"url":"socks5h://1.2.3.4:1080","ip":"1.1.1.1","ip":"2.2.2.2"})",
     std::nullopt},
    {"label_not_text", R"({"url":"socks5h://1.2.3.4:1080","label":5})", std::nullopt},
    {"checked_at_fraction", R"({"url":"socks5h://1.2.3.4:1080","checkedAt":1.5})", std::nullopt},
    {"checked_at_largest", R"({"url":"socks5h://1.2.3.4:1080","checkedAt":9223372036854775807})",
     TgProxy{"socks5h://1.2.3.4:1080", {}, {}, {}, 9223372036854775807}},
    {"checked_at_past_i64", R"({"url":"socks5h://1.2.3.4:1080","checkedAt":9223372036854775808})",
     std::nullopt},
    {"trailing_text", full + "x", std::nullopt},
    {"not_json", "socks5h://1.2.3.4:1080", std::nullopt},
    {"array", R"(["socks5h://1.2.3.4:1080"])", std::nullopt},
    {"empty", "", std::nullopt},
};

class ReadTgProxy : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTgProxy, TakesOnlyTheProgramsOwnRecord) {
    const auto& item = GetParam();
    EXPECT_EQ(read_tg_proxy_text(item.text), item.record);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadTgProxy, ::testing::ValuesIn(read_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TgProxyRecord, WritesAllKeysInOrderAndTheViewWithoutTheUrl) {
    EXPECT_EQ(write_tg_proxy_text(full_record), full);
    EXPECT_EQ(write_tg_proxy_text(TgProxy{"socks5h://1.2.3.4:1080", "1.2.3.4:1080", {}, {}, 5}),
              R"({"url":"socks5h://1.2.3.4:1080","label":"1.2.3.4:1080","ip":null,)"
              R"("country":null,"checkedAt":5})");
    EXPECT_EQ(serialize_tg_proxy_view(make_tg_proxy_view(full_record)),
              R"({"label":"1.2.3.4:1080","ip":"203.0.113.7","country":"DE",)"
              R"("checkedAt":1700000000})");
    const std::string nothing = R"({"label":null,"ip":null,"country":null,"checkedAt":null})";
    EXPECT_EQ(serialize_tg_proxy_view(make_tg_proxy_view(std::nullopt)), nothing);
    EXPECT_EQ(serialize_tg_proxy_view(make_tg_proxy_view(TgProxy{"socks5h://1.2.3.4:1080"})),
              nothing);
}

TEST(TgProxyRecord, RouteOfTheStoredText) {
    EXPECT_EQ(tg_proxy_route_of(std::nullopt), std::nullopt);
    EXPECT_EQ(tg_proxy_route_of(std::string(R"({"url":"socks5://1.2.3.4:1080"})")), std::nullopt);
    EXPECT_EQ(tg_proxy_route_of(std::string(R"({"url":"socks5h://"})")), std::nullopt)
        << "a usable record whose url the normalisation refuses";
    const auto route =
        tg_proxy_route_of(std::string(R"({"url":"socks5h://us%40er:pw@1.2.3.4:1080"})"));
    ASSERT_TRUE(route.has_value());
    EXPECT_EQ(*route,
              (ProxyAddress{ProxyScheme::Socks5h, "1.2.3.4", 1080, Credentials{"us@er", "pw"}}));
}

TEST(TgProxyRecord, RequireUrlNeedsAUsableStoredRecord) {
    core::MemorySecretStore store;
    auto missing = [&] {
        const auto url = require_tg_proxy_url(store);
        ASSERT_FALSE(url.ok()) << *url;
        EXPECT_EQ(url.error().kind, core::ErrorKind::Proxy);
        EXPECT_EQ(url.error().message, tg_proxy_missing_text);
    };
    missing();
    ASSERT_TRUE(store.write(tg_proxy_entry, R"({"url":"SOCKS5H://1.2.3.4:1080"})").ok());
    missing();
    ASSERT_TRUE(store.write(tg_proxy_entry, full).ok());
    EXPECT_EQ(require_tg_proxy_url(store).value(), "socks5h://u:p@1.2.3.4:1080");
    store.fail(core::MemorySecretStore::Operation::Read, "locked");
    missing();
}

}  // namespace
}  // namespace zl::egress
