// Every field of a listing row comes from the first matching element in document order,
// whatever order the fields are read in and whatever else the row holds.
#include <gtest/gtest.h>

#include "html/selector.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/showcase.hpp"

namespace zl::market {
namespace {

TEST(ShowcaseRows, FirstMatchesInDocumentOrder) {
    // The amount comes before the price; a second price, server and seller block follow the
    // first; the stars' icons and the reviews sit in the second user block; the row's seller
    // link is only a seller link because a div.tc-user outside the row holds it.
    const auto page = std::string(R"(<div class="tc-user"><div class="showcase" data-game="+9">
      <a class="tc-item" data-offer="11" data-z=" z " data-a="a">
        <div class="tc-amount">7 шт.</div>
        <div class="tc-server">  </div>
        <div class="tc-price" data-s="0"> 1 234,5 <span class="unit">$</span><span class="unit">€</span></div>
        <span data-href="/users/41/">first</span>
        <div class="tc-price" data-s="99"><span class="unit">₽</span></div>
        <div class="tc-server">EU</div>
        <div class="tc-user"><div class="media-user-name">Bob</div></div>
        <div class="tc-user"><div class="media-user-name">Eve</div>
          <div class="rating-stars"><i class="fas"></i><i class="fas"></i></div>
          <div class="media-user-reviews">12 отзывов<span class="rating-mini-count">3</span></div>
          <div class="media-user-info">На сайте 2 недели</div></div>
        <div class="tc-desc-text"> Аккаунт <b>EU</b>&nbsp;</div>
      </a></div></div>)");
    const auto section = parse_section_page(page);
    ASSERT_TRUE(section);
    EXPECT_EQ(section.value().gameId, 9u);
    ASSERT_EQ(section.value().offers.size(), 1u);
    const ShowcaseOffer& o = section.value().offers.front();
    EXPECT_EQ(o.id, 11u);
    EXPECT_DOUBLE_EQ(o.price, 1234.5);
    EXPECT_EQ(o.currency, "$");
    EXPECT_EQ(o.sellerId, 41u);
    EXPECT_EQ(o.sellerName, "Bob");
    EXPECT_EQ(o.description, "Аккаунт EU");
    EXPECT_EQ(o.server, std::nullopt);
    EXPECT_EQ(o.amount, 7u);
    EXPECT_TRUE(o.rated);
    EXPECT_EQ(o.stars, 2);
    EXPECT_EQ(o.reviews, 3u);
    EXPECT_EQ(o.sellerDays, 14u);
    EXPECT_EQ(o.attributes,
              (std::map<std::string, std::string>{{"a", "a"}, {"offer", "11"}, {"z", "z"}}));
}

TEST(ShowcaseRows, SellerDaysInAnyLetterCase) {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"НА САЙТЕ 3 ГОДА", 1095},
        {"2 Years", 730},
        {"5 ДНЕЙ", 5},
        {"1 Неделя", 7},
        {"1 WEE\u212A", 7},  // the Kelvin sign lower-cases to k
        {"3 Мес.", 0},
        {"НЕДАВНО НА САЙТЕ", 0},
        {"On the SITE", 0},
        {"ЗАРЕГИСТРИРОВАН", std::nullopt},
    };
    for (const auto& [text, days] : cases) EXPECT_EQ(seller_days(text), days) << text;
}

TEST(OwnOfferRows, FirstMatchesInDocumentOrder) {
    const auto page = std::string(R"(<div class="content-lots"><div class="showcase-table">
      <a class="tc-item" data-offer="5">
        <i class="auto-dlv-icon"></i>
        <div class="tc-amount">2</div><div class="tc-amount" data-s="9">1</div>
        <div class="tc-side">A</div><div class="tc-side">B</div>
        <div class="tc-price">10 <span class="unit">₽</span><i class="auto-dlv-icon"></i></div>
        <div class="tc-desc-text"></div><div class="tc-desc-text">later</div>
      </a>
      <a class="tc-item" data-offer="6"><div class="tc-price">1<span class="unit">€</span></div>
        <div><i class="auto-dlv-icon"></i></div></a>
    </div></div>)");
    const auto offers = parse_section_offers(page, 3);
    ASSERT_EQ(offers.lots.size(), 2u);
    EXPECT_EQ(offers.lots[0], (LotItem{5, 3, "", std::nullopt, "A", 10, "₽", 2, true, true}));
    EXPECT_EQ(offers.lots[1],
              (LotItem{6, 3, "", std::nullopt, std::nullopt, 1, "€", std::nullopt, false, true}));
}

}  // namespace
}  // namespace zl::market
