#include "ton/fragment_error.hpp"

#include <gtest/gtest.h>

#include <string>

#include "autopilot/validate_product.hpp"

namespace zl::ton {
namespace {

using autopilot::WalletCoin;

TEST(FragmentErrorText, EachVariant) {
    const struct {
        FragmentError error;
        std::string text;
    } cases[] = {
        {wallet_failure("Фраза не подходит: проверьте слова и их порядок"),
         "Фраза не подходит: проверьте слова и их порядок"},
        {{ProductFailure{"Premium продаётся на 3, 6 или 12 месяцев"}},
         "Premium продаётся на 3, 6 или 12 месяцев"},
        {{Funds{WalletCoin::Ton, 1.5, 12.25}},
         "На кошельке 1.50 TON, нужно 12.25 TON с комиссией сети"},
        {{Funds{WalletCoin::Usdt, 0, 3}},
         "На кошельке 0.00 USDT, нужно 3.00 USDT с комиссией сети"},
        {{Funds{WalletCoin::Usdt, 1234567.5, 0.75}},
         "На кошельке 1234567.50 USDT, нужно 0.75 USDT с комиссией сети"},
    };
    for (const auto& c : cases) EXPECT_EQ(fragment_error_text(c.error), c.text);
}

TEST(FragmentProductCheck, WrapsTheTelegramProductMessage) {
    EXPECT_EQ(check_fragment_product(autopilot::StarsProduct{50}), std::nullopt);
    const auto refused = check_fragment_product(autopilot::StarsProduct{49});
    ASSERT_TRUE(refused);
    const auto expected = autopilot::check_telegram_product(autopilot::StarsProduct{49});
    ASSERT_TRUE(expected);
    EXPECT_EQ(*refused, FragmentError{ProductFailure{*expected}});
    EXPECT_EQ(fragment_error_text(*refused), *expected);
}

}  // namespace
}  // namespace zl::ton
