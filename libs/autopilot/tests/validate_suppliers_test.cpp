/*
 * Checks validation for three supplier sections of the settings: smm, topup and fox. Each has one
 * table that mixes repaired input, compared with an expected edit, and refused input, compared
 * with a message. The sections differ in how they treat bad lots: smm refuses the settings,
 * whereas topup and fox drop the lot and carry on. Rules on links and requests to confirm also
 * differ from one text to another, so a rule seen in one table should not be carried over to the
 * next.
 */
#include "validate_cases.hpp"

#include <cmath>
#include <limits>

namespace zl::autopilot {
namespace {

using testing::normalised;
using testing::refused;
using testing::repeat;

// The text fields are padded to show trimming. The closing 0 is the pack size, which validation
// raises to 1.
SmmLot smm_lot(std::uint64_t id, std::uint64_t service, std::string label) {
    return {id, 0, " Подписчики ", service, " svc ", " tg ", " cat ", std::move(label), 0};
}

// Covers amounts, texts, the creator template and linked lots. A lot without a service is reported
// before its label is measured: the row with service 0 and a label of 90 characters, above the
// limit of 80, expects the message about the service.
TEST(ValidateSmm, Table) {
    // Both earlier descriptions must stay exactly as written, brackets and line feeds included,
    // since they are recognised by comparing the whole text.
    const std::string old_ru =
        "{услуга} в {платформа}[, {гарантия}]. Запуск автоматический, круглосуточно.\n\nКак "
        "заказать\n1. Укажите количество ({лимиты}) и оплатите.\n2. Бот напишет в чат заказа: "
        "пришлите ссылку на открытый канал, профиль или пост.\n3. Бот уточнит, всё ли верно. "
        "Ответьте «+», и заказ уйдёт в работу.\n4. Когда бот сообщит о выполнении, проверьте "
        "результат и подтвердите заказ.\n\nУсловия\n• Старт обычно в течение часа, в часы "
        "нагрузки до суток.\n• Канал или профиль должен быть открытым до конца выполнения. "
        "Ссылку не меняйте, пост не удаляйте.\n• Пока заказ выполняется, не заказывайте то же "
        "самое на ту же ссылку в другом месте.\n[• {докрутка}.\n]• Прогресс покажет команда "
        "!статус.\n• Если выполнить заказ не получится, деньги вернутся через Zuvelo.";
    const std::string old_en =
        "{услуга_en} on {платформа}[, {гарантия_en}]. Automatic start 24/7.\n\nHow to "
        "order\n1. Choose the quantity ({лимиты_en}) and pay.\n2. The bot writes in the order "
        "chat: send a link to a public channel, profile or post.\n3. The bot checks it with you. "
        "Reply \"+\" and the order starts.\n4. When the bot reports completion, check the result "
        "and confirm the order.\n\nTerms\n• Usually starts within an hour, up to a day at peak "
        "times.\n• Keep the channel or profile public until the order is done. Do not change the "
        "link or delete the post.\n• While the order runs, do not order the same thing for the "
        "same link elsewhere.\n[• {докрутка_en}.\n]• Type !status to see the progress.\n• If the "
        "order cannot be completed, the money is returned through Zuvelo.";
    testing::run_cases({
        normalised(
            "amounts, texts, creator and lots",
            [&](Settings& s) {
                auto& m = s.smm;
                m.balance_alert = 12.3456;
                // A blank ask text is refilled with the default, so the expected edit does not
                // mention it.
                m.ask_text = " ";
                // The request to confirm is fine once the work is done; a later row puts the same
                // words into the ask text and is refused.
                m.done_text = "Подтвердите заказ";
                // The extra line feed is trimmed before the comparison, so the text still counts
                // as the earlier default and is replaced. The rent help text behaves differently:
                // there a trailing blank prevents the replacement.
                m.creator.desc_ru = old_ru + "\n";
                m.creator.desc_en = old_en;
                // A blank Russian title returns to the default, while the blank English one below
                // becomes empty.
                m.creator.title_ru = "  ";
                m.creator.title_en = "  ";
                // Markup is raised to 0 and the floor of 5000 is cut to 1000.
                m.creator.markup = -5;
                m.creator.floor = 5000;
                m.creator.mode = "markup";
                m.creator.fields = {{"12", {{"a", " v "}}}, {"x", {{"a", "v"}}}};
                // Unlike the rent creator, keys need not be numbers, so "abc" stays. The blank key
                // and the zero value are dropped.
                m.creator.places = {{"  ", 4}, {"abc", 5}, {"1", 0}};
                // Runs of whitespace inside a label shrink to one blank, line feeds included,
                // which gives "likes fast".
                auto lot = smm_lot(7, 3, "  likes \n  fast ");
                auto big = smm_lot(8, 3, "x");
                // 2000000 is cut to 1000000, the largest pack; the other lot shows the lower end,
                // where 0 becomes 1.
                big.pack = 2000000;
                m.lots = {lot, big};
            },
            [](Settings& s) {
                auto& m = s.smm;
                m.balance_alert = 12.35;
                m.done_text = "Подтвердите заказ";
                m.creator.title_en = "";
                m.creator.markup = 0;
                m.creator.floor = 1000;
                m.creator.mode = "markup";
                m.creator.fields = {{"12", {{"a", "v"}}}};
                m.creator.places = {{"abc", 5}};
                m.lots = {{7, 0, "Подписчики", 3, "svc", "tg", "cat", "likes fast", 1},
                          {8, 0, "Подписчики", 3, "svc", "tg", "cat", "x", 1000000}};
            }),
        normalised(
            "balance alert bounds; unknown modes become market",
            [](Settings& s) {
                // A finite value that is too large is cut to 1000000. Infinity in the next row is
                // not cut but returns to the starting value.
                s.smm.balance_alert = 2000000;
                // An unknown mode falls back to the starting one, and the NaN markup below becomes
                // 0.
                s.smm.creator.mode = "fixed";
                s.smm.creator.markup = NAN;
            },
            [](Settings& s) {
                s.smm.balance_alert = 1000000;
                s.smm.creator.markup = 0;
            }),
        normalised(
            "infinite alert",
            [](Settings& s) { s.smm.balance_alert = std::numeric_limits<double>::infinity(); },
            [](Settings&) {}),
        normalised(
            "a changed earlier description stays",
            [&](Settings& s) {
                // One difference from the earlier default is enough for the text to count as
                // edited: it loses its leading blank and is not replaced.
                s.smm.creator.desc_ru = " " + old_ru.substr(0, 20) + "X" + old_ru.substr(21);
            },
            [&](Settings& s) {
                s.smm.creator.desc_ru = old_ru.substr(0, 20) + "X" + old_ru.substr(21);
            }),
        refused(
            "a confirmation request in the ask text",
            [](Settings& s) { s.smm.ask_text = "Подтвердите заказ"; },
            "В тексте «Просьба прислать ссылку» есть просьба подтвердить заказ. До выполнения "
            "заказа Zuvelo это запрещает (п. 2.1.2)"),
        refused(
            "a creator title of 301 characters",
            [](Settings& s) { s.smm.creator.title_ru = repeat("т", 301); },
            "Название лота длиннее 300 символов"),
        refused(
            "a creator description of 3001 characters",
            [](Settings& s) { s.smm.creator.desc_ru = repeat("т", 3001); },
            "Описание лота длиннее 3000 символов"),
        refused(
            "a contact in the creator title",
            [](Settings& s) { s.smm.creator.title_en = "wa.me/1"; },
            "Название лота на английском: похоже на контакт или ссылку. Zuvelo это "
            "запрещает (п. 1.1 и 2.1.12)"),
        refused(
            "a section of 41 fields",
            [](Settings& s) {
                auto& section = s.smm.creator.fields["5"];
                for (int i = 0; i < 41; ++i) section["f" + std::to_string(i)] = "v";
            },
            "В шаблоне лотов накрутки слишком много полей"),
        refused(
            "301 places",
            [](Settings& s) {
                // The limit here is lower than for rent places. Keys such as "k1" are valid, so
                // cleaning removes nothing before the count.
                for (int i = 1; i <= 301; ++i) s.smm.creator.places["k" + std::to_string(i)] = 1;
            },
            "В шаблоне лотов накрутки слишком много разделов"),
        refused(
            "501 lots",
            [](Settings& s) {
                // Id and service are 0 in these lots, so the expected message shows that the count
                // is checked first.
                for (int i = 0; i < 501; ++i) s.smm.lots.push_back(smm_lot(0, 0, ""));
            },
            "В накрутке можно привязать до 500 лотов"),
        refused(
            "a lot with id 0", [](Settings& s) { s.smm.lots = {smm_lot(0, 1, "")}; },
            "В накрутке повторяется лот"),
        refused(
            "a repeated lot",
            [](Settings& s) {
                s.smm.lots = {smm_lot(2, 1, ""), smm_lot(2, 1, "")};
            },
            "В накрутке повторяется лот"),
        refused(
            "no service before a long label",
            [](Settings& s) { s.smm.lots = {smm_lot(2, 0, repeat("л", 90))}; },
            "Лот «Подписчики»: выберите услугу Twiboost"),
        refused(
            "a label of 81 characters",
            [](Settings& s) { s.smm.lots = {smm_lot(2, 1, repeat("л", 81))}; },
            "Лот «Подписчики»: подпись услуги длиннее 80 символов"),
        refused(
            "a label with a link", [](Settings& s) { s.smm.lots = {smm_lot(2, 1, "www.likes")}; },
            "Лот «Подписчики»: в подписи услуги похоже на контакт или ссылку"),
    });
}

// Only the activation text is expected to be trimmed. Title, currency and the other padded field
// keep their blanks, so the same builder can also make the expected lots.
TopupLot topup_lot(std::uint64_t id, std::string kind, std::uint64_t service) {
    return {id, " T ", std::move(kind), " USD ", service, " P ", " how "};
}

// Covers amounts, silent removal of bad lots, and spending limits. The code text must contain
// {коды} in exactly that spelling: neither {код} nor {КОДЫ} is accepted.
TEST(ValidateTopup, Table) {
    testing::run_cases({
        normalised(
            "amounts, refill and lots",
            [](Settings& s) {
                auto& t = s.topup;
                t.code_text = "   ";
                t.done_text = "Подтвердите заказ";
                // A negative rate becomes 0, and the markup below is rounded from 5.555 to 5.56.
                t.usd_rub = -3;
                t.lot_markup = 5.555;
                t.min_usd = 5000;
                // Clamping must come before the two limits are compared. 200000 exceeds the daily
                // 150000 and would be refused, but it is first cut to 100000, which fits.
                t.order_limit = 200000;
                t.daily_limit = 150000;
                auto link = topup_lot(9, "code", 5);
                // A link does not cause a refusal here: the activation text is emptied and the lot
                // is kept.
                link.activation = "see www.site";
                auto long_text = topup_lot(10, "code", 5);
                // Too long by 100 characters; the text is cut to 900 rather than refused.
                long_text.activation = repeat("а", 1000);
                // The first lot 7 wins over the second. Lot 8 has no service at first, and its id
                // still counts as taken, so the valid lot 8 after it goes too. "Code" is not a
                // known kind because case matters, and id 0 is dropped.
                t.lots = {topup_lot(7, "login", 3),
                          topup_lot(7, "code", 4),
                          topup_lot(8, "code", 0),
                          topup_lot(8, "code", 4),
                          topup_lot(11, "Code", 4),
                          topup_lot(0, "code", 4),
                          link,
                          long_text};
            },
            [](Settings& s) {
                auto& t = s.topup;
                t.done_text = "Подтвердите заказ";
                t.usd_rub = 0;
                t.lot_markup = 5.56;
                t.min_usd = 1000;
                t.order_limit = 100000;
                t.daily_limit = 150000;
                auto kept = topup_lot(7, "login", 3);
                kept.activation = "how";
                auto link = topup_lot(9, "code", 5);
                link.activation = "";
                auto long_text = topup_lot(10, "code", 5);
                long_text.activation = repeat("а", 900);
                t.lots = {kept, link, long_text};
            }),
        normalised(
            "disabled with zero limits",
            [](Settings& s) {
                // Zero limits are tolerated as long as the section is disabled.
                s.topup.order_limit = 0;
                s.topup.daily_limit = 0;
            },
            [](Settings& s) {
                s.topup.order_limit = 0;
                s.topup.daily_limit = 0;
            }),
        refused(
            "the confirmation request in the ask text",
            [](Settings& s) { s.topup.ask_text = "Подтвердите заказ"; },
            "В тексте «Просьба прислать логин» есть просьба подтвердить заказ. До выполнения "
            "заказа Zuvelo это запрещает (п. 2.1.2)"),
        refused(
            "a code text without the codes",
            [](Settings& s) { s.topup.code_text = "Ваш код: {код}"; },
            "В сообщении с кодом должна быть переменная {коды}, иначе покупатель не получит "
            "код"),
        refused(
            "a code text with the codes in capitals",
            [](Settings& s) { s.topup.code_text = "{КОДЫ}"; },
            "В сообщении с кодом должна быть переменная {коды}, иначе покупатель не получит "
            "код"),
        refused(
            "enabled with a daily limit that is not a number",
            [](Settings& s) {
                s.topup.enabled = true;
                // NaN does not count as greater than zero, so an enabled section is refused.
                s.topup.daily_limit = NAN;
            },
            "Лимиты трат поставщика должны быть больше нуля"),
        refused(
            "order limit above the daily limit while disabled",
            [](Settings& s) {
                // The order of the two limits is checked even while disabled. The unusable lot
                // below does not change the message.
                s.topup.order_limit = 500;
                s.topup.daily_limit = 300;
                s.topup.lots = {topup_lot(0, "x", 0)};
            },
            "Лимит на заказ не может быть больше лимита на сутки"),
    });
}

// Covers upper bounds, lot cleaning and the texts sent with an order. The how text needs
// {инструкция}, and a request to confirm is refused before the order data.
TEST(ValidateFox, Table) {
    testing::run_cases({
        normalised(
            "amounts and lots",
            [](Settings& s) {
                auto& f = s.fox;
                // The order limit is cut to 1000000; the daily limit and the alert each have a
                // bound ten times higher.
                f.order_limit = 2000000;
                f.daily_limit = 20000000;
                f.balance_alert = 20000000;
                f.min_margin = 5000;
                // An empty refund text is refilled, hence its absence from the expected edit.
                f.refund_text = "";
                // The instruction is cut from 2000 to 1500 characters and the final -1 is raised
                // to 0.
                FoxLot negative{5, "A", 1, "p", repeat("h", 2000), -1};
                // A link is allowed in this instruction and only the blanks around it go, in
                // contrast to the topup activation text. 99.999 is rounded to 100.
                FoxLot rounded{6, "B", 2, "p", " see www.x ", 99.999};
                // Lot 7 has service 0 and is dropped; the second lot with id 5 is a repeat and
                // loses to the first.
                f.lots = {negative, rounded, {7, "C", 0, "p", "", 1}, {5, "D", 3, "p", "", 1}};
            },
            [](Settings& s) {
                auto& f = s.fox;
                f.order_limit = 1000000;
                f.daily_limit = 10000000;
                f.balance_alert = 10000000;
                f.min_margin = 1000;
                f.lots = {{5, "A", 1, "p", repeat("h", 1500), 0},
                          {6, "B", 2, "p", "see www.x", 100}};
            }),
        refused(
            "a how text without the instruction",
            [](Settings& s) { s.fox.how_text = "Инструкция в заказе"; },
            "В сообщении с инструкцией должна быть переменная {инструкция}"),
        refused(
            "enabled with a zero limit",
            [](Settings& s) {
                s.fox.enabled = true;
                // The daily limit is left as it was, so one zero limit is enough for a refusal
                // once the section is enabled.
                s.fox.order_limit = 0;
            },
            "Лимиты трат поставщика должны быть больше нуля"),
        refused(
            "a confirmation request before the order data",
            [](Settings& s) { s.fox.done_text = "Подтвердите заказ"; },
            "В тексте «Перед данными заказа» есть просьба подтвердить заказ. До выполнения "
            "заказа Zuvelo это запрещает (п. 2.1.2)"),
    });
}

}  // namespace
}  // namespace zl::autopilot
