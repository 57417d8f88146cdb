// Telegram Stars and Premium delivery with its gifts subsection.

#include "autopilot/automation_helpers.hpp"
#include "autopilot/text_checks.hpp"
#include "autopilot/validate_forms.hpp"
#include "autopilot/validate_product.hpp"
#include "autopilot/validate_settings.hpp"
#include "autopilot/validate_steps.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace zl::autopilot {
namespace {

constexpr std::uint32_t max_lot_stars = 1000000;
constexpr std::size_t max_skipped_lots = 500;
constexpr std::size_t max_gift_note = 120;

// Drops 0 and the bound ids, sorts, removes repeats and keeps the first 500.
void clean_skipped_lots(std::vector<std::uint64_t>& skipped,
                        const std::vector<std::uint64_t>& bound) {
    keep_unbound_ids(skipped, bound);
    // Sorted before the cut, so the ids that survive are the 500 smallest, whatever order they
    // came in.
    std::sort(skipped.begin(), skipped.end());
    remove_repeats(skipped);
    if (skipped.size() > max_skipped_lots) skipped.resize(max_skipped_lots);
}

// Expects text that check_text_field has already trimmed; by itself it would accept a string of
// spaces.
core::Result<void> require_text(const std::string& text, std::string_view label) {
    if (!text.empty()) return {};
    return invalid_settings(fill_message("Текст «{}» не может быть пустым", {label}));
}

// A signed 64-bit decimal (an optional sign, then ASCII digits) above 0.
bool is_positive_gift_id(std::string_view text) {
    // The sign is only remembered and the digits are added up as a positive number, so "+5" passes
    // and "-5" is refused at the end.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches both an empty text and a lone sign.
    if (text.empty()) return false;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        // The built-ins return true when the result does not fit in 64 bits, which is tested
        // before the value is used. 9223372036854775807 is accepted, and one more is refused.
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, c - '0', &value)) {
            return false;
        }
    }
    return !negative && value > 0;
}

// The kind decides which quantity counts, and the other is set to zero, so a lot switched from
// Premium to Stars keeps no months behind.
core::Result<void> validate_tg_lot(TgLot& lot) {
    lot.title = trimmed(lot.title);
    if (lot.kind == "stars") {
        lot.months = 0;
        // Zero stars becomes 1, while more than a million is refused. The minimum of 50 is not
        // applied here: a lot of 25 passes, as only Premium goes through check_telegram_product.
        lot.stars = std::max<std::uint32_t>(lot.stars, 1);
        if (lot.stars > max_lot_stars) {
            return invalid_settings(fill_message("Лот «{}»: в одном лоте не больше {} звёзд",
                                                 {lot.title, std::to_string(max_lot_stars)}));
        }
        return {};
    }
    if (lot.kind == "premium") {
        lot.stars = 0;
        return wrap_lot_error(lot.title, check_telegram_product(PremiumProduct{lot.months}));
    }
    // An empty or unknown kind ends here; there is no default.
    return invalid_settings(
        fill_message("Лот «{}»: выберите, что он продаёт, Premium или звёзды", {lot.title}));
}

}  // namespace

