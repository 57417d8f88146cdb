/*
 * Checks how offer links, order numbers, the resale marks file, seller prices and image types are
 * read, and which pictures fetch_offer_image accepts. The reading tests are tables of input and
 * expected result, and the failing input is printed in most of them. The image tests run against a
 * fake image host that stands beside the fixture's fake marketplace, so they can tell which server
 * was asked. Their routes set status, type, size and pace of each answer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/fakes/market/pages_resale.hpp"
#include "zuvelo/borrow.hpp"
#include "zuvelo/resale.hpp"
#include "zuvelo/tests/market_fixture.hpp"

namespace zl::market {
namespace {

// The rows fix the finer rules: a no-break space is trimmed, one leading plus is allowed but not
// two, and the id ends at the first non-digit. The "chips" path is matched by case, and without a
// number such a link is a Link fault, not a Currency one. 18446744073709551616 is 2 to the 64th,
// one more than the type holds.
TEST(OfferLink, ReadsNumbersAndLinks) {
    struct Case {
        const char* text;
        std::variant<std::uint64_t, OfferLinkFault> want;
    };
    const Case cases[] = {
        {"123", 123u},
        {" \u00a0123\t", 123u},
        {"+123", 123u},
        {"https://zuvelo.com/lots/offer?id=45678", 45678u},
        {"https://zuvelo.com/lots/offer?x=1&id=7#top", 7u},
        {"https://zuvelo.com/lots/offer?id=12abc", 12u},
        {"https://zuvelo.com/lots/offer?id=", OfferLinkFault::Link},
        {"https://zuvelo.com/lots/offer", OfferLinkFault::Link},
        {"https://zuvelo.com/chips/offer?id=5", OfferLinkFault::Currency},
        {"https://zuvelo.com/chips/offer?id=", OfferLinkFault::Link},
        {"https://zuvelo.com/CHIPS/offer?id=5", 5u},
        // The first "id=" decides, even when a later one is valid.
        {"https://zuvelo.com/lots/offer?id=x&id=9", OfferLinkFault::Link},
        {"https://zuvelo.com/lots/offer?id=3&id=9", 3u},
        // Beyond 64 bits and negative numbers fall through to the link search.
        {"18446744073709551616", OfferLinkFault::Link},
        {"-5", OfferLinkFault::Link},
        {"++5", OfferLinkFault::Link},
    };
    for (const auto& c : cases) {
        const auto got = parse_offer_link(c.text);
        if (const auto* id = std::get_if<std::uint64_t>(&c.want)) {
            // ASSERT ends the test here, so value() is not called on a failed result.
            ASSERT_TRUE(got.ok()) << c.text;
            EXPECT_EQ(got.value(), *id) << c.text;
        } else {
            ASSERT_FALSE(got.ok()) << c.text;
            EXPECT_EQ(got.error(), std::get<OfferLinkFault>(c.want)) << c.text;
        }
    }
}

// Letters come back in upper case. Three characters give none and four are enough, so "AB-1234"
// fails because only two stand before the hyphen. Reading stops at the first other character:
// "abcdЖ12" gives "ABCD". Leading "#" signs are skipped, but a space after them is not, and
// "orders/" without the site's address is no link.
TEST(OrderId, ReadsNumbersAndLinks) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://zuvelo.com/orders/abcd1234/", "ABCD1234"},
        {"https://zuvelo.com/orders/ABCD1234?x=1", "ABCD1234"},
        {"#ab12", "AB12"},
        {"##Zx9q ", "ZX9Q"},
        {"abc", std::nullopt},
        {"orders/ABCD1234", std::nullopt},
        {"ab:cd1234", std::nullopt},
        {"https://zuvelo.com/orders/", std::nullopt},
        {"https://zuvelo.com/orders/AB-1234", std::nullopt},
        {"# ABCD", std::nullopt},
        {"abcdЖ12", "ABCD"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_order_id(text), want) << text;
}

// A mark may be an object with its keys in any order or a list in the order lotId, title, at.
// Unknown keys are ignored and the last of two equal order numbers wins. Anything else wrong, be
// it one incomplete mark, a number given as a string or text after the closing brace, empties the
// whole result and not just that entry.
TEST(ResaleFile, ReadsMarksOrNothing) {
    const ResaleMark mark{5, "Лот", 100};
    const std::pair<const char*, ResaleMarks> cases[] = {
        {R"({"AB12":{"lotId":5,"title":"Лот","at":100}})", {{"AB12", mark}}},
        {R"( {"AB12":{"title":"Лот","lotId":5,"at":100,"x":[1]}} )", {{"AB12", mark}}},
        {R"({"AB12":[5,"Лот",100]})", {{"AB12", mark}}},
        {R"({"AB12":{"lotId":1,"title":"a","at":1},"AB12":[5,"Лот",100]})", {{"AB12", mark}}},
        {R"({"AB12":[5,"Лот",100],"CD34":{"lotId":5,"title":"Лот"}})", {}},
        {R"({"AB12":{"lotId":"5","title":"Лот","at":100}})", {}},
        {R"({"AB12":{"lotId":5,"title":"Лот","at":100}} x)", {}},
        {R"([])", {}},
        {"", {}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(read_resale_marks(text), want) << text;

    // Fixes the written form to the byte, with no spaces and the fields in this order, and then
    // checks that reading it back gives the same marks.
    const ResaleMarks marks{{"AB12", mark}, {"CD34", {6, "Б", 7}}};
    const auto written = write_resale_marks(marks);
    EXPECT_EQ(
        written,
        R"({"AB12":{"lotId":5,"title":"Лот","at":100},"CD34":{"lotId":6,"title":"Б","at":7}})");
    EXPECT_EQ(read_resale_marks(written), marks);
}

TEST(SellerPrice, RoundsToCentsAndDropsZeros) {
    struct Case {
        double amount;
        double lowest;
        const char* want;
    };
    // The rows fit amount * 1000 / lowest, rounded to cents: 13.5 * 1000 / 1050 is 12.857 and
    // gives "12.86", and 1 * 1000 / 3000 gives "0.33". Trailing zeros and a bare point are
    // dropped, so 100 stays "100".
    const Case cases[] = {
        {12.5, 1000, "12.5"},   {100, 1000, "100"},    {1, 3000, "0.33"}, {0.125, 100, "1.25"},
        {0.0125, 1000, "0.01"}, {0.005, 1000, "0.01"},  // half a cent goes up
        {13.5, 1050, "12.86"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(seller_price_text(c.amount, c.lowest), c.want) << c.amount << " " << c.lowest;
    }
}

TEST(ImageType, TakesTheMediaTypeOnly) {
    // The type is cut at ";", trimmed and put in lower case. A control character or a non-ASCII
    // letter voids it, and a missing header gives the same empty text.
    const std::pair<std::optional<std::string_view>, std::string> cases[] = {
        {"image/png", "image/png"}, {" IMAGE/PNG ; charset=binary", "image/png"},
        {"image/jpeg\x01", ""},     {"image/jp\xc3\xa9g", ""},
        {std::nullopt, ""},
    };
    for (const auto& [header, want] : cases) EXPECT_EQ(image_type_of(header), want);
}

// GoogleTest builds a new fixture object for each test, so routes added to the host in one test
// are gone in the next.
class OfferImages : public testing::MarketFixture {
  protected:
    fakes::FakeImageHost host;

    // Runs one fetch to its end with a client of its own, so no open connection carries over
    // between cases. The host's base address is passed as the permitted image host, and the link
    // under test is separate from it.
    std::optional<FetchedImage> fetch(const std::string& link) {
        auto options = plain_client_options(site, ProxySetting::direct());
        auto http = core::HttpClient::build(std::move(*options));
        return run(
            fetch_offer_image(runtime, std::move(http).value(), *parse_url(host.base_url()), link));
    }
};

TEST_F(OfferImages, TakesOnlyImagesFromTheImageHost) {
    const auto jpeg = fetch(host.url("img/a.jpg"));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->type, "image/jpeg");
    EXPECT_EQ(jpeg->bytes, std::string(64, 'J'));
    const auto png = fetch(host.url("img/b.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->type, "image/png");

    const std::string port = std::to_string(host.server().port());
    for (const std::string& link : std::vector<std::string>{
             host.url("img/text.txt"), host.url("img/broken.jpg"),
             "http://localhost:" + port + "/img/a.jpg",   // not https
             market.base_url() + "img/a.jpg",             // the main host
             "https://127.0.0.1:" + port + "/img/a.jpg",  // another host name
             "https://localhost:" + std::to_string(market.port()) + "/img/a.jpg",  // port
         }) {
        EXPECT_FALSE(fetch(link)) << link;
    }
    // Only links on the image host reach it; nothing was asked of the marketplace.
    EXPECT_EQ(market.count("/img/a.jpg"), 0u);
}

// The limit is inclusive: exactly max_offer_image_bytes passes and one byte more fails. A chunked
// answer carries no Content-Length, so there the size shows only while the body arrives; the
// chunked pair covers that path in pieces of 1 MiB.
TEST_F(OfferImages, SizeLimitHoldsForAnnouncedAndSentBodies) {
    const std::size_t limit = max_offer_image_bytes;
    const std::string fits(limit, 'x');
    const std::string over(limit + 1, 'x');
    host.server().route("GET", "/img/fits.jpg", fakes::Response::text(200, fits, "image/jpeg"));
    host.server().route("GET", "/img/over.jpg", fakes::Response::text(200, over, "image/jpeg"));
    fakes::Response chunked_over = fakes::Response::text(200, over, "image/jpeg");
    chunked_over.chunked = true;
    chunked_over.chunk_size = 1 << 20;
    host.server().route("GET", "/img/chunked.jpg", chunked_over);
    fakes::Response chunked_fits = fakes::Response::text(200, fits, "image/jpeg");
    chunked_fits.chunked = true;
    chunked_fits.chunk_size = 1 << 20;
    host.server().route("GET", "/img/chunked-fits.jpg", chunked_fits);

    const auto got = fetch(host.url("img/fits.jpg"));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes.size(), limit);
    EXPECT_FALSE(fetch(host.url("img/over.jpg")));
    EXPECT_FALSE(fetch(host.url("img/chunked.jpg")));
    const auto chunked = fetch(host.url("img/chunked-fits.jpg"));
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->bytes.size(), limit);
}

// An error page or a non-image is judged by the answer's head: its body, here dripping for
// half a minute, is not waited for past its first piece (the client's own limit is 15 s).
TEST_F(OfferImages, AnswersThatAreNoImageAreNotRead) {
    const struct {
        const char* path;
        int status;
        const char* type;
    } cases[] = {
        {"/img/gone.jpg", 404, "image/jpeg"},
        {"/img/page.jpg", 200, "text/html"},
        {"/img/moved.jpg", 500, "text/html"},
    };
    for (const auto& c : cases) {
        fakes::Response slow = fakes::Response::text(c.status, std::string(4096, 'x'), c.type);
        // 4096 bytes at 64 per half second make 64 pieces, about 32 seconds in all.
        slow.drip_interval = std::chrono::milliseconds(500);
        slow.drip_bytes = 64;
        host.server().route("GET", c.path, slow);
        // The fetch runs on another thread so that the wait can be timed. host.url takes the path
        // without its leading slash, hence the + 1.
        auto fetched = std::async(std::launch::async, [&] { return fetch(host.url(c.path + 1)); });
        // Ten seconds is less than the client's limit, so a fetch that merely ran into its own
        // time-out cannot pass as an early refusal.
        ASSERT_EQ(fetched.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.path;
        EXPECT_FALSE(fetched.get()) << c.path;
    }
}

}  // namespace
}  // namespace zl::market
