// Auto-replies, the checker and the promotion chats.

#include "autopilot/text_checks.hpp"
#include "autopilot/validate_forms.hpp"
#include "autopilot/validate_steps.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <unordered_set>

namespace zl::autopilot {
namespace {

constexpr std::size_t max_reply_rules = 50;
constexpr std::size_t max_check_rules = 20;
constexpr std::size_t max_promo_chats = 5;
constexpr std::size_t max_promo_texts = 3;
constexpr std::size_t max_rule_name = 60;

// Rewrites the rule in place before judging it, so the final check sees the normalised triggers.
core::Result<void> validate_reply_rule(ReplyRule& rule) {
    rule.name = trimmed_cut(rule.name, max_rule_name);
    const std::string label = rule.name.empty() ? "ответ" : rule.name;
    ZL_TRY_VALID(check_text_field(rule.text, label, false));
    rule.triggers = normalize_keyword_list(rule.triggers);
    // A cooldown of 0 becomes 1 minute, and anything above a day becomes 1440.
    rule.cooldown_minutes = clamp_range<std::uint32_t>(rule.cooldown_minutes, 1, 1440);
    // A disabled rule may be saved half filled. Triggers such as " , " were normalised to an empty
    // text above and count as missing.
    if (rule.enabled && (rule.triggers.empty() || rule.text.empty())) {
        return invalid_settings(
            fill_message("У ответа «{}» задайте слова-триггеры и текст", {label}));
    }
    return {};
}

// Expects a daily budget the caller has already normalised, since it is only compared with 0 here.
core::Result<void> validate_check_rule(CheckRule& rule, double daily_budget) {
    rule.name = trimmed_cut(rule.name, max_rule_name);
    // The section serves as the name when none was given; it is trimmed but not cut to the name
    // limit.
    if (rule.name.empty()) rule.name = trimmed(rule.section);
    rule.include = normalize_keyword_list(rule.include);
    rule.exclude = normalize_keyword_list(rule.exclude);
    rule.min_price = non_negative_amount(rule.min_price);
    rule.max_price = non_negative_amount(rule.max_price);
    // Only the upper end needs a bound, as the type is unsigned and 0 is a valid minimum.
    rule.min_discount = std::min<std::uint32_t>(rule.min_discount, 95);
    rule.min_stars = std::min<std::uint8_t>(rule.min_stars, 5);
    rule.quantity = clamp_range<std::uint32_t>(rule.quantity, 1, 10000);
    rule.resale_markup = capped_amount(rule.resale_markup, 1000);
    rule.interval_secs = clamp_range<std::uint32_t>(rule.interval_secs, 10, 600);
    drop_blank_filters(rule.filters);
    // Trimming has to come first: drop_empty_values removes only truly empty texts, so a value of
    // blanks would otherwise stay.
    for (auto& [key, value] : rule.buyer) value = trimmed(value);
    drop_empty_values(rule.buyer);
    // A maximum of 0 counts as not set, so a minimum of 5 with a maximum of 0 passes this check.
    if (rule.max_price > 0 && rule.min_price > rule.max_price) {
        return invalid_settings(
            fill_message("В правиле «{}» минимальная цена больше максимальной", {rule.name}));
    }
    // Buying needs both a price ceiling and a budget. Negative and non-finite amounts have already
    // become 0, so comparing with 0 catches them too.
    if (rule.action == CheckAction::Buy) {
        if (rule.max_price == 0) {
            return invalid_settings(fill_message(
                "Для автопокупки в правиле «{}» задайте максимальную цену", {rule.name}));
        }
        if (daily_budget == 0) {
            return invalid_settings("Для автопокупки задайте дневной бюджет чекера");
        }
    }
    return {};
}

// Builds the accepted texts in a separate list and replaces chat.texts only once all of them have
// passed and their number fits.
core::Result<void> validate_promo_chat(PromoChat& chat) {
    std::vector<std::string> kept;
    for (const auto& text : chat.texts) {
        auto checked = check_promo_text(chat.game, text);
        if (!checked) return std::move(checked).error();
        // Blank and repeated texts are skipped before the count is checked, so five entries with
        // three distinct texts are accepted. Repeats are compared in their checked form.
        if (checked->empty() || std::find(kept.begin(), kept.end(), *checked) != kept.end()) {
            continue;
        }
        kept.push_back(std::move(*checked));
    }
    if (kept.size() > max_promo_texts) {
        return invalid_settings(fill_message("Для «{}» можно до {} вариантов текста",
                                             {chat.game, std::to_string(max_promo_texts)}));
    }
    chat.texts = std::move(kept);
    chat.interval_minutes = clamp_range<std::uint32_t>(chat.interval_minutes, 30, 1440);
    // A chat that is switched off may be kept without any text.
    if (chat.enabled && chat.texts.empty()) {
        return invalid_settings(fill_message("Напишите текст объявления для «{}»", {chat.game}));
    }
    return {};
}

}  // namespace

// Checks and normalises in one pass over the same object. A refusal returns at once and leaves the
// earlier changes in place, so the object is fit for use only after success.
core::Result<void> validate_autoreply(AutoReply& a) {
    ZL_TRY_VALID(check_text_field(a.greeting, "Приветствие", false));
    ZL_TRY_VALID(check_text_field(a.away, "Нет на месте", false));
    ZL_TRY_VALID(check_text_field(a.paid, "После оплаты", false));
    ZL_TRY_VALID(check_text_field(a.confirmed, "После подтверждения", true));
    // The hours are checked only while the away reply is on; otherwise they are kept as written.
    if (a.away_enabled && !(is_valid_clock_time(a.away_from) && is_valid_clock_time(a.away_to))) {
        return invalid_settings("Время «Нет на месте» нужно в виде 23:00");
    }
    if (a.rules.size() > max_reply_rules) {
        return invalid_settings("В авто-ответах можно держать до 50 ответов");
    }
    UniqueIds rule_ids;
    for (auto& rule : a.rules) {
        // An id of 0 is refused here as well, with the same message as a repeat.
        if (!rule_ids.add(rule.id)) return invalid_settings("В авто-ответах повторяется ответ");
        ZL_TRY_VALID(validate_reply_rule(rule));
    }
    // A separate set, so a variant may share its id with a reply rule.
    UniqueIds variant_ids;
    for (auto& variant : a.paid_variants) {
        if (!variant_ids.add(variant.id)) {
            return invalid_settings("В сообщениях после оплаты повторяется вариант");
        }
        variant.keywords = normalize_keyword_list(variant.keywords);
        ZL_TRY_VALID(check_text_field(variant.text, "После оплаты", false));
    }
    // An enabled greeting without text gets the default one, whereas an enabled reply rule without
    // text is refused.
    if (a.greeting_enabled && a.greeting.empty()) {
        a.greeting = default_autoreply_settings().greeting;
    }
    return {};
}

// The budget is normalised before the loop because each buying rule is judged against it.
core::Result<void> validate_checker(Checker& c) {
    c.daily_budget = non_negative_amount(c.daily_budget);
    c.daily_limit = clamp_range<std::uint32_t>(c.daily_limit, 1, 100);
    if (c.rules.size() > max_check_rules) {
        return invalid_settings(
            fill_message("В чекере можно держать до {} правил", {std::to_string(max_check_rules)}));
    }
    UniqueIds ids;
    for (auto& rule : c.rules) {
        if (rule.node_id == 0) return invalid_settings("У правила чекера не выбран раздел");
        if (!ids.add(rule.id)) return invalid_settings("В чекере повторяется правило");
        ZL_TRY_VALID(validate_check_rule(rule, c.daily_budget));
    }
    return {};
}

core::Result<void> validate_promo(Promo& promo) {
    if (promo.chats.size() > max_promo_chats) {
        return invalid_settings(fill_message("Объявления можно держать не больше чем в {} чатах",
                                             {std::to_string(max_promo_chats)}));
    }
    UniqueIds ids;
    // Two sets are needed: entries must differ by their own id and also by game, since two entries
    // with different ids could still post to the same chat.
    std::unordered_set<std::uint64_t> games;
    for (auto& chat : promo.chats) {
        if (chat.game_id == 0) return invalid_settings("У объявления не выбрана игра");
        if (!ids.add(chat.id)) return invalid_settings("В объявлениях повторяется чат");
        // Trimmed before use, because the refusals below and the text check take the chat's name
        // from here.
        chat.game = trimmed(chat.game);
        if (!games.insert(chat.game_id).second) {
            return invalid_settings(fill_message(
                "Для «{}» уже есть объявление, в один чат хватит одного", {chat.game}));
        }
        ZL_TRY_VALID(validate_promo_chat(chat));
    }
    return {};
}

}  // namespace zl::autopilot
