/*
 * Checks whether a cookie's domain covers a host, comparing bytes as given.
 */
#include "core/browser_cookie.hpp"

namespace zl::core {

bool cookie_domain_matches(std::string_view domain, std::string_view host) {
    while (domain.starts_with('.')) domain.remove_prefix(1);
    if (domain.empty()) return false;
    if (domain == host) return true;
    // With domain "a.com", host "x.a.com" passes and "xa.com" fails.
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

}  // namespace zl::core
