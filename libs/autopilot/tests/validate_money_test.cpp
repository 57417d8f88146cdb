/*
 * Runs tables of settings through validation and checks what comes back for withdrawals, reviews,
 * support tickets, raising and dumping. A normalised row holds one edit that spoils the settings
 * and a second that describes the expected result; a refused row holds an edit and the exact
 * message. What the second edit leaves out must end at its starting value, so a missing field
 * there is an assertion too. Small builders make templates and lots with the same raw shape for
 * input and expectation.
 */
#include "validate_cases.hpp"

#include <cmath>

namespace zl::autopilot {
namespace {

using testing::normalised;
using testing::refused;
using testing::repeat;

// The first rows leave withdrawal disabled and expect bad values to be repaired; the last three
// enable it and expect a refusal. The same threshold of -10 appears on both sides: repaired while
// disabled, refused once enabled.
TEST(ValidateWithdraw, Table) {
    testing::run_cases({
        normalised(
            "disabled with empty details and bank cleared",
            [](Settings& s) {
                s.withdraw.channel = " card ";
                // A wallet of blanks and a bank on a channel other than fps both disappear, which
                // is why the expected edit names just the trimmed channel.
                s.withdraw.wallet = "  ";
                s.withdraw.bank = "sber";
            },
            [](Settings& s) { s.withdraw.channel = "card"; }),
        normalised(
            "fps with blanks keeps its bank",
            [](Settings& s) {
                // The channel has to be trimmed before it is compared with "fps", or the bank
                // would be dropped here. The bank itself keeps its blanks.
                s.withdraw.channel = " fps ";
                s.withdraw.bank = " sber ";
            },
            [](Settings& s) {
                s.withdraw.channel = "fps";
                s.withdraw.bank = " sber ";
            }),
        normalised(
            "capital FPS loses its bank",
            [](Settings& s) {
                // The comparison is case-sensitive: "FPS" is kept as typed but does not count as
                // "fps", so the bank goes.
                s.withdraw.channel = "FPS";
                s.withdraw.bank = "sber";
            },
            [](Settings& s) { s.withdraw.channel = "FPS"; }),
        normalised(
            "amounts and interval",
            [](Settings& s) {
                // 75 is above the top of the fee range and comes down to 50.
                s.withdraw.fee_percent = 75;
                // The negative threshold and the NaN reserve are absent from the expected edit, so
                // both must fall back to their starting values.
                s.withdraw.threshold = -10;
                s.withdraw.reserve = NAN;
                s.withdraw.interval_minutes = 1;
                // This currency keeps its blanks, unlike the dump and checker currencies, which
                // are trimmed.
                s.withdraw.currency = " usd ";
            },
            [](Settings& s) {
                s.withdraw.fee_percent = 50;
                s.withdraw.interval_minutes = 5;
                s.withdraw.currency = " usd ";
            }),
        normalised(
            "fee below zero and interval 6",
            [](Settings& s) {
                s.withdraw.fee_percent = -3;
                // 6 lies just above the lowest interval of 5 and must pass unchanged, which shows
                // that the value is clamped and not rounded to a step.
                s.withdraw.interval_minutes = 6;
            },
            [](Settings& s) {
                s.withdraw.fee_percent = 0;
                s.withdraw.interval_minutes = 6;
            }),
        refused(
            "enabled without wallet",
            [](Settings& s) {
                s.withdraw.enabled = true;
                s.withdraw.channel = "card";
                // A valid threshold leaves the missing wallet as the fault that the message
                // reports.
                s.withdraw.threshold = 100;
            },
            "Для автовывода выберите способ и реквизиты"),
        refused(
            "enabled fps without bank",
            [](Settings& s) {
                s.withdraw.enabled = true;
                s.withdraw.channel = "fps";
                // Wallet and threshold are filled in so that the check reaches the empty bank.
                s.withdraw.wallet = "+79990000000";
                s.withdraw.bank = "";
                s.withdraw.threshold = 100;
            },
            "Для вывода по СБП выберите банк"),
        refused(
            "enabled with a negative threshold",
            [](Settings& s) {
                s.withdraw.enabled = true;
                s.withdraw.channel = "card";
                s.withdraw.wallet = "4000";
                s.withdraw.threshold = -10;
            },
            "Порог автовывода должен быть больше нуля"),
    });
}

// Keeps the text as given, so blanks and line feeds reach validation untouched.
ReviewTemplate review(std::uint8_t stars, bool enabled, std::string text) {
    return {stars, enabled, std::move(text)};
}

// Wherever templates are set and accepted, the result holds five of them, from 5 stars down to 1,
// with defaults in the gaps. Ticket and review request texts are covered here as well.
TEST(ValidateReviews, Table) {
    testing::run_cases({
        normalised(
            "rebuilt in the order 5 to 1",
            [](Settings& s) {
                // The first template for a star count wins, so "second" is lost; 0 stars is out of
                // range and dropped. Ratings 4, 2 and 1 were not given and take defaults.
                s.reviews.templates = {review(5, true, " first "), review(5, false, "second"),
                                       review(0, true, "zero"), review(3, true, "three")};
            },
            [](Settings& s) {
                s.reviews.templates = {review(5, true, "first"), make_default_review_template(4),
                                       review(3, true, "three"), make_default_review_template(2),
                                       make_default_review_template(1)};
            }),
        normalised(
            "ten lines and 999 characters",
            [](Settings& s) {
                // Eleven "l\n" plus a final "l" make twelve lines. After nine line feeds the rest
                // are removed but their text stays, so lines ten to twelve join into "lll".
                s.reviews.templates = {review(5, true, repeat("l\n", 11) + "l"),
                                       review(4, true, repeat("я", 1500))};
            },
            [](Settings& s) {
                // 1500 letters are cut to 999 characters, not bytes: "я" takes two bytes in UTF-8.
                s.reviews.templates = {
                    review(5, true, repeat("l\n", 9) + "lll"), review(4, true, repeat("я", 999)),
                    make_default_review_template(3), make_default_review_template(2),
                    make_default_review_template(1)};
            }),
        normalised(
            "a disabled template may hold a link",
            [](Settings& s) { s.reviews.templates = {review(2, false, "www.x.ru")}; },
            [](Settings& s) {
                // The link check looks at enabled templates, so the disabled one survives and
                // moves to its place between 3 and 1. The next row enables the same text and is
                // refused.
                s.reviews.templates = {
                    make_default_review_template(5), make_default_review_template(4),
                    make_default_review_template(3), review(2, false, "www.x.ru"),
                    make_default_review_template(1)};
            }),
        refused(
            "an enabled template with a link",
            [](Settings& s) { s.reviews.templates = {review(2, true, "www.x.ru")}; },
            "В ответе на 2 ★ похоже на контакт или ссылку. Zuvelo это запрещает (п. 1.1 и "
            "2.1.12)"),
        normalised(
            "ticket hours and texts",
            [](Settings& s) {
                // Zero hours come out as 24, while 500 in the next row is cut to 168. Asking to
                // confirm the order is accepted in both texts below, which are just trimmed.
                s.orders.ticket_hours = 0;
                s.orders.ticket_text = " Подтвердите заказ ";
                s.reviews.ask_text = " Подтвердите заказ ";
            },
            [](Settings& s) {
                s.orders.ticket_hours = 24;
                s.orders.ticket_text = "Подтвердите заказ";
                s.reviews.ask_text = "Подтвердите заказ";
            }),
        normalised(
            "ticket hours above the range", [](Settings& s) { s.orders.ticket_hours = 500; },
            [](Settings& s) { s.orders.ticket_hours = 168; }),
        refused(
            "a link in the review request", [](Settings& s) { s.reviews.ask_text = "https://x"; },
            "В тексте «Просьба об отзыве» похоже на контакт или ссылку. Zuvelo это запрещает "
            "(п. 1.1 и 2.1.12)"),
        refused(
            "ticket without text",
            [](Settings& s) {
                // Both texts are missing, yet the ticket message is expected, so the ticket has to
                // be checked before the review request.
                s.orders.ticket = true;
                s.orders.ticket_text = "  ";
                s.reviews.ask_enabled = true;
                s.reviews.ask_text = "";
            },
            "Напишите текст заявки в поддержку"),
        refused(
            "review request without text",
            [](Settings& s) {
                s.reviews.ask_enabled = true;
                s.reviews.ask_text = "";
            },
            "Напишите текст просьбы об отзыве"),
        refused(
            "answers without an enabled template",
            [](Settings& s) {
                s.reviews.enabled = true;
                // No template is both enabled and filled: the 4-star one is enabled but blank, the
                // others have text but are disabled.
                s.reviews.templates = {review(5, false, "x"), review(4, true, "  "),
                                       review(3, false, "x"), review(2, false, "x"),
                                       review(1, false, "x")};
            },
            "Для автоответа включите хотя бы один шаблон с текстом"),
    });
}

TEST(ValidateRaise, SortsAndDropsRepeats) {
    testing::run_cases({
        normalised(
            "excluded nodes",
            [](Settings& s) {
                // The result is in ascending order and the second 5 is gone.
                s.raise.excluded_nodes = {5, 3, 5, 1};
            },
            [](Settings& s) {
                s.raise.excluded_nodes = {1, 3, 5};
            }),
    });
}

// The title is padded on purpose. Dump lot titles are not trimmed, so the blanks show up in the
// expected lots and inside the quotes of the messages.
DumpLot dump_lot(std::uint64_t id, bool enabled, double min, double max) {
    DumpLot lot;
    lot.lot_id = id;
    lot.title = " Лот ";
    lot.enabled = enabled;
    lot.min = min;
    lot.max = max;
    return lot;
}

// Price limits are enforced for enabled lots, whereas a zero or repeated id is refused even on
// disabled ones. A minimum of -3 becomes 0 on a disabled lot, but on an enabled lot it leads to
// the message about missing prices.
TEST(ValidateDump, Table) {
    testing::run_cases({
        normalised(
            "names, currencies and lot fields",
            [](Settings& s) {
                s.dump.currency = " ₽ ";
                s.checker.currency = " ₽ ";
                // The leading @ is removed and names are compared without regard to case, so "bob"
                // repeats "@Bob". The first spelling is kept and the empty name is dropped.
                s.dump.friends = {"@Bob", "bob", ""};
                // Outer blanks and both @ signs go.
                s.dump.targets = {" @@alice "};
                auto lot = dump_lot(7, false, -3, 5);
                // NaN becomes 0, the star minimum rises from 0 to 1 and the interval from 10 to 60
                // seconds.
                lot.step = NAN;
                lot.min_stars = 0;
                lot.interval_secs = 10;
                // Trimming touches the ends alone; the blanks around the bar stay.
                lot.keywords = "  a+b | c ";
                // Equal minimum and maximum are allowed on an enabled lot; the refusal starts when
                // the maximum is lower, as with 10 and 5.
                auto high = dump_lot(8, true, 5, 5);
                high.min_stars = 9;
                s.dump.lots = {lot, high};
            },
            [](Settings& s) {
                s.dump.currency = "₽";
                s.checker.currency = "₽";
                s.dump.friends = {"Bob"};
                s.dump.targets = {"alice"};
                auto lot = dump_lot(7, false, 0, 5);
                lot.step = 0;
                lot.min_stars = 1;
                lot.interval_secs = 60;
                lot.keywords = "a+b | c";
                auto high = dump_lot(8, true, 5, 5);
                high.min_stars = 5;
                s.dump.lots = {lot, high};
            }),
        refused(
            "a disabled lot with id 0",
            [](Settings& s) { s.dump.lots = {dump_lot(0, false, 0, 0)}; },
            "В автодемпинге повторяется или пустой лот"),
        refused(
            "a repeated lot id",
            [](Settings& s) {
                s.dump.lots = {dump_lot(4, false, 0, 0), dump_lot(4, false, 0, 0)};
            },
            "В автодемпинге повторяется или пустой лот"),
        refused(
            "an enabled lot without a maximum",
            [](Settings& s) { s.dump.lots = {dump_lot(4, true, 10, 0)}; },
            "У лота « Лот » задайте минимальную и максимальную цену"),
        refused(
            "an enabled lot whose minimum went negative",
            [](Settings& s) { s.dump.lots = {dump_lot(4, true, -3, 10)}; },
            "У лота « Лот » задайте минимальную и максимальную цену"),
        refused(
            "an enabled lot with the maximum below the minimum",
            [](Settings& s) { s.dump.lots = {dump_lot(4, true, 10, 5)}; },
            "У лота « Лот » максимум меньше минимума"),
    });
}

}  // namespace
}  // namespace zl::autopilot
