/*
 * Narrows the browser's cookies to one host and judges from them how far the sign-in has come. The
 * kept list feeds both the pair of connected sides and the cookie line, through one shared lookup.
 * A pair may be complete while the line is still absent, because the line needs two more cookies.
 */
#include "fragment/sign_in.hpp"

namespace zl::fragment {

namespace {

const core::BrowserCookie* first_with_value(std::span<const core::BrowserCookie> kept,
                                            std::string_view name) {
    for (const auto& cookie : kept) {
        // Skips empty values in favour of a later cookie of the same name. The pointer refers into
        // the caller's span.
        if (cookie.name == name && !cookie.value.empty()) return &cookie;
    }
    return nullptr;
}

}  // namespace

std::vector<core::BrowserCookie> fragment_cookies(std::span<const core::BrowserCookie> cookies,
                                                  std::string_view host) {
    std::vector<core::BrowserCookie> kept;
    for (const auto& cookie : cookies) {
        if (core::cookie_domain_matches(cookie.domain, host)) kept.push_back(cookie);
    }
    return kept;
}

FragmentPair fragment_pair(std::span<const core::BrowserCookie> kept) {
    return {first_with_value(kept, "stel_token") != nullptr,
            first_with_value(kept, "stel_ton_token") != nullptr};
}

std::optional<std::string> fragment_cookie_line(std::span<const core::BrowserCookie> kept) {
    std::string line;
    for (std::string_view name : fragment_cookie_names) {
        const auto* cookie = first_with_value(kept, name);
        if (cookie == nullptr) return std::nullopt;
        if (!line.empty()) line += "; ";
        line += name;
        line += '=';
        line += cookie->value;
    }
    return line;
}

core::AppError unfinished_sign_in_error(FragmentPair last) {
    using core::ErrorKind;
    if (last.telegram && !last.wallet) {
        return core::make_app_error_from_str(ErrorKind::Invalid, connect_ton_text);
    }
    if (!last.telegram && last.wallet) {
        return core::make_app_error_from_str(ErrorKind::Invalid, connect_telegram_text);
    }
    // Reached when neither side is connected, and also when both are.
    return core::make_app_error_from_str(ErrorKind::Cancelled, sign_in_cancelled_text);
}

}  // namespace zl::fragment
