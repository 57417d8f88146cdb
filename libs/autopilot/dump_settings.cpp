/*
 * Supplies the default undercut settings and looks up JSON keys through the record descriptions
 * included from dump_settings_json.hpp.
 */
#include "autopilot/dump_settings.hpp"

#include "autopilot/dump_settings_json.hpp"

namespace zl::autopilot {

Dump build_default_dump_settings() {
    return Dump{};
}

std::optional<std::size_t> match_dump_settings_key(std::string_view key) {
    return core::json_record_key_index<Dump>(key);
}

std::optional<std::size_t> match_dump_lot_key(std::string_view key) {
    return core::json_record_key_index<DumpLot>(key);
}

}  // namespace zl::autopilot
