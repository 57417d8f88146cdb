/*
 * Feeds rent settings through validation and compares the outcome with an expected edit or a
 * refusal message. The tables go from plain numbers to message texts, then the lot creator
 * template and finally the list of linked lots. Several expectations rest on the current defaults:
 * an empty expected edit means that validation must lead back to the starting settings. Some rows
 * carry two faults at once to pin down which check speaks first.
 */
#include "validate_cases.hpp"

#include <cmath>

namespace zl::autopilot {
namespace {

using testing::normalised;
using testing::refused;
using testing::repeat;

// Must equal, character for character, the line that validation adds after the extension hint: the
// tests both cut it out of the default descriptions and build an expected description from it.
constexpr std::string_view friend_ru =
    "👥 Аккаунт другу: напишите в чат !другу до оплаты или сразу после неё, и бот выдаст "
    "отдельный аккаунт вместо продления.";
constexpr std::string_view friend_en =
    "👥 Account for a friend: type !friend in the chat before paying or right after, and the "
    "bot will give a separate account instead of extending yours.";

// The line has to be present. If find returned npos, erase would throw std::out_of_range. Working
// on a copy leaves the caller's text intact until the result is assigned.
std::string without_line(std::string text, std::string_view line) {
    const auto at = text.find(line);
    text.erase(at, line.size() + 1);  // the line and its line feed
    return text;
}

// The game name is padded to show that it gets trimmed. The fixed 11 is the number that the keys
// of reprice_games are matched against.
RentLot rent_lot(std::uint64_t id, std::string title, std::uint32_t hours) {
    return {id, 0, std::move(title), 11, " Игра ", hours};
}

// Covers both ends of the numeric ranges, rounding to two decimals and the choice of payment
// currency.
TEST(ValidateRent, Numbers) {
    testing::run_cases({
        normalised(
            "clamps and rounding",
            [](Settings& s) {
                auto& r = s.rent;
                // Currency codes are matched by exact case: "usd" falls back to the starting
                // currency, while "USD" in the next row is kept.
                r.pay_currency = "usd";
                r.warn_minutes = 500;
                r.stock_min = 0;
                // One above the upper end, so 121 must become 120.
                r.stock_wait = 121;
                r.bonus_hours = 30;
                r.bonus_from_hours = 1000;
                r.reprice_markup = 20000;
                // Amounts are rounded to two decimals: 12.3456 gives 12.35, and 1234.567 below
                // gives 1234.57.
                r.reprice_min = 12.3456;
                r.balance_alert = 1234.567;
                r.lots = {rent_lot(1, "Лот", 5)};
                // Key "11" belongs to the lot above and stays, with 20000 cut to 10000. No lot
                // uses 99, so that entry is dropped although its value 5 is in range.
                r.reprice_games = {{"11", 20000}, {"99", 5}};
            },
            [](Settings& s) {
                auto& r = s.rent;
                r.warn_minutes = 180;
                r.stock_min = 1;
                r.stock_wait = 120;
                r.bonus_hours = 24;
                r.bonus_from_hours = 720;
                r.reprice_markup = 10000;
                r.reprice_min = 12.35;
                r.balance_alert = 1234.57;
                r.lots = {{1, 0, "Лот", 11, "Игра", 5}};
                r.reprice_games = {{"11", 10000}};
            }),
        normalised(
            "lower ends",
            [](Settings& s) {
                s.rent.pay_currency = "USD";
                // Zero is a legal warning time and stays, whereas a zero wait or bonus below rises
                // to 1.
                s.rent.warn_minutes = 0;
                s.rent.stock_min = 11;
                s.rent.stock_wait = 0;
                s.rent.bonus_hours = 0;
                s.rent.bonus_from_hours = 0;
                s.rent.reprice_min = 2000000;
                // A negative alert is not named in the expected edit, so it returns to its
                // starting value.
                s.rent.balance_alert = -1;
            },
            [](Settings& s) {
                s.rent.pay_currency = "USD";
                s.rent.warn_minutes = 0;
                s.rent.stock_min = 10;
                s.rent.stock_wait = 1;
                s.rent.bonus_hours = 1;
                s.rent.bonus_from_hours = 1;
                s.rent.reprice_min = 1000000;
            }),
        normalised(
            "currency EUR becomes RUB", [](Settings& s) { s.rent.pay_currency = "EUR"; },
            [](Settings&) {}),
    });
}

// Covers replacing earlier default texts, refilling blank ones, adding the friend line, and
// refusing texts that lack a needed variable or ask for confirmation too early. The same request
// to confirm passes in the end text but not in the end-done text.
TEST(ValidateRent, Texts) {
    // Keep this wording as it is. It is recognised by comparing the whole text, so changing one
    // character would make the first row fail.
    const std::string old_help =
        "Команды: !код пришлёт код Steam Guard, !время покажет, сколько осталось, !данные "
        "пришлёт логин и пароль ещё раз, !продавец позовёт продавца.";
    // The earlier delivery text is the current one without its friend sentence.
    const std::string old_delivery = [] {
        // Derived from the current default, so edits elsewhere in that text carry over. The
        // sentence below must still occur in it exactly, or erase would throw.
        std::string text = default_rent_settings().delivery_text;
        const std::string_view sentence =
            " Ещё один аккаунт другу: напишите !другу перед следующей оплатой.";
        text.erase(text.find(sentence), sentence.size());
        return text;
    }();
    testing::run_cases({
        normalised(
            "earlier defaults become the current ones",
            [&](Settings& s) {
                // Nothing is expected to differ from the start: both earlier texts must turn into
                // the current defaults. The next row adds one trailing blank, which breaks the
                // match, so the text is trimmed and otherwise kept.
                s.rent.help_text = old_help;
                s.rent.delivery_text = old_delivery;
            },
            [](Settings&) {}),
        normalised(
            "an earlier default with one more blank is only trimmed",
            [&](Settings& s) { s.rent.help_text = old_help + " "; },
            [&](Settings& s) { s.rent.help_text = old_help; }),
        normalised(
            "empty texts are refilled",
            [](Settings& s) {
                s.rent.seller_text = "  ";
                s.rent.bonus_used_text = "";
            },
            [](Settings&) {}),
        normalised(
            "the friend line joins a description with the extension hint",
            [](Settings& s) {
                // Validation must put the line back at the very place it was cut from, in both
                // languages, because the result is compared with the untouched description.
                s.rent.creator.desc_ru = without_line(s.rent.creator.desc_ru, friend_ru);
                s.rent.creator.desc_en = without_line(s.rent.creator.desc_en, friend_en);
            },
            [](Settings&) {}),
        normalised(
            "a description without the hint is left alone",
            [](Settings& s) { s.rent.creator.desc_ru = "Описание\nбез подсказки"; },
            [](Settings& s) { s.rent.creator.desc_ru = "Описание\nбез подсказки"; }),
        normalised(
            "CR LF descriptions keep CR LF",
            [](Settings& s) {
                // The added line must take over the line ending used around the hint; a plain line
                // feed would leave mixed endings.
                s.rent.creator.desc_ru = "A\r\n" + std::string(rent_extend_hint_ru) + "\r\nB";
            },
            [](Settings& s) {
                // The friend line goes directly after the hint and before whatever followed it,
                // here "B".
                s.rent.creator.desc_ru = "A\r\n" + std::string(rent_extend_hint_ru) + "\r\n" +
                                         std::string(friend_ru) + "\r\nB";
            }),
        normalised(
            "a confirmation request is allowed in the end text",
            [](Settings& s) { s.rent.end_text = "Подтвердите заказ"; },
            [](Settings& s) { s.rent.end_text = "Подтвердите заказ"; }),
        refused(
            "a confirmation request in the end-done text",
            [](Settings& s) { s.rent.end_done_text = "Подтвердите заказ"; },
            "В тексте «Аренда закончилась, заказ подтверждён» есть просьба подтвердить заказ. "
            "До выполнения заказа Zuvelo это запрещает (п. 2.1.2)"),
        refused(
            "delivery without the password",
            [](Settings& s) { s.rent.delivery_text = "Логин: {логин}"; },
            "В тексте «Выдача аккаунта» нужна переменная {пароль}"),
        refused(
            "delivery without the login",
            [](Settings& s) { s.rent.delivery_text = "Пароль: {пароль}"; },
            "В тексте «Выдача аккаунта» нужна переменная {логин}"),
        refused(
            "code text without the code",
            [](Settings& s) { s.rent.code_text = "Код придёт позже"; },
            "В тексте «Код Steam Guard» нужна переменная {код}"),
        refused(
            "extension lot text without the link",
            [](Settings& s) { s.rent.extend_lot_text = "Лот выключен"; },
            "В тексте «Ссылка на продление» нужна переменная {ссылка}"),
    });
}

// Covers the template for new lots: cleaning of maps and hours, fallback to defaults, and size
// limits. Description length counts characters: 3000 emoji of four bytes each pass, while 3001
// two-byte letters are refused.
TEST(ValidateRent, Creator) {
    testing::run_cases({
        normalised(
            "a creator without a section takes the default one",
            [](Settings& s) {
                auto& c = s.rent.creator;
                // Node 0 means that no section is chosen. Game id, game and section then go back
                // to the defaults together, so no half-filled mix remains.
                c.node_id = 0;
                c.game_id = 7;
                c.game = "Dota";
                c.section = "Другое";
            },
            [](Settings&) {}),
        normalised(
            "game and section trimmed, maps cleaned, hours, mode, amounts",
            [](Settings& s) {
                auto& c = s.rent.creator;
                // Missing from the expected edit because the trimmed name equals the starting one.
                c.game = " Steam ";
                // Section keys must be positive numbers, so "abc" and "0" go. Blank values are
                // dropped, and "7" goes because it holds no fields; "12" keeps the trimmed "eu".
                c.fields = {{"12", {{"server", " eu "}, {"note", "  "}}},
                            {"abc", {{"x", "1"}}},
                            {"0", {{"y", "2"}}},
                            {"7", {}}};
                // An entry needs a numeric key and a value other than zero: "5" fails on the
                // value, "x" on the key.
                c.places = {{"5", 0}, {"x", 3}, {"7", 12}};
                // 0 and 721 lie outside 1 to 720 and the second 6 is a repeat; the rest is sorted
                // to 3, 6, 24.
                c.hours = {24, 0, 6, 6, 721, 3};
                // Modes are compared by exact case, so "Markup" falls back to the starting mode,
                // while "markup" in the next row is kept.
                c.mode = "Markup";
                c.markup = -5;
                c.floor = 1500;
                // A blank English title is allowed and becomes empty. The Russian title is
                // refilled from the default instead, as a later row shows.
                c.title_en = "  ";
            },
            [](Settings& s) {
                auto& c = s.rent.creator;
                c.fields = {{"12", {{"server", "eu"}}}};
                c.places = {{"7", 12}};
                c.hours = {3, 6, 24};
                c.markup = 0;
                c.floor = 1000;
                c.title_en = "";
            }),
        normalised(
            "ten hours keep the eight smallest; markup stays markup",
            [](Settings& s) {
                // Sorting has to come before the cut to eight. Cutting first would leave 3 to 10
                // instead of 1 to 8.
                s.rent.creator.hours = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
                s.rent.creator.mode = "markup";
            },
            [](Settings& s) {
                s.rent.creator.hours = {1, 2, 3, 4, 5, 6, 7, 8};
                s.rent.creator.mode = "markup";
            }),
        normalised(
            "no valid hours and a blank title take the defaults",
            [](Settings& s) {
                // Both values are out of range, so the list would end up empty and the default
                // hours are used.
                s.rent.creator.hours = {0, 800};
                s.rent.creator.title_ru = "   ";
            },
            [](Settings&) {}),
        normalised(
            "a description of 3000 characters",
            [](Settings& s) { s.rent.creator.desc_ru = repeat("🎮", 3000); },
            [](Settings& s) { s.rent.creator.desc_ru = repeat("🎮", 3000); }),
        refused(
            "101 field sections",
            [](Settings& s) {
                // Keys and values are valid on purpose, so cleaning cannot shrink the map below
                // the limit.
                for (int i = 1; i <= 101; ++i)
                    s.rent.creator.fields[std::to_string(i)] = {{"a", "b"}};
            },
            "В шаблоне лотов аренды слишком много полей"),
        refused(
            "a section of 41 fields",
            [](Settings& s) {
                auto& section = s.rent.creator.fields["5"];
                for (int i = 0; i < 41; ++i) section["f" + std::to_string(i)] = "v";
            },
            "В шаблоне лотов аренды слишком много полей"),
        refused(
            "1001 places",
            [](Settings& s) {
                // Numeric keys with the value 1 survive cleaning, so all 1001 entries count.
                for (int i = 1; i <= 1001; ++i) s.rent.creator.places[std::to_string(i)] = 1;
            },
            "В шаблоне лотов аренды слишком много игр"),
        refused(
            "a description of 3001 characters",
            [](Settings& s) { s.rent.creator.desc_ru = repeat("я", 3001); },
            "Описание лота длиннее 3000 символов"),
        refused(
            "a title with a link",
            [](Settings& s) { s.rent.creator.title_ru = "Аренда www.shop.ru"; },
            "Название лота: похоже на контакт или ссылку. Zuvelo это запрещает (п. 1.1 и "
            "2.1.12)"),
    });
}

// Covers the period read from a title, the limit on the number of lots, and unique ids. Unlike the
// dump messages, these quote the trimmed title.
TEST(ValidateRent, Lots) {
    testing::run_cases({
        normalised(
            "the period in the title sets the hours",
            [](Settings& s) {
                // A period in the title overrides the stored hours, so 100 becomes 2. 2000 hours
                // is beyond 720 and is ignored, which leaves the stored 5.
                s.rent.lots = {rent_lot(1, " Аренда на 2 часа ", 100),
                               rent_lot(2, "Аренда на 2000 часов", 5)};
            },
            [](Settings& s) {
                s.rent.lots = {{1, 0, "Аренда на 2 часа", 11, "Игра", 2},
                               {2, 0, "Аренда на 2000 часов", 11, "Игра", 5}};
            }),
        refused(
            "301 lots",
            [](Settings& s) {
                // These lots also have id 0, no title and no hours. Expecting the message about
                // the limit shows that the count is checked before the single lots.
                for (std::uint64_t id = 1; id <= 301; ++id)
                    s.rent.lots.push_back(rent_lot(0, "", 0));
            },
            "В аренде можно привязать до 300 лотов"),
        refused(
            "a lot with id 0", [](Settings& s) { s.rent.lots = {rent_lot(0, "Лот", 5)}; },
            "В аренде повторяется лот"),
        refused(
            "a repeated lot",
            [](Settings& s) {
                s.rent.lots = {rent_lot(3, "Лот", 5), rent_lot(3, "Лот", 5)};
            },
            "В аренде повторяется лот"),
        refused(
            "a lot without a product before its hours",
            [](Settings& s) {
                // Product and hours are both missing; the message about the product must come
                // first.
                auto lot = rent_lot(3, " Без игры ", 0);
                lot.product_id = 0;
                s.rent.lots = {lot};
            },
            "Лот «Без игры»: выберите игру из каталога DORade"),
        refused(
            "a lot without hours and without a period in its title",
            [](Settings& s) { s.rent.lots = {rent_lot(3, " Аккаунт ", 0)}; },
            "Лот «Аккаунт»: срок аренды от 1 до 720 часов"),
    });
    // The counterpart to the refusal of 301: exactly 300 lots with distinct ids must pass. It
    // calls validate_settings directly because only acceptance matters here, not the normalised
    // result.
    Settings full = default_settings();
    for (std::uint64_t id = 1; id <= 300; ++id) full.rent.lots.push_back(rent_lot(id, "Лот", 3));
    EXPECT_TRUE(validate_settings(full).ok());
}

}  // namespace
}  // namespace zl::autopilot
