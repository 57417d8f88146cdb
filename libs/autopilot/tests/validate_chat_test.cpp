/*
 * Feeds edited settings trees for the auto-reply, checker and promo sections through
 * validate_settings and compares the outcome with tables. Each row starts from a fresh default
 * tree. A normalised row edits a second default tree into the expected result, so a field which
 * the input changes and the expected edit leaves out must come back at its default. A refused row
 * pins the exact message, so its input should break one rule only, unless the row is there to show
 * which of two rules speaks first. The small builders below fill in the fields that a row does not
 * care about.
 */
#include "validate_cases.hpp"

namespace zl::autopilot {
namespace {

using testing::normalised;
using testing::refused;
using testing::repeat;

// The factory takes no enabled flag, so it is set afterwards. The cooldown keeps the factory's
// value, which is why rows about clamping set it themselves.
ReplyRule reply(std::uint64_t id, bool enabled, std::string name, std::string triggers,
                std::string text) {
    ReplyRule rule = make_reply_rule(id, name, triggers, text);
    rule.enabled = enabled;
    return rule;
}

// The repeated id row adds id 1 on top of the default rules, so it relies on a default rule with
// that id. Id 0 is refused with the same message as a repeat, even when it is the sole rule.
// Messages use the trimmed rule name, " Связь " giving «Связь», and a rule whose name is blank is
// called «ответ». Triggers of " , " count as none, since splitting leaves no words.
TEST(ValidateAutoreply, Table) {
    testing::run_cases({
        normalised(
            "rules are cut, listed and clamped",
            [](Settings& s) {
                // Triggers are split at commas and at line breaks, empty pieces are dropped, and
                // the rest is joined with ", ": "a,,b\nc" gives a, b and c. The blank name becomes
                // empty and is still accepted, because this rule has triggers and a text.
                auto rule = reply(9, true, "  ", "a,,b\nc", " Ответ ");
                rule.cooldown_minutes = 0;
                // The name limit counts characters, not bytes: 70 letters are cut to 60, which is
                // still 120 bytes of UTF-8. The empty triggers and text pass because the rule is
                // disabled.
                auto named = reply(10, false, repeat("и", 70), "", "");
                // Cooldowns are held between 1 and 1440 minutes, one day, so 5000 becomes 1440 and
                // the 0 above becomes 1.
                named.cooldown_minutes = 5000;
                s.autoreply.rules = {rule, named};
                // The list of a paid variant gets the same splitting and joining as rule triggers;
                // the line break after the comma adds no empty entry.
                s.autoreply.paid_variants = {{4, " x ,\n y ", " Спасибо "}};
            },
            [](Settings& s) {
                auto rule = reply(9, true, "", "a, b, c", "Ответ");
                rule.cooldown_minutes = 1;
                auto named = reply(10, false, repeat("и", 60), "", "");
                named.cooldown_minutes = 1440;
                s.autoreply.rules = {rule, named};
                s.autoreply.paid_variants = {{4, "x, y", "Спасибо"}};
            }),
        normalised(
            "an empty enabled greeting is refilled, an empty away text stays",
            [](Settings& s) {
                // The expected edit does not mention the greeting, so the blank one must come back
                // as the default text. The blank away text is only trimmed to empty.
                s.autoreply.greeting = "  ";
                s.autoreply.away = "  ";
            },
            [](Settings& s) { s.autoreply.away = ""; }),
        normalised(
            "away hours are checked only when enabled",
            [](Settings& s) {
                // With the window left disabled, neither value is parsed or tidied; both must come
                // back exactly as typed.
                s.autoreply.away_from = "25:00";
                s.autoreply.away_to = "x";
            },
            [](Settings& s) {
                s.autoreply.away_from = "25:00";
                s.autoreply.away_to = "x";
            }),
        normalised(
            "away hours 23:00 to 9:00",
            [](Settings& s) {
                // The start stays at its default, so the window runs past midnight, and a start
                // later than the end is no reason to refuse. The single-digit hour is accepted and
                // stays "9:00", without a leading zero.
                s.autoreply.away_enabled = true;
                s.autoreply.away_to = "9:00";
            },
            [](Settings& s) {
                s.autoreply.away_enabled = true;
                s.autoreply.away_to = "9:00";
            }),
        refused(
            "an enabled away window with a bad time",
            [](Settings& s) {
                // The end keeps its default, so the hour 25 in the start is what gets refused.
                s.autoreply.away_enabled = true;
                s.autoreply.away_from = "25:00";
            },
            "Время «Нет на месте» нужно в виде 23:00"),
        refused(
            "the confirmation request is not allowed before completion",
            [](Settings& s) { s.autoreply.paid = "Подтвердите заказ"; },
            "В тексте «После оплаты» есть просьба подтвердить заказ. До выполнения заказа "
            "Zuvelo это запрещает (п. 2.1.2)"),
        normalised(
            "the confirmation request is allowed after confirmation",
            [](Settings& s) { s.autoreply.confirmed = "Подтвердите заказ"; },
            [](Settings& s) { s.autoreply.confirmed = "Подтвердите заказ"; }),
        refused(
            "51 rules, all disabled",
            [](Settings& s) {
                // Clearing first makes the count exactly 51 and keeps default ids from colliding
                // with the new ones. Ids 1 to 51 are distinct, so the limit is the rule that
                // fires, and it counts disabled rules too.
                s.autoreply.rules.clear();
                for (std::uint64_t id = 1; id <= 51; ++id) {
                    s.autoreply.rules.push_back(reply(id, false, "", "", ""));
                }
            },
            "В авто-ответах можно держать до 50 ответов"),
        refused(
            "a repeated rule id",
            [](Settings& s) { s.autoreply.rules.push_back(reply(1, false, "", "", "")); },
            "В авто-ответах повторяется ответ"),
        refused(
            "a rule id 0", [](Settings& s) { s.autoreply.rules = {reply(0, false, "", "", "")}; },
            "В авто-ответах повторяется ответ"),
        refused(
            "a contact in a rule is named by the rule",
            [](Settings& s) { s.autoreply.rules = {reply(3, false, " Связь ", "", "@contact")}; },
            "В тексте «Связь» похоже на контакт или ссылку. Zuvelo это запрещает (п. 1.1 и "
            "2.1.12)"),
        refused(
            "an enabled unnamed rule without triggers",
            [](Settings& s) { s.autoreply.rules = {reply(3, true, "  ", " , ", "Текст")}; },
            "У ответа «ответ» задайте слова-триггеры и текст"),
        refused(
            "a repeated paid variant",
            [](Settings& s) {
                // The id 2 alone makes these a repeat; the texts are empty so that no text rule
                // can refuse first.
                s.autoreply.paid_variants = {{2, "", ""}, {2, "", ""}};
            },
            "В сообщениях после оплаты повторяется вариант"),
    });
    // Exactly 50 rules pass.
    Settings fifty = default_settings();
    // Without this the default rules would push the count over 50 and could repeat an id from the
    // loop.
    fifty.autoreply.rules.clear();
    for (std::uint64_t id = 1; id <= 50; ++id) {
        fifty.autoreply.rules.push_back(reply(id, false, "", "", ""));
    }
    EXPECT_TRUE(validate_settings(fifty).ok());
}

// Only the two identifying values are set. A node of 0 stands for no chosen section, and the name
// stays empty, which the naming row below depends on.
CheckRule check_rule(std::uint64_t id, std::uint64_t node) {
    CheckRule rule;
    rule.id = id;
    rule.node_id = node;
    return rule;
}

// Some rows break two rules to fix their order. A rule with both id 0 and node 0 is refused for
// the section, and a buying rule with neither a maximum price nor a daily budget is refused for
// the price. That second row depends on the default budget not being enough for buying.
TEST(ValidateChecker, Table) {
    testing::run_cases({
        normalised(
            "rule fields",
            [](Settings& s) {
                // The expected tree leaves the budget alone, so a negative one must end up as the
                // default value.
                s.checker.daily_budget = -1;
                // The daily limit is held between 1 and 100; the next row covers the lower end.
                s.checker.daily_limit = 500;
                auto rule = check_rule(1, 7);
                // The section itself is kept as given, spaces included, 72 characters in all. The
                // empty name is filled from its trimmed form, 70 characters, without the cut to 60
                // that reply names get.
                rule.section = " " + repeat("с", 70) + " ";
                rule.include = "a,,b";
                rule.exclude = " x\n";
                // The negative minimum is expected back as the value of a newly built rule. The
                // numbers that follow are pulled to the nearest bound: discount 120 to 95, stars 9
                // to 5, quantity 0 to 1, markup 5000 to 1000.
                rule.min_price = -5;
                rule.min_discount = 120;
                rule.min_stars = 9;
                rule.quantity = 0;
                rule.resale_markup = 5000;
                // The interval runs from 10 to 600 seconds: 3 is raised to 10 here, and 900 in the
                // second rule is lowered to 600.
                rule.interval_secs = 3;
                // Filters and buyer fields differ. Both lose entries with a blank value, but a
                // kept filter value stays " 1 " with its spaces, while a buyer value is trimmed
                // from " eu " to "eu".
                rule.filters = {{"a", " "}, {"b", " 1 "}};
                rule.buyer = {{"nick", "  "}, {"server", " eu "}};
                auto named = check_rule(2, 8);
                named.name = "  Имя  ";
                named.interval_secs = 900;
                // A maximum of 0 sets no upper bound, so the minimum of 100 does not clash with
                // it.
                named.max_price = 0;
                named.min_price = 100;
                s.checker.rules = {rule, named};
            },
            [](Settings& s) {
                s.checker.daily_limit = 100;
                auto rule = check_rule(1, 7);
                rule.section = " " + repeat("с", 70) + " ";
                rule.name = repeat("с", 70);
                rule.include = "a, b";
                rule.exclude = "x";
                rule.min_discount = 95;
                rule.min_stars = 5;
                rule.quantity = 1;
                rule.resale_markup = 1000;
                rule.interval_secs = 10;
                rule.filters = {{"b", " 1 "}};
                rule.buyer = {{"server", "eu"}};
                auto named = check_rule(2, 8);
                named.name = "Имя";
                named.interval_secs = 600;
                named.min_price = 100;
                s.checker.rules = {rule, named};
            }),
        normalised(
            "daily limit 0 becomes 1", [](Settings& s) { s.checker.daily_limit = 0; },
            [](Settings& s) { s.checker.daily_limit = 1; }),
        refused(
            "21 rules",
            [](Settings& s) {
                // Distinct ids and a valid node leave the count of 21 as the reason for refusal.
                for (std::uint64_t id = 1; id <= 21; ++id) {
                    s.checker.rules.push_back(check_rule(id, 1));
                }
            },
            "В чекере можно держать до 20 правил"),
        refused(
            "a rule without a section before its id",
            [](Settings& s) { s.checker.rules = {check_rule(0, 0)}; },
            "У правила чекера не выбран раздел"),
        refused(
            "a repeated rule",
            [](Settings& s) {
                // The nodes differ, so it is the shared id 3 that makes the repeat.
                s.checker.rules = {check_rule(3, 1), check_rule(3, 2)};
            },
            "В чекере повторяется правило"),
        refused(
            "minimum above maximum",
            [](Settings& s) {
                // The action is left alone, so the price order is checked for a rule that does not
                // buy as well.
                auto rule = check_rule(3, 1);
                rule.name = "Дёшево";
                rule.min_price = 10;
                rule.max_price = 5;
                s.checker.rules = {rule};
            },
            "В правиле «Дёшево» минимальная цена больше максимальной"),
        refused(
            "buying without a maximum price",
            [](Settings& s) {
                auto rule = check_rule(3, 1);
                rule.name = "Купить";
                rule.min_price = 100;
                rule.action = CheckAction::Buy;
                s.checker.rules = {rule};
            },
            "Для автопокупки в правиле «Купить» задайте максимальную цену"),
        refused(
            "buying without a daily budget",
            [](Settings& s) {
                auto rule = check_rule(3, 1);
                rule.max_price = 100;
                rule.action = CheckAction::Buy;
                s.checker.rules = {rule};
            },
            "Для автопокупки задайте дневной бюджет чекера"),
    });
}

// The game name is padded on purpose, so that each row also shows it trimmed, in the result or in
// the message. The chat is not switched on here, which lets rows pass an empty text list.
PromoChat chat(std::uint64_t id, std::uint64_t game_id, std::vector<std::string> texts) {
    PromoChat c;
    c.id = id;
    c.game_id = game_id;
    c.game = " Игра ";
    c.texts = std::move(texts);
    return c;
}

// The message for a second chat on one game names the later chat, which is why that row renames
// it.
TEST(ValidatePromo, Table) {
    testing::run_cases({
        normalised(
            "texts trimmed, blanks and repeats dropped, interval clamped",
            [](Settings& s) {
                // Trimming comes before the repeat check, so " Скупаю " and "Скупаю" become one.
                // The five entries shrink to three, exactly the limit, which shows that the limit
                // is applied to the cleaned list.
                auto c = chat(1, 5, {" Скупаю ", "Скупаю", "  ", "Куплю", "Возьму"});
                // Intervals are held between 30 and 1440 minutes, so 5 becomes 30 and 3000 below
                // becomes 1440.
                c.interval_minutes = 5;
                auto late = chat(2, 6, {});
                late.interval_minutes = 3000;
                s.promo.chats = {c, late};
            },
            [](Settings& s) {
                auto c = chat(1, 5, {"Скупаю", "Куплю", "Возьму"});
                c.game = "Игра";
                c.interval_minutes = 30;
                auto late = chat(2, 6, {});
                late.game = "Игра";
                late.interval_minutes = 1440;
                s.promo.chats = {c, late};
            }),
        refused(
            "six chats",
            [](Settings& s) {
                // Each chat has its own id and its own game, so neither repeat rule can answer
                // before the limit of 5.
                for (std::uint64_t id = 1; id <= 6; ++id) s.promo.chats.push_back(chat(id, id, {}));
            },
            "Объявления можно держать не больше чем в 5 чатах"),
        refused(
            "a chat without a game", [](Settings& s) { s.promo.chats = {chat(1, 0, {})}; },
            "У объявления не выбрана игра"),
        refused(
            "a repeated chat id",
            [](Settings& s) {
                // Different games keep the rule of one chat per game out of this row.
                s.promo.chats = {chat(1, 5, {}), chat(1, 6, {})};
            },
            "В объявлениях повторяется чат"),
        refused(
            "a second chat for the same game",
            [](Settings& s) {
                // The id is new and the game id 5 is shared: chats are matched by game id, not by
                // game name.
                auto second = chat(2, 5, {});
                second.game = " Другая ";
                s.promo.chats = {chat(1, 5, {}), second};
            },
            "Для «Другая» уже есть объявление, в один чат хватит одного"),
        refused(
            "a sale ad", [](Settings& s) { s.promo.chats = {chat(1, 5, {"Продаю золото"})}; },
            "В объявлении для «Игра» есть продажа. В чатах Zuvelo можно только скупать, "
            "продавать там запрещено (п. 1.7)"),
        refused(
            "four different texts",
            [](Settings& s) {
                // All four differ after trimming, so none can be dropped to get down to three.
                s.promo.chats = {chat(1, 5, {"a", "b", "c", "d"})};
            },
            "Для «Игра» можно до 3 вариантов текста"),
        refused(
            "an enabled chat with blank texts",
            [](Settings& s) {
                // Both texts are dropped as blank, which leaves an enabled chat with nothing to
                // post.
                auto c = chat(1, 5, {" ", ""});
                c.enabled = true;
                s.promo.chats = {c};
            },
            "Напишите текст объявления для «Игра»"),
    });
}

}  // namespace
}  // namespace zl::autopilot
