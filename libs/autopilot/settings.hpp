#pragma once

#include "autopilot/autoreply_settings.hpp"
#include "autopilot/checker_settings.hpp"
#include "autopilot/dump_settings.hpp"
#include "autopilot/general_settings.hpp"
#include "autopilot/promo_settings.hpp"
#include "autopilot/rent_settings.hpp"
#include "autopilot/reviews_settings.hpp"
#include "autopilot/smm_settings.hpp"
#include "autopilot/steam_settings.hpp"
#include "autopilot/supplier_settings.hpp"
#include "autopilot/telegram_settings.hpp"
#include "autopilot/trade_settings.hpp"
#include "autopilot/withdraw_settings.hpp"
#include "core/json_error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zl::autopilot {

// A default-constructed record holds only the scalar defaults; the default texts and
// lists of a section come from its default function, which the readers also use for
// missing keys. List elements take their member defaults.
//
// The whole automation configuration. The declaration order is the order of the
// members in the text forms and of positional reading.
struct Settings {
    General general;
    Withdraw withdraw;
    Raise raise;
    Dump dump;
    Reviews reviews;
    Orders orders;
    Checker checker;
    AutoReply autoreply;
    Telegram telegram;
    Promo promo;
    Steam steam;
    Rent rent;
    Trade trade;
    Smm smm;
    Topup topup;
    Fox fox;

    // Exact comparison: amounts by IEEE equality (NaN equals nothing, 0 equals -0),
    // texts byte for byte, lists in order, absent differs from empty.
    bool operator==(const Settings&) const = default;
};

Settings default_settings();

// The section of a key, as its index in declaration order (0 = "general"); nothing for a
// key to skip. Byte for byte, case-sensitive.
std::optional<std::size_t> match_settings_key(std::string_view key);

// Reads "settings.json": an object by keys or an array by position, then only whitespace.
core::JsonResult<Settings> parse_settings_json(std::string_view bytes);
core::JsonResult<Settings> read_settings_from_text(std::string_view text);
// The server's copy, handed over by the caller.
core::JsonResult<Settings> read_settings_from_value(nlohmann::json&& value);
// The argument of a command, read in place.
core::JsonResult<Settings> read_settings_from_value_ref(const nlohmann::json& value);

// "settings.json": one member per line, two spaces a level, no final line break.
std::string write_settings_pretty(const Settings& settings);
// The event payload and command results: no whitespace outside texts.
std::string write_settings_compact(const Settings& settings);
// The upload form: every object ordered by the bytes of its keys.
nlohmann::json write_settings_value(const Settings& settings);

// Exact, allocation-free comparison that stops at the first difference.
bool settings_equal(const Settings& a, const Settings& b);
// A full copy sharing no storage with the source.
Settings settings_clone(const Settings& source);

}  // namespace zl::autopilot
