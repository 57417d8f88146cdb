#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reading the URL-encoded forms and queries the fake marketplace receives.
namespace zl::fakes {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

std::string url_decode(std::string_view text);
FormPairs decode_form(std::string_view body);
// The first field of that name.
std::optional<std::string> form_field(const FormPairs& pairs, std::string_view name);

}  // namespace zl::fakes
