/*
 * Supplies the default checker settings and looks up JSON keys in the field lists of
 * checker_settings_json.hpp, where a key's position is its index.
 */
#include "autopilot/checker_settings.hpp"

#include "autopilot/checker_settings_json.hpp"

namespace zl::autopilot {

Checker build_default_checker_settings() {
    return Checker{};
}

std::optional<std::size_t> match_checker_settings_key(std::string_view key) {
    return core::json_record_key_index<Checker>(key);
}

std::optional<std::size_t> match_check_rule_key(std::string_view key) {
    return core::json_record_key_index<CheckRule>(key);
}

}  // namespace zl::autopilot