// Normalises the numbers, checks the texts, then the lots, then the gifts, and compares the
// spending limits last. All but that last step also runs for a disabled section, so a bad text or
// lot is refused even when delivery is off.
core::Result<void> validate_telegram(Telegram& t) {
    t.order_limit = non_negative_amount(t.order_limit);
    t.ton_rub = non_negative_amount(t.ton_rub);
    t.ton_rub_at = std::max<std::int64_t>(t.ton_rub_at, 0);
    t.usdt_rub = non_negative_amount(t.usdt_rub);
    t.usdt_rub_at = std::max<std::int64_t>(t.usdt_rub_at, 0);
    t.margin = capped_amount(t.margin, 100);
    // When a price mode is set, the guard flag is derived from it and the stored flag is
    // overwritten; without a mode the flag keeps its value.
    if (t.price_mode) t.price_guard = *t.price_mode != PriceMode::Off;
    t.lot_markup = capped_amount(t.lot_markup, 1000);
    t.daily_limit = non_negative_amount(t.daily_limit);

    ZL_TRY_VALID(check_text_field(t.ask_text, "Просьба прислать ник", false));
    ZL_TRY_VALID(check_text_field(t.start_text, "Перед отправкой", false));
    // This text has a checker of its own, so the steps of check_text_field are written out: return
    // the refusal, or else store the accepted text.
    auto paid = check_payment_message(t.paid_text);
    if (!paid) return std::move(paid).error();
    t.paid_text = std::move(*paid);
    ZL_TRY_VALID(check_text_field(t.confirm_text, "Проверка ника", false));
    ZL_TRY_VALID(check_text_field(t.done_text, "После выдачи", true));
    ZL_TRY_VALID(check_text_field(t.missing_text, "Ник не найден", false));
    ZL_TRY_VALID(check_text_field(t.small_text, "Меньше 50 звёзд", false));
    ZL_TRY_VALID(check_text_field(t.fail_text, "Ошибка выдачи", false));
    t.funds_wait = std::min<std::uint32_t>(t.funds_wait, 1440);
    // Only the two texts about waiting for funds are refilled from the defaults.
    const Telegram defaults = default_telegram_settings();
    ZL_TRY_VALID(
        check_refilled_field(t.funds_text, "Ждём пополнения кошелька", false, defaults.funds_text));
    ZL_TRY_VALID(check_refilled_field(t.funds_refund_text, "Возврат без пополнения", false,
                                      defaults.funds_refund_text));

    // These five have no fallback, so an empty one is refused. The texts before sending, after
    // payment and for a failed delivery are not on this list.
    ZL_TRY_VALID(require_text(t.ask_text, "Просьба прислать ник"));
    ZL_TRY_VALID(require_text(t.confirm_text, "Проверка ника"));
    ZL_TRY_VALID(require_text(t.done_text, "После выдачи"));
    ZL_TRY_VALID(require_text(t.missing_text, "Ник не найден"));
    ZL_TRY_VALID(require_text(t.small_text, "Меньше 50 звёзд"));

    UniqueIds ids;
    // Collected for two later uses: removing bound lots from the skipped list and keeping gifts
    // off the same ids.
    std::vector<std::uint64_t> lot_ids;
    lot_ids.reserve(t.lots.size());
    for (auto& lot : t.lots) {
        if (!ids.add(lot.lot_id)) return invalid_settings("В выдаче Telegram повторяется лот");
        ZL_TRY_VALID(validate_tg_lot(lot));
        lot_ids.push_back(lot.lot_id);
    }
    // Needs the complete list, so it waits until the loop has seen every lot.
    clean_skipped_lots(t.skipped_lots, lot_ids);
    ZL_TRY_VALID(validate_gifts_settings(t.gifts, lot_ids));

    if (t.enabled) {
        // Zero means the limit was not set. Equal limits pass the comparison that follows.
        if (t.order_limit == 0 || t.daily_limit == 0) {
            return invalid_settings("Задайте лимиты TON на заказ и на сутки");
        }
        if (t.order_limit > t.daily_limit) {
            return invalid_settings("Лимит на заказ больше лимита на сутки");
        }
    }
    return {};
}

