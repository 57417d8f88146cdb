/*
 * Pins down what settings validation does to the Telegram delivery settings and to the gift and
 * NFT lots nested in them. A case that should pass gives two edits of the settings: the input, and
 * the outcome expected after validation. A case that should fail gives one edit and the exact
 * message. An expected edit names just the fields that end up away from their defaults, so a field
 * spoilt in the input and absent there has to return to its default. Several inputs break two
 * rules at once, which fixes the order of the checks as well as their wording.
 */
#include "validate_cases.hpp"

#include <cmath>

namespace zl::autopilot {
namespace {

using testing::normalised;
using testing::refused;
using testing::repeat;

// The title is padded with blanks on purpose: expected lots and messages show it as "Лот", so each
// case using this helper also relies on titles being trimmed.
TgLot tg_lot(std::uint64_t id, std::string kind, std::uint8_t months, std::uint32_t stars) {
    return {id, " Лот ", std::move(kind), months, stars};
}

TEST(ValidateTelegram, Table) {
    testing::run_cases({
        normalised(
            "amounts, rates and price mode",
            [](Settings& s) {
                auto& t = s.telegram;
                t.margin = 150;
                t.lot_markup = 2000;
                // The negative rates set here and in ton_rub below have no line in the expected
                // edit, so they must fall back to the defaults instead of being clamped to zero.
                t.ton_rub_at = -5;
                t.usdt_rub_at = -1;
                // NaN compares false with every number, so a plain range comparison can let it
                // through; the expected result is 0.
                t.order_limit = NAN;
                t.ton_rub = -2;
                // The guard flag follows the price mode: with the mode Off, a guard that was
                // switched on must come back off.
                t.price_guard = true;
                t.price_mode = PriceMode::Off;
                t.funds_wait = 100000;
            },
            [](Settings& s) {
                auto& t = s.telegram;
                t.margin = 100;
                t.lot_markup = 1000;
                t.order_limit = 0;
                t.price_guard = false;
                t.price_mode = PriceMode::Off;
                // Values past the top are clamped, not refused: 100000 becomes 1440 here, as 150
                // becomes 100 for the margin and 2000 becomes 1000 for the markup.
                t.funds_wait = 1440;
            }),
        normalised(
            "a guard mode turns the guard on; no mode leaves it",
            [](Settings& s) {
                // The reverse of the case above: a mode other than Off switches the guard on
                // although the input says false.
                s.telegram.price_guard = false;
                s.telegram.price_mode = PriceMode::Top;
            },
            [](Settings& s) {
                s.telegram.price_guard = true;
                s.telegram.price_mode = PriceMode::Top;
            }),
        normalised(
            "empty funds texts take the defaults, start and fail texts may stay empty",
            [](Settings& s) {
                // A text of blanks counts as empty. Both funds texts are missing from the expected
                // edit, so they return to their defaults, while the start and fail texts stay
                // empty.
                s.telegram.funds_text = " ";
                s.telegram.funds_refund_text = "";
                s.telegram.start_text = " ";
                s.telegram.fail_text = "";
            },
            [](Settings& s) {
                s.telegram.start_text = "";
                s.telegram.fail_text = "";
            }),
        normalised(
            "lots and skipped lots",
            [](Settings& s) {
                // The kind decides which number matters. A stars lot loses its months (3 becomes
                // 0) and gets at least one star (0 becomes 1), a premium lot loses its stars (70
                // becomes 0), and 1000000 stars is the largest amount that passes.
                s.telegram.lots = {tg_lot(4, "stars", 3, 0), tg_lot(5, "premium", 6, 70),
                                   tg_lot(6, "stars", 0, 1000000)};
                // From 9, 0, 4, 9 just one 9 remains: 0 is no lot id, 4 is already configured as a
                // lot above, and the second 9 is a repeat.
                s.telegram.skipped_lots = {9, 0, 4, 9};
            },
            [](Settings& s) {
                s.telegram.lots = {{4, "Лот", "stars", 0, 1},
                                   {5, "Лот", "premium", 6, 0},
                                   {6, "Лот", "stars", 0, 1000000}};
                s.telegram.skipped_lots = {9};
            }),
        normalised(
            "skipped lots are cut to the first 500",
            [](Settings& s) {
                // Ids go in from 600 down to 1, yet 1 to 500 are expected, so the list has to be
                // sorted before it is cut. Cutting first would keep 600 down to 101.
                for (std::uint64_t id = 600; id >= 1; --id) s.telegram.skipped_lots.push_back(id);
            },
            [](Settings& s) {
                for (std::uint64_t id = 1; id <= 500; ++id) s.telegram.skipped_lots.push_back(id);
            }),
        refused(
            "a placeholder in the payment text",
            [](Settings& s) { s.telegram.paid_text = "Ваш {товар} оплачен"; },
            "В тексте «Сообщение Zuvelo при оплате» Zuvelo не подставляет {ник} и {товар}, "
            "напишите его без фигурных скобок"),
        refused(
            "a link in the ask text", [](Settings& s) { s.telegram.ask_text = "t.me/shop"; },
            "В тексте «Просьба прислать ник» похоже на контакт или ссылку. Zuvelo это "
            "запрещает (п. 1.1 и 2.1.12)"),
        refused(
            "an empty missing text while disabled",
            [](Settings& s) { s.telegram.missing_text = "  "; },
            "Текст «Ник не найден» не может быть пустым"),
        refused(
            "an empty confirm text before an empty small text",
            [](Settings& s) {
                // Both texts are empty but the message names the confirm text, so that one must be
                // checked first.
                s.telegram.small_text = "";
                s.telegram.confirm_text = "";
            },
            "Текст «Проверка ника» не может быть пустым"),
        refused(
            "a repeated lot",
            [](Settings& s) {
                s.telegram.lots = {tg_lot(4, "stars", 0, 50), tg_lot(4, "stars", 0, 50)};
            },
            "В выдаче Telegram повторяется лот"),
        refused(
            "too many stars",
            [](Settings& s) { s.telegram.lots = {tg_lot(4, "stars", 0, 1000001)}; },
            "Лот «Лот»: в одном лоте не больше 1000000 звёзд"),
        refused(
            "premium for four months",
            [](Settings& s) { s.telegram.lots = {tg_lot(4, "premium", 4, 0)}; },
            "Лот «Лот»: Premium бывает на 3, 6 или 12 месяцев, а не на 4"),
        refused(
            "a kind in capitals",
            [](Settings& s) { s.telegram.lots = {tg_lot(4, "Stars", 0, 50)}; },
            "Лот «Лот»: выберите, что он продаёт, Premium или звёзды"),
        refused(
            "enabled without limits",
            [](Settings& s) {
                // Limits are demanded once delivery is enabled; the first case of this table ends
                // with an order limit of 0 and passes while disabled.
                s.telegram.enabled = true;
                s.telegram.daily_limit = 0;
            },
            "Задайте лимиты TON на заказ и на сутки"),
        refused(
            "enabled with the order limit above the daily limit",
            [](Settings& s) {
                s.telegram.enabled = true;
                s.telegram.order_limit = 10;
                s.telegram.daily_limit = 5;
            },
            "Лимит на заказ больше лимита на сутки"),
        normalised(
            "enabled with equal limits",
            [](Settings& s) {
                // The edge of the rule above: 10 against 5 is refused, 5 against 5 passes, so the
                // comparison has to be strict.
                s.telegram.enabled = true;
                s.telegram.order_limit = 5;
                s.telegram.daily_limit = 5;
            },
            [](Settings& s) {
                s.telegram.enabled = true;
                s.telegram.order_limit = 5;
                s.telegram.daily_limit = 5;
            }),
    });
}

// The last two values are the price in stars, 15, and the number of gifts, 1. Both are valid, so a
// case that needs a bad one overwrites the field afterwards. Title and gift name are padded to
// exercise trimming.
GiftLot gift_lot(std::uint64_t id, std::string gift_id) {
    return {id, " Подарок ", std::move(gift_id), " Мишка ", 15, 1};
}

// The final 100 is the cost, which the first case below overwrites; the 25 before it is expected
// back unchanged. Title and name are padded as in gift_lot.
NftLot nft_lot(std::uint64_t id, std::string slug) {
    return {id, " NFT лот ", std::move(slug), " Кепка ", 25, 100};
}

TEST(ValidateGifts, Table) {
    testing::run_cases({
        normalised(
            "gift and nft lots, caption, rate and skipped lots",
            [](Settings& s) {
                auto& g = s.telegram.gifts;
                // Blanks around the gift id go, but the plus sign stays: the expected id is "+42",
                // not "42".
                auto gift = gift_lot(7, " +42 ");
                // Too long a name is shortened, not refused. The limit of 40 counts characters: 40
                // Cyrillic letters take 80 bytes in UTF-8. The NFT name below is cut from 65 to 60
                // in the same way.
                gift.gift = repeat("г", 45);
                gift.count = 50;
                auto nft = nft_lot(8, " abc ");
                nft.name = repeat("н", 65);
                // Costs are rounded to two decimals. The double nearest to 1.005 lies slightly
                // below it, so the result is 1.0 and not 1.01.
                nft.cost = 1.005;
                auto negative = nft_lot(10, "def");
                negative.cost = -3;
                g.lots = {gift};
                g.nfts = {nft, negative};
                // The line break and the tab are removed without leaving a space, hence "ab".
                g.note = "a\nb\t";
                g.low_balance = 5000000;
                g.star_rub = 0.05;
                // 0 is dropped, 7 is dropped because a gift lot above uses it, the repeated 9
                // collapses, and the rest is sorted to 3, 9.
                g.skipped_lots = {9, 0, 3, 9, 7};
            },
            [](Settings& s) {
                auto& g = s.telegram.gifts;
                g.lots = {{7, "Подарок", "+42", repeat("г", 40), 15, 50}};
                g.nfts = {{8, "NFT лот", "abc", repeat("н", 60), 25, 1.0},
                          {10, "NFT лот", "def", "Кепка", 25, 0}};
                g.note = "ab";
                g.low_balance = 1000000;
                g.star_rub = 0.1;
                g.skipped_lots = {3, 9};
            }),
        normalised(
            "star rate replaced or clamped", [](Settings& s) { s.telegram.gifts.star_rub = 25; },
            [](Settings& s) { s.telegram.gifts.star_rub = 10; }),
        normalised(
            "a star rate that is not a number",
            [](Settings& s) { s.telegram.gifts.star_rub = NAN; },
            [](Settings& s) { s.telegram.gifts.star_rub = 1.25; }),
        normalised(
            "an empty fail text passes", [](Settings& s) { s.telegram.gifts.fail_text = " "; },
            [](Settings& s) { s.telegram.gifts.fail_text = ""; }),
        refused(
            "an empty ask text", [](Settings& s) { s.telegram.gifts.ask_text = ""; },
            "Текст «Просьба прислать ник» не может быть пустым"),
        refused(
            "an empty confirm text before an empty closed text",
            [](Settings& s) {
                // As in the Telegram table, the confirm text is reported first when a later text
                // is empty too.
                s.telegram.gifts.closed_text = "";
                s.telegram.gifts.confirm_text = "";
            },
            "Текст «Проверка ника» не может быть пустым"),
        refused(
            "a link in the ask text", [](Settings& s) { s.telegram.gifts.ask_text = "https://x"; },
            "В тексте «Просьба прислать ник» похоже на контакт или ссылку. Zuvelo это "
            "запрещает (п. 1.1 и 2.1.12)"),
        refused(
            "a caption of 121 characters",
            [](Settings& s) { s.telegram.gifts.note = repeat("п", 121); },
            "Подпись к подарку длиннее 120 символов"),
        refused(
            "a caption with a contact",
            [](Settings& s) { s.telegram.gifts.note = "пишите @someone"; },
            "В подписи к подарку нельзя оставлять ссылки и контакты"),
        refused(
            "a gift lot with id 0", [](Settings& s) { s.telegram.gifts.lots = {gift_lot(0, "1")}; },
            "В подарках повторяется лот"),
        refused(
            "a repeated gift lot",
            [](Settings& s) {
                s.telegram.gifts.lots = {gift_lot(3, "1"), gift_lot(3, "1")};
            },
            "В подарках повторяется лот"),
        refused(
            "a gift lot that is also a Stars lot",
            [](Settings& s) {
                // Lot ids must be unique across kinds of delivery, not just within one list. The
                // message carries the title of the gift lot, so the clash is reported on the gift
                // side.
                s.telegram.lots = {tg_lot(3, "stars", 0, 50)};
                s.telegram.gifts.lots = {gift_lot(3, "1")};
            },
            "Лот «Подарок» уже выдаёт звёзды или Premium через Fragment"),
        refused(
            "a gift id of twenty digits",
            [](Settings& s) { s.telegram.gifts.lots = {gift_lot(3, "12345678901234567890")}; },
            "Лот «Подарок»: выберите подарок"),
        refused(
            "a gift without a price",
            [](Settings& s) {
                auto lot = gift_lot(3, "1");
                lot.stars = 0;
                s.telegram.gifts.lots = {lot};
            },
            "Лот «Подарок»: у подарка нет цены в звёздах"),
        refused(
            "51 gifts in a lot",
            [](Settings& s) {
                auto lot = gift_lot(3, "1");
                lot.count = 51;
                s.telegram.gifts.lots = {lot};
            },
            "Лот «Подарок»: подарков в лоте от 1 до 50"),
        refused(
            "an nft lot reusing a gift lot",
            [](Settings& s) {
                // The same id in both lists is blamed on the NFT lot, whose title appears in the
                // message.
                s.telegram.gifts.lots = {gift_lot(3, "1")};
                s.telegram.gifts.nfts = {nft_lot(3, "abc")};
            },
            "Лот «NFT лот» уже привязан к другой выдаче"),
        refused(
            "an nft already on another lot",
            [](Settings& s) {
                // The lot ids differ and just the slug "abc" is shared. The second entry gets its
                // own name to show that the message quotes the trimmed NFT name of the later
                // entry, not its lot title.
                auto second = nft_lot(5, "abc");
                second.name = " Другая ";
                s.telegram.gifts.nfts = {nft_lot(4, "abc"), second};
            },
            "NFT «Другая» уже выставлен в другом лоте"),
    });
    // Ids that are zero, negative, fractional, empty or a bare sign all give the same message. The
    // id is streamed into the assertion so that a failure tells which one got through.
    for (const char* id : {"0", "-7", "4.2", "", "+"}) {
        Settings s = default_settings();
        s.telegram.gifts.lots = {gift_lot(3, id)};
        const auto result = validate_settings(s);
        // An assertion that stops the test is needed here, because the next line reads the error,
        // which a successful result does not hold.
        ASSERT_FALSE(result.ok()) << id;
        EXPECT_EQ(result.error().message, "Лот «Подарок»: выберите подарок");
    }
    // The other side of the caption limit: 120 Cyrillic characters pass, while 121 are refused in
    // the table.
    Settings fits = default_settings();
    fits.telegram.gifts.note = repeat("п", 120);
    EXPECT_TRUE(validate_settings(fits).ok());
}

}  // namespace
}  // namespace zl::autopilot
