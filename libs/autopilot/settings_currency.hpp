#pragma once

#include <string_view>

#include "autopilot/settings.hpp"

namespace zl::autopilot {

// The money amounts of the settings (checker prices and budget, undercut bounds and steps,
// Steam section prices, the rental repricing floor) are in the marketplace account's
// currency; the codes of the sections "checker", "dump" and "steam" say which one.

// True when the tree holds an amount worth labelling: some checker rule, some undercut lot,
// a Steam section priced above 0, or a rental repricing floor above 0.
bool settings_hold_amounts(const Settings& settings);

// Sets the three codes to `code` (an empty code empties them).
void set_settings_currency(Settings& settings, std::string_view code);
// Sets each of the three codes to `code` only where it is empty.
void fill_settings_currency(Settings& settings, std::string_view code);
// Converts every amount with `rate` (one unit of the old currency in the new one) and sets
// the three codes to `code`. A positive amount stays positive: it never falls below 0.01.
void convert_settings_currency(Settings& settings, double rate, std::string_view code);

// One amount: unchanged unless above 0; otherwise (amount * rate) rounded to cents, halves
// away from zero, and at least 0.01.
double convert_amount(double amount, double rate);

}  // namespace zl::autopilot