// Checks the texts and the note, then the gift lots, then the NFT lots. Ids gather along the way,
// so that one lot serves a single delivery across Stars, Premium, gifts and NFTs.
core::Result<void> validate_gifts_settings(Gifts& g,
                                           const std::vector<std::uint64_t>& telegram_lot_ids) {
    ZL_TRY_VALID(check_text_field(g.ask_text, "Просьба прислать ник", false));
    ZL_TRY_VALID(check_text_field(g.confirm_text, "Проверка ника", false));
    ZL_TRY_VALID(check_text_field(g.done_text, "После отправки", true));
    ZL_TRY_VALID(check_text_field(g.missing_text, "Ник не найден", false));
    ZL_TRY_VALID(check_text_field(g.closed_text, "Подарки закрыты", false));
    ZL_TRY_VALID(check_text_field(g.fail_text, "Ошибка отправки", false));
    ZL_TRY_VALID(require_text(g.ask_text, "Просьба прислать ник"));
    ZL_TRY_VALID(require_text(g.confirm_text, "Проверка ника"));
    ZL_TRY_VALID(require_text(g.done_text, "После отправки"));
    ZL_TRY_VALID(require_text(g.missing_text, "Ник не найден"));
    ZL_TRY_VALID(require_text(g.closed_text, "Подарки закрыты"));

    // Control characters go before the trim, so spaces they were hiding at the ends are removed as
    // well. The result is kept in a local, and the stored note changes only once it has passed
    // both checks.
    std::string note = trimmed(strip_control_chars(g.note));
    if (core::scalar_count(note) > max_gift_note) {
        return invalid_settings(
            fill_message("Подпись к подарку длиннее {} символов", {std::to_string(max_gift_note)}));
    }
    if (detect_contact_or_link(note)) {
        return invalid_settings("В подписи к подарку нельзя оставлять ссылки и контакты");
    }
    g.note = std::move(note);
    g.low_balance = std::min<std::uint32_t>(g.low_balance, 1000000);

    const std::unordered_set<std::uint64_t> telegram_ids(telegram_lot_ids.begin(),
                                                         telegram_lot_ids.end());
    // The vector and the set hold the same ids: the set answers whether an id is taken, the vector
    // goes to clean_skipped_lots. Each accepted lot must be added to both.
    std::vector<std::uint64_t> bound;
    std::unordered_set<std::uint64_t> bound_set;
    for (auto& lot : g.lots) {
        lot.title = trimmed(lot.title);
        // Zero, a lot that was never chosen, gets the same refusal as a repeat.
        if (lot.lot_id == 0 || bound_set.contains(lot.lot_id)) {
            return invalid_settings("В подарках повторяется лот");
        }
        if (telegram_ids.contains(lot.lot_id)) {
            return invalid_settings(
                fill_message("Лот «{}» уже выдаёт звёзды или Premium через Fragment", {lot.title}));
        }
        bound.push_back(lot.lot_id);
        bound_set.insert(lot.lot_id);
        lot.gift_id = trimmed(lot.gift_id);
        // Trimmed just before, because the parser accepts no spaces.
        if (!is_positive_gift_id(lot.gift_id)) {
            return invalid_settings(fill_message("Лот «{}»: выберите подарок", {lot.title}));
        }
        lot.gift = trimmed_cut(lot.gift, 40);
        if (lot.stars == 0) {
            return invalid_settings(
                fill_message("Лот «{}»: у подарка нет цены в звёздах", {lot.title}));
        }
        if (lot.count < 1 || lot.count > 50) {
            return invalid_settings(
                fill_message("Лот «{}»: подарков в лоте от 1 до {}", {lot.title, "50"}));
        }
    }

    // The lot id and the slug are guarded separately: one lot cannot carry two NFTs, and one NFT
    // cannot stand in two lots.
    std::unordered_set<std::string> slugs;
    for (auto& nft : g.nfts) {
        nft.title = trimmed(nft.title);
        nft.slug = trimmed(nft.slug);
        nft.name = trimmed_cut(nft.name, 60);
        // The set already holds the gift lots from the loop above and grows with each NFT, so this
        // one test covers clashes with gifts and with earlier NFTs.
        if (nft.lot_id == 0 || bound_set.contains(nft.lot_id) ||
            telegram_ids.contains(nft.lot_id)) {
            return invalid_settings(
                fill_message("Лот «{}» уже привязан к другой выдаче", {nft.title}));
        }
        // An empty slug is refused here too, with the same message as a repeat.
        if (nft.slug.empty() || slugs.contains(nft.slug)) {
            return invalid_settings(
                fill_message("NFT «{}» уже выставлен в другом лоте", {nft.name}));
        }
        bound.push_back(nft.lot_id);
        bound_set.insert(nft.lot_id);
        slugs.insert(nft.slug);
        nft.cost = cents_amount(nft.cost);
    }

    // A rate that is not finite or not above zero falls back to 1.25; other values are held within
    // 0.1 to 10. So 0 gives 1.25, 0.05 gives 0.1 and 25 gives 10.
    g.star_rub =
        std::isfinite(g.star_rub) && g.star_rub > 0 ? clamp_range(g.star_rub, 0.1, 10.0) : 1.25;
    // By now the list covers both gifts and NFTs, so neither kind of bound lot can remain among
    // the skipped ones.
    clean_skipped_lots(g.skipped_lots, bound);
    return {};
}

}  // namespace zl::autopilot
