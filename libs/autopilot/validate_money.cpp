// Withdraw, reviews with the support ticket of orders, raise and the undercut rules.

#include "autopilot/text_checks.hpp"
#include "autopilot/validate_forms.hpp"
#include "autopilot/validate_steps.hpp"
#include "core/text.hpp"

#include <algorithm>

namespace zl::autopilot {
namespace {

// Nine kept breaks separate ten lines, so this is one less than the number of lines allowed.
constexpr std::size_t review_max_breaks = 9;
constexpr std::size_t review_max_chars = 999;

// At most ten lines (text after a dropped break continues the tenth) and 999
// characters; the result is not trimmed again.
std::string normalize_review_text(std::string_view text) {
    const auto body = core::trim(text);
    std::string out;
    out.reserve(body.size());
    std::size_t breaks = 0;
    // Counts whole characters, not bytes, so a Cyrillic letter of two bytes uses up one of the
    // 999. A dropped break is not counted.
    std::size_t kept = 0;
    std::size_t pos = 0;
    while (pos < body.size() && kept < review_max_chars) {
        const std::size_t start = pos;
        const char32_t c = core::next_scalar(body, pos);
        // The old value of the counter is compared: breaks one to nine see 0 to 8 and stay, the
        // tenth sees 9 and is skipped. The position has already moved past the break, so skipping
        // it cannot stall the loop.
        if (c == U'\n' && breaks++ >= review_max_breaks) continue;
        out.append(body.substr(start, pos - start));
        ++kept;
    }
    return out;
}

}  // namespace

// Works in two stages: the fields are normalised whether or not withdrawal is on, then
// completeness is demanded only of an enabled section. A half-filled form can therefore be saved
// while the switch is off.
core::Result<void> validate_withdraw(Withdraw& w) {
    w.threshold = non_negative_amount(w.threshold);
    w.reserve = non_negative_amount(w.reserve);
    w.fee_percent = capped_amount(w.fee_percent, 50);
    w.wallet = trimmed(w.wallet);
    w.channel = trimmed(w.channel);
    w.interval_minutes = std::max<std::uint32_t>(w.interval_minutes, 5);
    // Only the "fps" channel keeps a bank, so a leftover choice vanishes when the channel changes.
    // The channel must be trimmed before this test, or " fps " would lose its bank.
    if (w.channel != "fps") w.bank.reset();
    if (!w.enabled) return {};
    if (w.channel.empty() || w.wallet.empty()) {
        return invalid_settings("Для автовывода выберите способ и реквизиты");
    }
    if (w.channel == "fps" && (!w.bank || w.bank->empty())) {
        return invalid_settings("Для вывода по СБП выберите банк");
    }
    if (w.threshold == 0) return invalid_settings("Порог автовывода должен быть больше нуля");
    return {};
}

// Rebuilds the review templates as exactly five rows, from 5 stars down to 1. If a rating occurs
// twice the first row wins, a missing one gets the default, and rows with other ratings fall away.
// The old list is replaced only after all five rows pass.
core::Result<void> validate_reviews_and_orders(Reviews& reviews, Orders& orders) {
    std::vector<ReviewTemplate> rebuilt;
    rebuilt.reserve(5);
    // The unsigned counter goes from 1 to 0 and ends the loop there, before it could wrap round.
    for (std::uint8_t stars = 5; stars >= 1; --stars) {
        const auto found = std::find_if(reviews.templates.begin(), reviews.templates.end(),
                                        [&](const ReviewTemplate& t) { return t.stars == stars; });
        ReviewTemplate kept =
            found != reviews.templates.end() ? *found : make_default_review_template(stars);
        kept.stars = stars;
        kept.text = normalize_review_text(kept.text);
        // Only an enabled template is refused for a contact or link; a disabled one is still
        // shortened and kept.
        if (kept.enabled && detect_contact_or_link(kept.text)) {
            return invalid_settings(fill_message(
                "В ответе на {} ★ похоже на контакт или ссылку. Zuvelo это запрещает (п. 1.1 и "
                "2.1.12)",
                {std::to_string(stars)}));
        }
        rebuilt.push_back(std::move(kept));
    }
    reviews.templates = std::move(rebuilt);

    // The checked text comes back trimmed, so the emptiness tests further down also catch a text
    // made of spaces.
    ZL_TRY_VALID(check_text_field(reviews.ask_text, "Просьба об отзыве", true));
    // From one day to seven days.
    orders.ticket_hours = clamp_range<std::uint32_t>(orders.ticket_hours, 24, 168);
    ZL_TRY_VALID(check_text_field(orders.ticket_text, "Заявка в поддержку", true));

    if (orders.ticket && orders.ticket_text.empty()) {
        return invalid_settings("Напишите текст заявки в поддержку");
    }
    if (reviews.ask_enabled && reviews.ask_text.empty()) {
        return invalid_settings("Напишите текст просьбы об отзыве");
    }
    // Looks at the rebuilt list, so a template whose text was only white space counts as having
    // none. One enabled row with text is enough.
    const bool answers = std::any_of(reviews.templates.begin(), reviews.templates.end(),
                                     [](const auto& t) { return t.enabled && !t.text.empty(); });
    if (reviews.enabled && !answers) {
        return invalid_settings("Для автоответа включите хотя бы один шаблон с текстом");
    }
    return {};
}

void validate_raise(Raise& raise) {
    // std::unique removes only neighbouring repeats, so the sort has to come first: 7, 3, 7
    // becomes 3, 7, 7 and then 3, 7.
    std::sort(raise.excluded_nodes.begin(), raise.excluded_nodes.end());
    raise.excluded_nodes.erase(
        std::unique(raise.excluded_nodes.begin(), raise.excluded_nodes.end()),
        raise.excluded_nodes.end());
}

core::Result<void> validate_dump(Dump& dump, Checker& checker) {
    dump.currency = trimmed(dump.currency);
    checker.currency = trimmed(checker.currency);
    dump.friends = normalize_user_names(dump.friends);
    dump.targets = normalize_user_names(dump.targets);
    // Disabled lots take part too, so an id cannot be shared between an enabled lot and a disabled
    // one.
    UniqueIds ids;
    for (auto& lot : dump.lots) {
        if (!ids.add(lot.lot_id)) {
            return invalid_settings("В автодемпинге повторяется или пустой лот");
        }
        for (double* amount : {&lot.min, &lot.max, &lot.step, &lot.round, &lot.cost}) {
            *amount = non_negative_amount(*amount);
        }
        lot.min_stars = clamp_range<std::uint8_t>(lot.min_stars, 1, 5);
        lot.interval_secs = std::max<std::uint32_t>(lot.interval_secs, 60);
        lot.keywords = trimmed(lot.keywords);
        // From here on the rules bind enabled lots only; the numbers of a disabled lot are already
        // normalised, but its price bounds may still be unset.
        if (!lot.enabled) continue;
        // Zero stands for a price that was not filled in. Testing it first gives the seller that
        // message instead of the one about a maximum below the minimum.
        if (lot.min == 0 || lot.max == 0) {
            return invalid_settings(
                fill_message("У лота «{}» задайте минимальную и максимальную цену", {lot.title}));
        }
        // Equal bounds pass and pin the lot to one price.
        if (lot.min > lot.max) {
            return invalid_settings(
                fill_message("У лота «{}» максимум меньше минимума", {lot.title}));
        }
    }
    return {};
}

}  // namespace zl::autopilot
