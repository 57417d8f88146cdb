#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace zl::autopilot {

// Lot-creator maps. std::map over std::string orders keys by their bytes ("10" before
// "9"), which is the order every writer uses.
using FieldValues = std::map<std::string, std::string>;
using FieldsMap = std::map<std::string, FieldValues>;  // section key -> form field -> value
using PlacesMap = std::map<std::string, std::uint64_t>;

}  // namespace zl::autopilot
