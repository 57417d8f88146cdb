#pragma once

#include "autopilot/rent_settings.hpp"

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Small operations shared by several automations and by the settings validation.
namespace zl::autopilot {

// Every lower-case "ё" becomes "е"; the capital stays, so fold case first where needed.
std::string replace_yo_with_e(std::string_view text);
// The lower-cased text begins with "telegram".
bool starts_with_telegram(std::string_view text);
// Drops every character in 0..31 and 127..159, tabs and line breaks included.
std::string strip_control_chars(std::string_view text);

// What a supplier's failed answer says.
struct ProviderError {
    std::string code;     // machine code such as "not_found", or empty
    std::string message;  // at most 300 characters, possibly empty
    std::uint16_t status = 0;

    bool operator==(const ProviderError&) const = default;
};

// Every echo of `secret` in `text` (a supplier's error message) becomes "***": the secret
// as sent, and also written with HTML character references ("&lt;", "&#60;", "&#x3c;") or
// percent-encoding ("%3C"), in any mix. Mask before cutting a text short, so no part of the
// secret survives the cut. An empty secret leaves the text as it is.
std::string mask_secret(std::string_view text, std::string_view secret);

// The string at the first pointer whose target is a string; a blank one gives nothing.
std::optional<std::string> first_text_at(const nlohmann::json& value,
                                         std::initializer_list<std::string_view> pointers);
// Reads a failed answer; a body that is not JSON says nothing beyond its status. The
// supplier's `secret` (its API key) is masked in the code and the message before the
// message is cut.
ProviderError parse_provider_error(std::uint16_t status, std::string_view body,
                                   std::string_view secret = {});

// Keeps the non-empty entries made only of the ASCII digits 0-9.
void keep_digit_texts(std::vector<std::string>& texts);
// Keeps the values 1..720.
void keep_hours_in_range(std::vector<std::uint32_t>& hours);
// On a sorted list: drops every value equal to the one before it.
template <class T>
void remove_repeats(std::vector<T>& sorted) {
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
}
// Keeps, in order, the ids that are not 0 and not in `bound`.
void keep_unbound_ids(std::vector<std::uint64_t>& ids, const std::vector<std::uint64_t>& bound);
// The decimal product id of every rental lot, as a sorted set.
std::set<std::string> collect_product_keys(const std::vector<RentLot>& lots);
// The entries whose key is in `keys`, each markup brought into 0..10000.
std::map<std::string, double> prune_reprice_games(const std::map<std::string, double>& games,
                                                  const std::set<std::string>& keys);

}  // namespace zl::autopilot
