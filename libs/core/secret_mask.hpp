#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zl::core {

// What an outside service answers may quote a secret sent to it. Every echo becomes "***":
// the whole secret or any run of 8 or more of its characters in a row (shorter secrets only
// whole), without regard to ASCII case, written as itself, with HTML character references
// ("&lt;", "&#60;", "&#x3c;") or percent-encoding ("%3C") in any mix, and the same for the
// secret's base64 form (standard or URL-safe). Mask before cutting a text short, so no part
// of a secret survives the cut. Empty secrets are skipped.
std::string mask_secrets(std::string_view text, std::initializer_list<std::string_view> secrets);
std::string mask_secret(std::string_view text, std::string_view secret);

}  // namespace zl::core
