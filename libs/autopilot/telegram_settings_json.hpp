/*
 * Describes the Telegram settings to the generic JSON code: names for the enumerations, and for
 * each struct a table of keys with the members they fill. The tables build on each other, since
 * Telegram contains Gifts and both contain lists of lots whose records stand above them. Whatever
 * reads, writes or matches these types has to include this header first, because the
 * specialisations must be declared before they are used. The lots default to their plain initial
 * values, the two sections to the values with buyer texts.
 */
#pragma once

#include "autopilot/telegram_settings.hpp"
#include "core/json_record.hpp"

namespace zl::core {

// The position of a name is that of its enumerator: "v5r1" belongs to V5r1 and "v4r2" to V4r2.
// Swapping the strings would silently change the meaning of stored settings.
template <>
struct JsonEnum<autopilot::WalletVersion> {
    static constexpr std::array<std::string_view, 2> names{"v5r1", "v4r2"};
};
template <>
struct JsonEnum<autopilot::WalletScheme> {
    static constexpr std::array<std::string_view, 2> names{"ton", "multichain"};
};
template <>
struct JsonEnum<autopilot::WalletCoin> {
    // Job in telegram_jobs.cpp also relies on these names for its two coin members, so a change
    // here affects stored orders as well as settings.
    static constexpr std::array<std::string_view, 2> names{"ton", "usdt"};
};
template <>
struct JsonEnum<autopilot::PriceMode> {
    static constexpr std::array<std::string_view, 3> names{"off", "guard", "top"};
};

// Every entry in this header is a field(), not the required_field() that Job uses for some of its
// keys.
template <>
struct JsonRecord<autopilot::TgLot> {
    using T = autopilot::TgLot;
    static constexpr std::string_view expecting = "struct TgLot";
    static constexpr auto fields = std::tuple{
        field("lotId", &T::lot_id),  field("title", &T::title), field("kind", &T::kind),
        field("months", &T::months), field("stars", &T::stars),
    };
    // T{} is enough here, as a lot has no preset texts: its id and numbers are 0 and its strings
    // empty.
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::GiftLot> {
    using T = autopilot::GiftLot;
    static constexpr std::string_view expecting = "struct GiftLot";
    // `giftId` and `gift` are separate keys for separate strings; both are kept as text.
    static constexpr auto fields = std::tuple{
        field("lotId", &T::lot_id), field("title", &T::title), field("giftId", &T::gift_id),
        field("gift", &T::gift),    field("stars", &T::stars), field("count", &T::count),
    };
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::NftLot> {
    using T = autopilot::NftLot;
    static constexpr std::string_view expecting = "struct NftLot";
    // The key is camelCase where the member has an underscore, as with "transferStars" and
    // transfer_stars.
    static constexpr auto fields = std::tuple{
        field("lotId", &T::lot_id),
        field("title", &T::title),
        field("slug", &T::slug),
        field("name", &T::name),
        field("transferStars", &T::transfer_stars),
        field("cost", &T::cost),
    };
    static T defaults() { return T{}; }
};

template <>
struct JsonRecord<autopilot::Gifts> {
    using T = autopilot::Gifts;
    static constexpr std::string_view expecting = "struct Gifts";
    // `lots` and `nfts` hold different record types, GiftLot and NftLot, so each needs its own
    // JsonRecord above.
    static constexpr auto fields = std::tuple{
        field("enabled", &T::enabled),
        field("lots", &T::lots),
        field("nfts", &T::nfts),
        field("starRub", &T::star_rub),
        field("skippedLots", &T::skipped_lots),
        field("anonymous", &T::anonymous),
        field("note", &T::note),
        field("confirmUsername", &T::confirm_username),
        field("refundFailed", &T::refund_failed),
        field("lowBalance", &T::low_balance),
        field("askText", &T::ask_text),
        field("confirmText", &T::confirm_text),
        field("doneText", &T::done_text),
        field("missingText", &T::missing_text),
        field("closedText", &T::closed_text),
        field("failText", &T::fail_text),
    };
    // T{} would leave the six buyer texts empty, so the defaults come from the function that fills
    // them in.
    static T defaults() { return autopilot::default_gifts_settings(); }
};

template <>
struct JsonRecord<autopilot::Telegram> {
    using T = autopilot::Telegram;
    static constexpr std::string_view expecting = "struct Telegram";
    // The order of the entries follows the members of the struct, and the index returned by
    // match_telegram_settings_key depends on it. Inserting an entry in the middle shifts the index
    // of every later key.
    static constexpr auto fields = std::tuple{
        field("gifts", &T::gifts),
        field("enabled", &T::enabled),
        field("version", &T::version),
        field("scheme", &T::scheme),
        field("showSender", &T::show_sender),
        field("orderLimit", &T::order_limit),
        field("dailyLimit", &T::daily_limit),
        field("tonRub", &T::ton_rub),
        field("tonRubAt", &T::ton_rub_at),
        field("payWith", &T::pay_with),
        field("usdtRub", &T::usdt_rub),
        field("usdtRubAt", &T::usdt_rub_at),
        field("lotMarkup", &T::lot_markup),
        field("priceGuard", &T::price_guard),
        field("priceMode", &T::price_mode),
        field("margin", &T::margin),
        field("sameMethod", &T::same_method),
        field("lots", &T::lots),
        field("skippedLots", &T::skipped_lots),
        field("confirmUsername", &T::confirm_username),
        field("refundSmall", &T::refund_small),
        field("holdLow", &T::hold_low),
        field("fundsWait", &T::funds_wait),
        field("askText", &T::ask_text),
        field("paidText", &T::paid_text),
        field("startText", &T::start_text),
        field("confirmText", &T::confirm_text),
        field("doneText", &T::done_text),
        field("missingText", &T::missing_text),
        field("smallText", &T::small_text),
        field("failText", &T::fail_text),
        field("fundsText", &T::funds_text),
        field("fundsRefundText", &T::funds_refund_text),
    };
    // Also brings the gifts section with its texts, since default_telegram_settings() fills that
    // in first.
    static T defaults() { return autopilot::default_telegram_settings(); }
};

}  // namespace zl::core
