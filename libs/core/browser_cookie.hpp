#pragma once

#include <string>
#include <string_view>

namespace zl::core {

// A cookie as a browser reports it: the domain as it was set, leading dot and all.
struct BrowserCookie {
    std::string name;
    std::string value;
    std::string domain;
    bool operator==(const BrowserCookie&) const = default;
};

// The cookie domain with its leading dots removed equals the host, or the host ends with
// "." followed by that domain.
bool cookie_domain_matches(std::string_view domain, std::string_view host);

}  // namespace zl::core
