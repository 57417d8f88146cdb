/*
 * Reads, writes and key-matches the whole settings tree by handing each call to the core record
 * templates instantiated for Settings. The field table they need is the JsonRecord<Settings>
 * specialization in settings_json.hpp, so a change to the JSON layout belongs there.
 */
#include "autopilot/settings_json.hpp"

namespace zl::autopilot {

std::optional<std::size_t> match_settings_key(std::string_view key) {
    return core::json_record_key_index<Settings>(key);
}

core::JsonResult<Settings> parse_settings_json(std::string_view bytes) {
    return core::read_record_text<Settings>(bytes);
}

core::JsonResult<Settings> read_settings_from_text(std::string_view text) {
    return core::read_record_text<Settings>(text);
}

// Leaves the caller's value moved-from, so it must not be read afterwards;
// read_settings_from_value_ref is the variant that keeps it.
core::JsonResult<Settings> read_settings_from_value(nlohmann::json&& value) {
    // Reading in place gives the same tree; the value is released when done.
    const nlohmann::json owned = std::move(value);
    return core::read_record_value<Settings>(owned);
}

core::JsonResult<Settings> read_settings_from_value_ref(const nlohmann::json& value) {
    return core::read_record_value<Settings>(value);
}

std::string write_settings_pretty(const Settings& settings) {
    return core::write_record_pretty(settings);
}

std::string write_settings_compact(const Settings& settings) {
    return core::write_record_compact(settings);
}

nlohmann::json write_settings_value(const Settings& settings) {
    return core::record_to_value(settings);
}

}  // namespace zl::autopilot
