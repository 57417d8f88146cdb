/*
 * Feeds small HTML fragments and pages of the fake market to the profile, order, review and
 * currency window readers and compares the results field by field. The plain tests hand markup
 * straight to one reader and need no client. The ProfileLoad tests go through a session client to
 * the fake, so reuse of a loaded page and the path of an error are covered too. Order and review
 * dates are read against one fixed time, which keeps the expected timestamps constant.
 */
#include <gtest/gtest.h>

#include "html/selector.hpp"
#include "market_fixture.hpp"
#include "tools/fakes/market/pages_catalog.hpp"
#include "zuvelo/profile.hpp"
#include "zuvelo/reviews.hpp"

namespace zl::market {
namespace {

// In UTC this is 22:13:20 on 14 November 2023, but at UTC+3 it is already 01:13:20 on the 15th.
// «Сегодня» below means the UTC+3 day, so another value here needs new expected timestamps.
constexpr std::int64_t profile_now = 1700000000;

TEST(ProfileLots, BlocksAndRows) {
    // Two of the six rows survive. Offer 1 takes its price from data-s; offer 2 takes its id from
    // the link and 3.5 from the text "3,5". The rest lack an id, a readable price or a /lots/ link
    // in the block title. The query and fragment after /lots/12/ do not disturb the section
    // number.
    const auto lots = parse_profile_lots(R"(<div class="offer">
        <div class="offer-list-title"><a href="/lots/12/?tab=2#x">Аккаунты</a></div>
        <a class="tc-item" data-offer="1"><div class="tc-desc-text"> Лот </div><div class="tc-price" data-s="10"><span class="unit">₽</span></div></a>
        <a class="tc-item" href="/lots/offer?id=2"><div class="tc-price">3,5 <span class="unit">$</span></div></a>
        <a class="tc-item" href="/lots/offer"><div class="tc-price">3 <span class="unit">$</span></div></a>
        <a class="tc-item" data-offer="4"><div class="tc-price">дёшево</div></a></div>
      <div class="offer"><div class="offer-list-title"><a href="/chips/13/">Золото</a></div>
        <a class="tc-item" data-offer="5"><div class="tc-price">3 <span class="unit">₽</span></div></a></div>
      <div class="offer"><a class="tc-item" data-offer="6"><div class="tc-price">3 <span class="unit">₽</span></div></a></div>)");
    EXPECT_EQ(lots, (std::vector<ProfileLot>{{1, 12, "Аккаунты", "Лот", 10, "₽"},
                                             {2, 12, "Аккаунты", "", 3.5, "$"}}));
    EXPECT_TRUE(parse_profile_lots("<p>Пусто</p>").empty());
}

TEST(OrdersList, RowsStatusesAndToken) {
    // Four of the seven rows are kept: "/orders/" and "/chat/" give no id, and a dash is no price.
    // The link of CD34 has no id either, so it comes from the order text without its # signs.
    const auto page = parse_orders_page(R"(
      <a class="tc-item info" href="/orders/AB12/"><div class="tc-date-time">сегодня, 01:05</div>
        <div class="order-desc"><div>Лот</div><div class="text-muted">Игра, Раздел</div></div>
        <div class="media-user online"><div class="media-user-name"><span data-href="/users/55/">Bob</span></div></div>
        <div class="tc-price">250 ₽</div></a>
      <a class="tc-item warning" href="https://z/x/orders/?y"><div class="tc-order">##CD34</div>
        <div class="tc-status text-success">Закрыт</div><div class="tc-price">1,5 $</div></a>
      <a class="tc-item" href="/orders/"><div class="tc-price">1 ₽</div></a>
      <a class="tc-item" href="/orders/NOPRICE/"><div class="tc-price">—</div></a>
      <a class="tc-item warning" href="/orders/EF/"><div class="media-user"><div class="media-user-name">Ann</div></div><div class="tc-price">1 €</div></a>
      <a class="tc-item" href="/orders/GH/"><div class="tc-status text-warning"></div><div class="tc-price">2 ₽</div></a>
      <a class="tc-item" href="/chat/"><div class="tc-price">2 ₽</div></a>
      <input type="hidden" name="continue" value=" tok  ">)",
                                        profile_now);
    ASSERT_EQ(page.rows.size(), 4u);
    const auto& first = page.rows[0];
    EXPECT_EQ(first.id, "AB12");
    // 01:05 at UTC+3 is 22:05 UTC, 500 seconds before profile_now.
    EXPECT_EQ(first.date, 1699999500);
    EXPECT_EQ(first.title, "Лот");
    EXPECT_EQ(first.category, "Игра, Раздел");
    EXPECT_DOUBLE_EQ(first.amount, 250);
    EXPECT_EQ(first.currency, "₽");
    EXPECT_EQ(first.party, "Bob");
    EXPECT_EQ(first.party_id, 55u);
    EXPECT_TRUE(first.party_online);
    EXPECT_EQ(first.status, OrderStatus::Paid);
    EXPECT_EQ(page.rows[1].id, "CD34");
    // The status element outranks the row class: the row is marked warning, yet text-success makes
    // it Closed.
    EXPECT_EQ(page.rows[1].status, OrderStatus::Closed);
    EXPECT_EQ(page.rows[1].party, "");
    EXPECT_FALSE(page.rows[1].party_id);
    EXPECT_FALSE(page.rows[1].date);
    EXPECT_EQ(page.rows[2].party, "Ann");
    // With no status element, the warning class of the row decides.
    EXPECT_EQ(page.rows[2].status, OrderStatus::Refunded);
    // The class of the status element is enough; its text is empty here.
    EXPECT_EQ(page.rows[3].status, OrderStatus::Refunded);
    EXPECT_EQ(page.continue_token, "tok");
    // A token of blanks counts as no token, not as an empty one.
    EXPECT_EQ(parse_orders_page(R"(<input type="hidden" name="continue" value="   ">)", profile_now)
                  .continue_token,
              std::nullopt);
}

using ProfileLoad = testing::MarketFixture;

TEST_F(ProfileLoad, ProfileOrdersAndReviewsFromTheFake) {
    const auto client = session_client();
    const auto user = market.account().user_id;
    const auto lots = run(load_profile_lots(client, user));
    // The message is built only when the assertion fails, so error() is not called on a successful
    // result.
    ASSERT_TRUE(lots) << format_market_error(lots.error());
    EXPECT_EQ(lots.value(),
              (std::vector<ProfileLot>{{9001, 12, "Аккаунты", "Мой аккаунт", 250, "₽"},
                                       {9005, 12, "Аккаунты", "", 7, "€"}}));
    ASSERT_TRUE(run(load_profile_lots(client, user)));
    // Two loads, one request: the second is answered from the kept result. The count is taken
    // before get_page asks for the same path below.
    EXPECT_EQ(market.count("/users/" + std::to_string(user) + "/"), 1u);

    const auto sales = run(get_page(client, "orders/trade"));
    ASSERT_TRUE(sales);
    const auto orders = parse_orders_page(sales.value(), profile_now);
    ASSERT_EQ(orders.rows.size(), 4u);
    EXPECT_EQ(orders.rows[0].party, "Покупатель");
    // Midnight at UTC+3 of the day that holds profile_now, 4400 seconds earlier.
    EXPECT_EQ(orders.rows[1].date, 1699995600);
    EXPECT_EQ(orders.rows[2].status, OrderStatus::Refunded);
    EXPECT_EQ(orders.rows[3].status, OrderStatus::Paid);
    EXPECT_EQ(orders.continue_token, "next-page-7");

    const auto profile = run(get_page(client, "users/" + std::to_string(user) + "/"));
    ASSERT_TRUE(profile);
    const auto doc = html::Document::parse(profile.value());
    const auto item = html::select_first(doc, html::compile_selector("div.review-item"));
    ASSERT_TRUE(item);
    const auto review = parse_reviews(item, profile_now);
    EXPECT_EQ(review.order_id, "ABCD1234");
    EXPECT_EQ(review.stars, 4);
    EXPECT_EQ(review.author_id, 555u);
    // 3 January 2023, 12:00 at UTC+3, which is 09:00 UTC.
    EXPECT_EQ(review.date, 1672736400);
    const auto block =
        html::select_first(doc, html::compile_selector("div.profile-header-col-rating"));
    EXPECT_DOUBLE_EQ(read_style_width(block, 5), 85.5);
}

TEST_F(ProfileLoad, ErrorsPassThrough) {
    const auto client = session_client();
    // The fault has to be set before the load, since it applies to a coming request under /users/.
    market.fail_next(fakes::MarketFault::RateLimit, 1, "/users/");
    const auto lots = run(load_profile_lots(client, market.account().user_id));
    ASSERT_FALSE(lots);
    EXPECT_EQ(lots.error(), MarketError::rate_limited());
}

}  // namespace
}  // namespace zl::market

namespace zl::market {
namespace {

TEST(CurrencySwitchWindow, TitleAndBodyWithFallbacks) {
    struct Row {
        const char* fragment;
        const char* title;
        const char* body;
    };
    // An empty heading and a missing one both give the default title. Without a modal body, the
    // text of the whole fragment becomes the body.
    const Row rows[] = {
        {R"(<div class="modal"><h4 class="modal-title"> Смена валюты </h4>
            <div class="modal-body"><p>Цены лотов будут пересчитаны.</p></div></div>)",
         "Смена валюты", "Цены лотов будут пересчитаны."},
        {R"(<div class="modal"><h4 class="modal-title"></h4><div class="modal-body">Точно?</div></div>)",
         "Zuvelo просит подтвердить смену валюты", "Точно?"},
        {R"(<p>Только текст</p>)", "Zuvelo просит подтвердить смену валюты", "Только текст"},
    };
    for (const auto& row : rows) {
        const auto window = read_currency_switch_window(row.fragment);
        EXPECT_EQ(window.title, row.title) << row.fragment;
        EXPECT_EQ(window.body, row.body) << row.fragment;
    }
}

}  // namespace
}  // namespace zl::market
