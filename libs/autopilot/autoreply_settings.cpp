/*
 * Builds the default auto-reply settings, with ready texts and three sample rules, and finds a
 * JSON key's position in a record. The sample rules are made through make_reply_rule, so they
 * start disabled. The AutoReply record in autoreply_settings_json.hpp takes its defaults from
 * here, and the matchers read the field lists of that header, which keeps the key names in one
 * place.
 */
#include "autopilot/autoreply_settings.hpp"

#include "autopilot/autoreply_settings_json.hpp"

namespace zl::autopilot {

// Buyer texts stay as written; the formatter miscounts the width of emoji here.
// clang-format off
ReplyRule make_reply_rule(std::uint64_t id, std::string_view name, std::string_view triggers,
                          std::string_view text) {
    ReplyRule rule;
    rule.id = id;
    // Overrides the member default, which is true.
    rule.enabled = false;
    rule.name = name;
    rule.triggers = triggers;
    rule.whole_word = false;
    rule.text = text;
    rule.cooldown_minutes = 60;
    return rule;
}

AutoReply default_autoreply_settings() {
    AutoReply reply;
    reply.enabled = false;
    // The greeting is the one part switched on, while `enabled` above is off.
    reply.greeting_enabled = true;
    // {покупатель} here and {заказ} below are stored as literal text; nothing is filled in at this
    // point.
    reply.greeting = "Здравствуйте, {покупатель}! 👋 Спасибо, что написали, скоро отвечу.";
    reply.away_enabled = false;
    // The span crosses midnight: it starts later in the day than it ends, so a plain "from <= now
    // and now < to" test would never hold.
    reply.away_from = "23:00";
    reply.away_to = "09:00";
    reply.away =
        "Сейчас я не на связи, отвечу утром ☀️ Если у лота автовыдача, товар придёт "
        "сразу после оплаты.";
    reply.rules.reserve(3);
    reply.rules.push_back(
        make_reply_rule(1, "Наличие", "в наличии, есть ли, актуально, остались",
                        "Да, всё, что выставлено, в наличии ✅ Можно сразу оформлять заказ."));
    reply.rules.push_back(make_reply_rule(
        2, "Сроки выдачи", "как быстро, сколько ждать, когда выдача, долго ли",
        "Обычно выдаю в течение нескольких минут после оплаты ⚡ Если меня нет на месте, "
        "отвечу при первой возможности."));
    reply.rules.push_back(make_reply_rule(
        3, "Гарантия", "гарантия, гарантии, вернёте, возврат",
        "Работаю честно: если что-то пойдёт не так, решим в чате заказа или через "
        "арбитраж Zuvelo 🤝"));
    reply.paid_enabled = false;
    reply.paid =
        "Спасибо за покупку, {покупатель}! 🙌 Заказ {заказ} принят, уже занимаюсь. Если "
        "появятся вопросы, пишите сюда в чат.";
    reply.confirmed_enabled = false;
    reply.confirmed =
        "Спасибо, что подтвердили заказ {заказ}! Буду рад видеть вас снова 🤝";
    return reply;
}

// "greetingEnabled" gives 1, its place counted from 0; "greeting_enabled" gives nothing.
std::optional<std::size_t> match_autoreply_settings_key(std::string_view key) {
    return core::json_record_key_index<AutoReply>(key);
}

std::optional<std::size_t> match_reply_rule_key(std::string_view key) {
    return core::json_record_key_index<ReplyRule>(key);
}

std::optional<std::size_t> match_order_variant_key(std::string_view key) {
    return core::json_record_key_index<OrderVariant>(key);
}
// clang-format on

}  // namespace zl::autopilot
