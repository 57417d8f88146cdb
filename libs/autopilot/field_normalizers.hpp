#pragma once

#include "autopilot/creator_maps.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Normalisers the settings validation applies to single fields of the rent, steam, trade
// and smm sections. None reports an error.
namespace zl::autopilot {

// The text with `line` on a line of its own after the first line holding `anchor` (or,
// without an anchor, after the last non-blank line and one blank line); nothing when the
// text is blank or already holds `marker`. CR LF breaks are kept when the text has any.
std::optional<std::string> insert_friend_line(std::string_view text, std::string_view line,
                                              std::string_view anchor, std::string_view marker);

// Not empty, an optional "+", ASCII digits only, within 64 bits and above 0.
bool is_positive_decimal_key(std::string_view key);
// Values trimmed; blank names, blank values, empty sections and sections whose key is
// not a positive decimal key removed.
void clean_creator_fields(FieldsMap& fields);
// Entries with a key that is not a positive decimal key, or the value 0, removed.
void clean_creator_places(PlacesMap& places);
// Values trimmed; entries with a blank name or value removed.
void clean_section_fields(std::map<std::string, std::string>& fields);
// Each CR and each LF becomes one space.
std::string flatten_line_breaks(std::string_view text);

// Tests on the placeholder names of a template, exact and case-sensitive.
bool has_login_placeholder(const std::vector<std::string>& names);
bool has_password_placeholder(const std::vector<std::string>& names);
bool has_account_placeholder(const std::vector<std::string>& names);

// Keeps only the ASCII digits 0-9, in order.
void keep_ascii_digits(std::string& text);

}  // namespace zl::autopilot
