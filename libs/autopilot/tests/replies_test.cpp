/*
 * Checks how an automatic reply is put together from a greeting, the first fitting rule and an
 * away text, and how the texts are cleaned on the way. The tests start from one sample section,
 * change a detail and render it with a fixed local time, so no result depends on the real clock.
 * The last two tables cover the helpers for comparing words and for tidying spaces.
 */
#include "autopilot/replies.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zl::autopilot {
namespace {

using namespace std::chrono;
using Labels = std::vector<std::string>;

// 09:05 on the 7th of March, local.
const core::Clock::LocalTime kMorning = local_days{year{2025} / March / 7} + hours(9) + minutes(5);

// Fields that are not passed in, such as the cooldown, keep the defaults of ReplyRule.
ReplyRule rule(std::string name, std::string triggers, std::string text, bool whole_word = false,
               bool enabled = true) {
    ReplyRule out;
    out.name = std::move(name);
    out.triggers = std::move(triggers);
    out.text = std::move(text);
    out.whole_word = whole_word;
    out.enabled = enabled;
    return out;
}

// A greeting, an away text and one rule; the switches of the section as a seller leaves them
// off, which must not matter to the preview.
AutoReply section() {
    AutoReply reply;
    reply.greeting_enabled = true;
    reply.greeting = "Здравствуйте, {покупатель}!";
    reply.away = "Я отвечу позже.";
    reply.away_enabled = false;
    // These hours end five minutes before kMorning. An away text in a result therefore comes from
    // the away argument and not from the time.
    reply.away_from = "23:00";
    reply.away_to = "09:00";
    // The commas separate two triggers, and either one is enough. The placeholder in the answer is
    // filled with the time of the context, 09:05.
    reply.rules = {rule("Сроки выдачи", "как быстро, сколько ждать", "Выдаю за {время}.")};
    return reply;
}

// The preview context supplies sample values: the buyer is neo_gamer and the nickname is "ваш
// ник", while order, lot and sum are blank.
ReplyPreview render(const AutoReply& reply, std::string_view message, bool first_contact,
                    bool away) {
    return render_auto_reply(reply, message, first_contact, away, preview_reply_context(kMorning));
}

// Pieces come in a fixed order, greeting, rule answer, away text, with an empty line between them,
// and the labels follow the same order. At most one rule answers: the first that is enabled, has a
// text that is not blank and matches the message.
TEST(RenderAutoReply, ChoosesThePieces) {
    const struct {
        const char* name;
        std::function<void(AutoReply&)> edit;
        std::string message;
        bool first_contact;
        bool away;
        // No value means that no piece was chosen. An empty text is different: the greeting
        // "{заказ}" was chosen and labelled, but its placeholder rendered to nothing.
        std::optional<std::string> text;
        Labels labels;
    } cases[] = {
        {"greeting on first contact",
         {},
         "привет",
         true,
         false,
         "Здравствуйте, neo_gamer!",
         {"приветствие"}},
        {"greeting switched off",
         [](AutoReply& r) { r.greeting_enabled = false; },
         "привет",
         true,
         false,
         std::nullopt,
         {}},
        {"no greeting after the first contact", {}, "привет", false, false, std::nullopt, {}},
        {"greeting of spaces",
         [](AutoReply& r) { r.greeting = " \u00a0\t "; },
         "привет",
         true,
         false,
         std::nullopt,
         {}},
        {"away while the away hours are off and over",
         {},
         "привет",
         false,
         true,
         "Я отвечу позже.",
         {"нет на месте"}},
        {"away text of spaces",
         [](AutoReply& r) { r.away = "  "; },
         "привет",
         false,
         true,
         std::nullopt,
         {}},
        {"all three, one empty line apart",
         {},
         "А как быстро выдача?",
         true,
         true,
         "Здравствуйте, neo_gamer!\n\nВыдаю за 09:05.\n\nЯ отвечу позже.",
         {"приветствие", "«Сроки выдачи»", "нет на месте"}},
        {"first of two matching rules",
         [](AutoReply& r) { r.rules.push_back(rule("Второе", "быстро", "Второй ответ")); },
         "как быстро",
         false,
         false,
         "Выдаю за 09:05.",
         {"«Сроки выдачи»"}},
        {"disabled rule passed over",
         [](AutoReply& r) {
             // A disabled rule does not end the search, so the next matching rule gives the
             // answer.
             r.rules[0].enabled = false;
             r.rules.push_back(rule("Второе", "быстро", "Второй ответ"));
         },
         "как быстро",
         false,
         false,
         "Второй ответ",
         {"«Второе»"}},
        {"blank rule text passed over",
         [](AutoReply& r) {
             // A matching rule with a blank text is treated like a disabled one and does not block
             // the rules after it.
             r.rules[0].text = " \n ";
             r.rules.push_back(rule("Второе", "быстро", "Второй ответ"));
         },
         "как быстро",
         false,
         false,
         "Второй ответ",
         {"«Второе»"}},
        {"punctuation only matches no rule, greeting and away stay",
         [](AutoReply& r) { r.rules = {rule("Любое", "?", "Ответ")}; },
         "?!… —",
         true,
         true,
         "Здравствуйте, neo_gamer!\n\nЯ отвечу позже.",
         {"приветствие", "нет на месте"}},
        {"empty message", {}, "", false, false, std::nullopt, {}},
        {"part of a word without whole words",
         [](AutoReply& r) { r.rules = {rule("Цены", "цен", "Ответ")}; },
         "Какая цена?",
         false,
         false,
         "Ответ",
         {"«Цены»"}},
        {"part of a word with whole words",
         [](AutoReply& r) { r.rules = {rule("Цены", "цен", "Ответ", true)}; },
         "Какая цена?",
         false,
         false,
         std::nullopt,
         {}},
        {"a phrase as whole words",
         [](AutoReply& r) { r.rules = {rule("Дела", "как дела", "Отлично", true)}; },
         "Привет, как дела?",
         false,
         false,
         "Отлично",
         {"«Дела»"}},
        {"trigger with Ё, message with Е",
         [](AutoReply& r) { r.rules = {rule("Ёлка", "ЁЛКА", "Есть")}; },
         "есть елка?",
         false,
         false,
         "Есть",
         {"«Ёлка»"}},
        {"trigger with Е, message with Ё",
         [](AutoReply& r) { r.rules = {rule("Ёлка", "елка", "Есть", true)}; },
         "ЁЛКА есть?",
         false,
         false,
         "Есть",
         {"«Ёлка»"}},
        {"commas and spaces around one word",
         [](AutoReply& r) { r.rules = {rule("Цена", " , ,цена , ,, ", "Ответ")}; },
         "цена?",
         false,
         false,
         "Ответ",
         {"«Цена»"}},
        {"empty pieces never match",
         [](AutoReply& r) { r.rules = {rule("Пусто", " , ,  ,", "Ответ")}; },
         "привет",
         false,
         false,
         std::nullopt,
         {}},
        {"a line break inside a trigger joins its words",
         [](AutoReply& r) { r.rules = {rule("Два", "как\nбыстро", "Ответ", true)}; },
         "как быстро?",
         false,
         false,
         "Ответ",
         {"«Два»"}},
        {"unnamed rule",
         [](AutoReply& r) { r.rules[0].name.clear(); },
         "сколько ждать",
         false,
         false,
         "Выдаю за 09:05.",
         {"«ответ»"}},
        {"rule named with spaces",
         [](AutoReply& r) { r.rules[0].name = "  "; },
         "сколько ждать",
         false,
         false,
         "Выдаю за 09:05.",
         {"«  »"}},
        {"greeting that renders to nothing",
         [](AutoReply& r) { r.greeting = "{заказ}"; },
         "привет",
         true,
         false,
         "",
         {"приветствие"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row edits a fresh section, so a change made for one case cannot reach the next.
        AutoReply reply = section();
        // Rows written with {} hold an empty std::function, and calling one would throw
        // std::bad_function_call.
        if (c.edit) c.edit(reply);
        const ReplyPreview got = render(reply, c.message, c.first_contact, c.away);
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.labels, c.labels);
    }
}

// The preview depends on the first_contact and away arguments, not on the section's own switches.
// The message matches the rule on first contact, so greeting and answer are present in both
// rounds, and the second round adds the away text.
TEST(RenderAutoReply, SectionSwitchesAndCooldownsDoNotChangeTheAnswer) {
    AutoReply off = section();
    AutoReply on = section();
    on.enabled = true;
    on.away_enabled = true;
    // This range contains 09:05, unlike the one in the other section, so a renderer that looked at
    // the hours would give two different answers.
    on.away_from = "00:00";
    on.away_to = "23:59";
    on.paid_enabled = true;
    on.confirmed_enabled = true;
    on.rules[0].cooldown_minutes = 0;
    for (const bool away : {false, true}) {
        EXPECT_EQ(render(off, "как быстро", true, away), render(on, "как быстро", true, away));
    }
}

// Placeholders are filled first and the gaps they leave are closed afterwards: "{лот} за {сумма}
// !" turns into " за  !" and ends as "за!". Names must match exactly, so an unknown name, a
// capital letter or an inner space leaves the braces in the text. Lines are tidied one by one, and
// blank lines at both ends are dropped.
TEST(RenderAutoReply, FillsPlaceholdersAndTidiesTheLines) {
    const struct {
        std::string greeting;
        std::string text;
    } cases[] = {
        {"Здравствуйте, {покупатель}! Ваш заказ {заказ}.", "Здравствуйте, neo_gamer! Ваш заказ."},
        {"{ник}: {лот} за {сумма} !", "ваш ник: за!"},
        {"Сейчас {время}, {дата}. {время}!", "Сейчас 09:05, 07.03. 09:05!"},
        {"Про {заказы} и {Заказ} и {время }", "Про {заказы} и {Заказ} и {время }"},
        {"Строка 1\r\nСтрока  2 \r\n\r\n  Строка 3\r\n", "Строка 1\nСтрока 2\n\nСтрока 3"},
        // A carriage return alone is no line break.
        {"a\rb", "a\rb"},
        {"\n\n  Текст  \n\n", "Текст"},
    };
    for (const auto& c : cases) {
        AutoReply reply = section();
        reply.greeting = c.greeting;
        // With an empty message and away off, the greeting is the only piece, so the result shows
        // its rendering alone.
        EXPECT_EQ(render(reply, "", true, false).text, c.text) << c.greeting;
    }
}

TEST(RenderAutoReply, ABlankBuyerTakesItsCommaAndSpaceAlong) {
    AutoReply reply = section();
    reply.greeting = "Здравствуйте, {покупатель}! Спасибо {покупатель}. {покупатель}";
    ReplyContext context = preview_reply_context(kMorning);
    // A buyer made of spaces and tabs counts as absent. The comma before the name goes too, so
    // "Здравствуйте, {покупатель}!" becomes "Здравствуйте!" and not "Здравствуйте,!".
    context.buyer = " \t";
    EXPECT_EQ(render_auto_reply(reply, "", true, false, context).text, "Здравствуйте! Спасибо.");
    // Spaces around a real name are trimmed before it is put in.
    context.buyer = "  Олег ";
    EXPECT_EQ(render_auto_reply(reply, "", true, false, context).text,
              "Здравствуйте, Олег! Спасибо Олег. Олег");
}

TEST(RenderAutoReply, TimeAndDateComeFromTheGivenLocalClock) {
    AutoReply reply = section();
    reply.greeting = "{время} {дата}";
    // The 59 seconds are cut off and not rounded up, which would move the text to the next day and
    // year. The day is written before the month.
    const auto late = local_days{year{2024} / December / 31} + hours(23) + minutes(59) + 59s;
    const auto context = preview_reply_context(late);
    EXPECT_EQ(render_auto_reply(reply, "", true, false, context).text, "23:59 31.12");
}

// Letters become lowercase, ё becomes е, and each run of other characters shrinks to one space,
// with none at the ends. Digits stay joined to the letters beside them, as in "100руб". Text made
// only of punctuation becomes empty.
TEST(NormalizeForMatch, Table) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Сколько  СТОИТ ёлка?!", "сколько стоит елка"},
        {"ЁЖИК", "ежик"},
        {"?!… — ,.", ""},
        {"", ""},
        {"  \t\u00a0 ", ""},
        {"Цена:100руб\nв\tналичии", "цена 100руб в наличии"},
        {"CS2 — skin_AK-47", "cs2 skin ak 47"},
        {"Ⅻ ½ ٣", "ⅻ ½ ٣"},  // numerals of every kind are digits
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_for_match(c.in), c.out) << c.in;
}

// Runs of plain spaces shrink to one, the ends are trimmed, and a space before a comma, full stop
// or exclamation mark is removed. A question mark or colon keeps the space before it.
TEST(TidySpaces, Table) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"  Привет ,  мир  ! ", "Привет, мир!"},
        {"Итак . Конец", "Итак. Конец"},
        {"a , , b", "a,, b"},
        {"Вопрос ? Ответ : да", "Вопрос ? Ответ : да"},
        {"a\t,b", "a\t,b"},           // a tab is no space here
        {"a\u00a0,b", "a\u00a0,b"},   // nor is a no-break space
        {"\t a  b \t", "\t a b \t"},  // nor are they trimmed
        {"", ""},
        {"     ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tidy_spaces(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zl::autopilot
