/*
 * Moves the automation settings from one currency to another. Amounts are multiplied by the rate
 * and rounded to cents, and the currency codes are replaced in the same pass so that numbers and
 * codes stay in step. Other functions tell whether amounts are present, or set codes without
 * touching amounts.
 */
#include "autopilot/settings_currency.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace zl::autopilot {

namespace {

// The smallest amount a converted positive amount may become: 0 means "not set".
constexpr double min_converted_amount = 0.01;

}  // namespace

// A checker rule or dump lot counts by its presence, even if its amounts are zero; Steam sections
// and the rent minimum count only when positive.
bool settings_hold_amounts(const Settings& settings) {
    if (!settings.checker.rules.empty()) return true;
    if (!settings.dump.lots.empty()) return true;
    const auto& sections = settings.steam.sections;
    if (std::any_of(sections.begin(), sections.end(),
                    [](const SteamSection& section) { return section.price > 0; })) {
        return true;
    }
    return settings.rent.reprice_min > 0;
}

void set_settings_currency(Settings& settings, std::string_view code) {
    settings.checker.currency = std::string(code);
    settings.dump.currency = std::string(code);
    settings.steam.currency = std::string(code);
}

// Codes already set are kept, so repeated calls change nothing more.
void fill_settings_currency(Settings& settings, std::string_view code) {
    for (std::string* field :
         {&settings.checker.currency, &settings.dump.currency, &settings.steam.currency}) {
        if (field->empty()) *field = std::string(code);
    }
}

double convert_amount(double amount, double rate) {
    // Zero, negative and NaN amounts come back unchanged, so an unset amount stays unset.
    if (!(amount > 0)) return amount;
    // std::round rounds halves away from zero.
    const double converted = std::round((amount * rate) * 100.0) / 100.0;
    // An amount of 0.3 at a rate of 0.01 rounds to 0 and becomes 0.01. The negated test catches a
    // NaN product too.
    if (!(converted >= min_converted_amount)) return min_converted_amount;
    return converted;
}

// Each call multiplies again, so it must run once per currency change.
void convert_settings_currency(Settings& settings, double rate, std::string_view code) {
    auto convert = [rate](double& amount) { amount = convert_amount(amount, rate); };
    for (CheckRule& rule : settings.checker.rules) {
        convert(rule.min_price);
        convert(rule.max_price);
    }
    convert(settings.checker.daily_budget);
    settings.checker.currency = std::string(code);
    for (DumpLot& lot : settings.dump.lots) {
        convert(lot.min);
        convert(lot.max);
        convert(lot.step);
        convert(lot.round);
        convert(lot.cost);
    }
    settings.dump.currency = std::string(code);
    for (SteamSection& section : settings.steam.sections) convert(section.price);
    settings.steam.currency = std::string(code);
    convert(settings.rent.reprice_min);
}

}  // namespace zl::autopilot
