/*
 * Checks, without any network, how a finished HTTP answer or a transport failure becomes a
 * MarketError, a short label for counting and a message for the user. Most tests are tables: each
 * row builds its input by hand and the loop below compares the result with the expected value. The
 * same error values run through the whole chain, from the classifier to the formatter and the two
 * converters. The last tests cover reading the balance from a page header and the random tag.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "zuvelo/classify.hpp"
#include "zuvelo/market_error.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::market {
namespace {

using core::HttpHeaders;
using core::HttpResponse;
using Kind = MarketError::Kind;

// Stands for the address an answer finally came from. Relative Location values are resolved
// against it, so offer?id=7 becomes /lots/5/offer?id=7.
constexpr const char* page = "https://zuvelo.com/lots/5/";

HttpResponse answer(std::uint16_t status, HttpHeaders headers = {}, std::string url = page) {
    HttpResponse response;
    response.status = status;
    response.headers = std::move(headers);
    response.url = std::move(url);
    return response;
}

struct ClassifyCase {
    const char* name;
    HttpResponse answer;
    std::optional<MarketError> expected;  // nothing: success
};

TEST(ClassifyResponseTest, Table) {
    const HttpHeaders relay = {{"X-Relay-Error", "1", false}};
    // Puts the relay header in front of the row's own headers, to show which of the two decides.
    const auto with_relay = [&](HttpHeaders more) {
        HttpHeaders all = relay;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // With the relay header the status alone decides: 200 is an error, and a 302 to the login page
    // stays a bare status 302. Without it, a blocked or login address is matched on the path, so
    // the same words in a query make a plain redirect. From /lots/5/, the value
    // ../../account/login/ climbs two levels and lands on /account/login/. A redirect whose
    // Location is absent, holds a control character or is not ASCII falls back to its status. A
    // 403 means a lost session unless the challenge header is present.
    const std::vector<ClassifyCase> cases = {
        {"relay 401", answer(401, relay), MarketError::revoked()},
        {"relay 403", answer(403, relay),
         MarketError::other("Это действие доступно только владельцу аккаунта")},
        {"relay 409", answer(409, relay),
         MarketError::other("Владелец ещё не подключил аккаунт к серверу")},
        {"relay 423", answer(423, relay), MarketError::banned()},
        {"relay 429", answer(429, relay), MarketError::rate_limited()},
        {"relay 200 is no success", answer(200, relay), MarketError::http_status(200)},
        {"relay header wins over a login redirect",
         answer(302, with_relay({{"Location", "/account/login", false}})),
         MarketError::http_status(302)},
        {"final address on account/blocked", answer(200, {}, "https://zuvelo.com/account/blocked"),
         MarketError::banned()},
        {"blocked with further segments", answer(200, {}, "https://zuvelo.com/account/blocked/x"),
         MarketError::banned()},
        {"redirect to blocked", answer(302, {{"Location", "/account/blocked", false}}),
         MarketError::banned()},
        {"redirect to login",
         answer(302, {{"location", "https://zuvelo.com/account/login", false}}),
         MarketError::unauthorized()},
        {"redirect to login with a slash",
         answer(301, {{"Location", "../../account/login/", false}}), MarketError::unauthorized()},
        {"blocked only in the query is a plain redirect",
         answer(302, {{"Location", "/lots/?next=account/blocked", false}}),
         MarketError::redirect("https://zuvelo.com/lots/?next=account/blocked")},
        {"other redirect resolved against the final address",
         answer(303, {{"Location", "offer?id=7", false}}),
         MarketError::redirect("https://zuvelo.com/lots/5/offer?id=7")},
        {"redirect without Location", answer(302), MarketError::http_status(302)},
        {"redirect with a control character", answer(302, {{"Location", "/a\x01", false}}),
         MarketError::http_status(302)},
        {"redirect with non-ASCII Location", answer(307, {{"Location", "/лоты", false}}),
         MarketError::http_status(307)},
        {"401", answer(401), MarketError::unauthorized()},
        {"429", answer(429), MarketError::rate_limited()},
        {"403 behind the challenge", answer(403, {{"CF-Mitigated", "challenge", false}}),
         MarketError::http_status(403)},
        {"403", answer(403), MarketError::unauthorized()},
        {"200", answer(200), std::nullopt},
        {"204", answer(204), std::nullopt},
        {"404", answer(404), MarketError::http_status(404)},
        {"503", answer(503), MarketError::http_status(503)},
        {"101", answer(101), MarketError::http_status(101)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = classify_response(c.answer);
        if (!c.expected) {
            // The streamed text is evaluated on failure only, so error() is not asked of a
            // successful result.
            EXPECT_TRUE(result.ok()) << format_market_error(result.error());
            continue;
        }
        // Must stop here when the result is a success, since the next line reads its error.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), *c.expected) << format_market_error(result.error());
    }
}

TEST(ClassifyResponseTest, LabelsNameTheStatusAndTheServer) {
    // Of these statuses, 429 and the 5xx ones get a label with the server's name; 200, 403 and 404
    // count as ok. A CF-RAY header outweighs Server, so nginx behind it is labelled cloudflare.
    // The Server value is trimmed and lowercased, and a blank or non-ASCII one becomes no-server.
    // A long value is cut to 24 characters, which is why the Apache row ends in a lone "o". A tab
    // inside the value stays.
    const struct {
        HttpResponse answer;
        const char* label;
    } cases[] = {
        {answer(200), "ok"},
        {answer(403, {{"cf-mitigated", "challenge", false}}), "ok"},
        {answer(404), "ok"},
        {answer(503, {{"CF-RAY", "x", false}, {"Server", "nginx", false}}), "http503/cloudflare"},
        {answer(503, {{"Server", "NGINX ", false}}), "http503/nginx"},
        {answer(503), "http503/no-server"},
        {answer(429, {{"Server", " \t ", false}}), "http429/no-server"},
        {answer(502, {{"Server", "nginx\xC2\xA0", false}}), "http502/no-server"},
        {answer(500, {{"Server", "Apache/2.4.57 (Debian) OpenSSL/3.0", false}}),
         "http500/apache/2.4.57 (debian) o"},
        {answer(599, {{"Server", "a\tb", false}}), "http599/a\tb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(response_label(c.answer), c.label);
    }
}

TEST(ClassifyResponseTest, TransportLabels) {
    using core::HttpErrorKind;
    // The words of the error count for more than its kind: a Timeout whose message mentions a
    // tunnel is labelled tunnel. Case is ignored, and the list of causes is searched along with
    // the message, so an Other error caused by "Operation Timed Out" is a timeout. Connect and Tls
    // failures share one label.
    const struct {
        core::HttpError error;
        const char* label;
    } cases[] = {
        {{HttpErrorKind::Timeout, "proxy Tunnel failed", {}, true}, "tunnel"},
        {{HttpErrorKind::Other, "error", {"CONNECT tunnel closed"}, false}, "tunnel"},
        {{HttpErrorKind::Timeout, "connection timed out", {}, true}, "timeout"},
        {{HttpErrorKind::Other, "error reading answer", {"Operation Timed Out"}, false}, "timeout"},
        {{HttpErrorKind::Connect, "error trying to connect", {}, true}, "connect"},
        {{HttpErrorKind::Tls, "TLS handshake failed", {}, true}, "connect"},
        {{HttpErrorKind::Other, "error reading answer", {}, false}, "other"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transport_label(c.error), c.label) << c.error.describe();
    }
    // The seller reads the failure in Russian; libcurl's English stays in the logs.
    const core::HttpError chained{HttpErrorKind::Other, "outer", {"middle", "inner"}, false};
    // None of the three texts in the chain may show up in the message.
    EXPECT_EQ(network_error(chained),
              MarketError::network("соединение оборвалось при чтении ответа"));
}

TEST(MarketErrorTest, MessagesAndKinds) {
    using core::ErrorKind;
    // The kind is what the rest of the program sees. A status of 500 counts as Network trouble
    // while 499 is Internal, so the boundary lies between them. Rate limiting also maps to
    // Network.
    const struct {
        MarketError error;
        const char* text;
        ErrorKind kind;
    } cases[] = {
        {MarketError::invalid_key(), "ключ должен состоять из 32 строчных латинских букв и цифр",
         ErrorKind::InvalidKey},
        {MarketError::unauthorized(), "Zuvelo не принял ключ: сессия не найдена или истекла",
         ErrorKind::Unauthorized},
        {MarketError::banned(), "аккаунт Zuvelo заблокирован", ErrorKind::Banned},
        {MarketError::revoked(), "владелец закрыл вам доступ к аккаунту", ErrorKind::Revoked},
        {MarketError::rate_limited(), "Zuvelo просит подождать: слишком много запросов",
         ErrorKind::Network},
        {MarketError::network("timeout"), "нет связи с Zuvelo: timeout", ErrorKind::Network},
        {MarketError::http_status(500), "Zuvelo ответил кодом 500", ErrorKind::Network},
        {MarketError::http_status(499), "Zuvelo ответил кодом 499", ErrorKind::Internal},
        {MarketError::redirect("https://x/"), "неожиданный переход на https://x/",
         ErrorKind::Internal},
        {MarketError::parse("нет <body>"), "не удалось разобрать страницу Zuvelo: нет <body>",
         ErrorKind::Parse},
        {MarketError::other("отказ"), "отказ", ErrorKind::Rejected},
        {MarketError::other(""), "", ErrorKind::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_market_error(c.error), c.text);
        // Both conversions must agree on the kind. This one keeps the text as formatted, the other
        // raises its first letter.
        const auto kept = classify_client_error(c.error);
        EXPECT_EQ(kept.kind, c.kind);
        EXPECT_EQ(kept.message, c.text);
        const auto converted = convert_client_error(c.error);
        EXPECT_EQ(converted.kind, c.kind);
        EXPECT_EQ(converted.message, core::upper_first(c.text));
    }
    // Spelled out in full so that the check does not lean on upper_first, which the loop uses for
    // its expected value. The letter takes two bytes in UTF-8, so raising a single byte would not
    // do.
    EXPECT_EQ(convert_client_error(MarketError::banned()).message, "Аккаунт Zuvelo заблокирован");
    // The text opens with a quotation mark, which has no upper case, and so stays as it is.
    EXPECT_EQ(convert_client_error(MarketError::other("«x»")).message, "«x»");
}

TEST(HeaderBalanceTest, ScansTheRawBadge) {
    // Blanks are trimmed at both ends, and a run of them, no-break spaces included, comes out as
    // one space; an HTML entity is left as written. A closed menu item with no badge inside it, or
    // with a blank one, reads as "0", and a badge after the item's end does not count. A missing
    // item, or one whose link, badge tag or span is never closed, gives nothing.
    const struct {
        const char* page;
        std::optional<std::string> expected;  // nothing: the cell is left alone
    } cases[] = {
        {R"(<a class="menu-item-balance" href="/b">Б <span class="badge">1 234,56 ₽</span></a>)",
         "1 234,56 ₽"},
        {"<a class=\"menu-item-balance\"><span class=\"badge\">\n 1\u00A0234,56\u00A0 ₽ "
         "</span></a>",
         "1 234,56 ₽"},
        {R"(<a class="menu-item-balance"><span class="badge">&nbsp;5 $</span></a>)", "&nbsp;5 $"},
        {R"(<a class="menu-item-balance">Баланс</a><span class="badge">9</span>)", "0"},
        {R"(<a class="menu-item-balance"><span class="badge">  </span></a>)", "0"},
        {R"(<a class="menu-item-balance"><span class="badge"></span></a>)", "0"},
        {R"(<a class="menu-item-other"><span class="badge">5</span></a>)", std::nullopt},
        {R"(<a class="menu-item-balance"><span class="badge">5</span>)", std::nullopt},
        {R"(<a class="menu-item-balance"><span class="badge"</a>)", std::nullopt},
        {R"(<a class="menu-item-balance"><span class="badge">5</a>)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(scan_header_balance(c.page), c.expected);
        SharedText cell;
        // A known earlier value tells a cell that was left alone from one that was overwritten
        // with "0".
        cell.set("before");
        update_header_balance(cell, c.page);
        EXPECT_EQ(cell.get(), c.expected.value_or("before"));
    }
}

TEST(RandomTagTest, TenCharactersOfTheAlphabetThatDiffer) {
    const auto first = random_tag();
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(first.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
    // Ten characters out of 36 make about 3.7 quadrillion tags, so evenly drawn ones practically
    // never coincide.
    EXPECT_NE(random_tag(), first);
}

}  // namespace
}  // namespace zl::market
