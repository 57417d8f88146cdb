/*
 * Ties each section of the settings tree to its JSON key and brings in the tables of the sections
 * themselves. The functions in settings_io.cpp work on Settings through the specialization below.
 */
#pragma once

// Field tables of the whole tree and every section, for code that reads or writes one
// section or record on its own (core::read_record_value<CheckRule>(arg), ...).

#include "autopilot/autoreply_settings_json.hpp"
#include "autopilot/checker_settings_json.hpp"
#include "autopilot/dump_settings_json.hpp"
#include "autopilot/general_settings_json.hpp"
#include "autopilot/promo_settings_json.hpp"
#include "autopilot/rent_settings_json.hpp"
#include "autopilot/reviews_settings_json.hpp"
#include "autopilot/settings.hpp"
#include "autopilot/smm_settings_json.hpp"
#include "autopilot/steam_settings_json.hpp"
#include "autopilot/supplier_settings_json.hpp"
#include "autopilot/telegram_settings_json.hpp"
#include "autopilot/trade_settings_json.hpp"
#include "autopilot/withdraw_settings_json.hpp"

namespace zl::core {

template <>
struct JsonRecord<autopilot::Settings> {
    using T = autopilot::Settings;
    static constexpr std::string_view expecting = "struct Settings";
    // The strings are the stored format: renaming a member leaves saved settings readable, while
    // renaming a key does not. Both topup and fox have their tables in supplier_settings_json.hpp.
    static constexpr auto fields = std::tuple{
        field("general", &T::general),   field("withdraw", &T::withdraw),
        field("raise", &T::raise),       field("dump", &T::dump),
        field("reviews", &T::reviews),   field("orders", &T::orders),
        field("checker", &T::checker),   field("autoreply", &T::autoreply),
        field("telegram", &T::telegram), field("promo", &T::promo),
        field("steam", &T::steam),       field("rent", &T::rent),
        field("trade", &T::trade),       field("smm", &T::smm),
        field("topup", &T::topup),       field("fox", &T::fox),
    };
    // Uses the full defaults because a bare section record can lack its texts; Smm{}, for one, has
    // an empty ask_text.
    static T defaults() { return autopilot::default_settings(); }
};

}  // namespace zl::core
