/*
 * Keeps cookies in a libcurl share object and converts between that store and Cookie values. Both
 * directions use Netscape cookie lines: set() writes one through a control handle, and cookies()
 * reads the listing back and parses it. Set-Cookie text is parsed here and then goes through
 * set(), so both ways of adding a cookie meet the same field checks. Lookups filter a fresh
 * listing, so they also see what attached transfers have stored. One mutex guards the control
 * handle, while libcurl guards the shared data through the lock callbacks.
 */
#include "core/http_cookies.hpp"

#include <array>
#include <charconv>
#include <ctime>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "core/http_curl.hpp"

namespace zl::core {
namespace {

// The result is a view into the argument's storage, so it must not outlive it.
std::string_view trim_cookie_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only, independent of the locale; other bytes pass through.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool is_ip_literal(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return true;
    for (char c : host) {
        if (c != '.' && (c < '0' || c > '9')) return false;
    }
    return !host.empty();
}

// The cookie engine's own notion of a secure origin: https, or the local machine.
bool is_secure_origin(const http_detail::UrlParts& url) {
    return url.scheme == "https" || url.host == "localhost" || url.host == "127.0.0.1" ||
           url.host == "::1";
}

// Tabs separate the fields of a Netscape line and line breaks end it, so a field holding one would
// shift or split the record.
bool field_ok(std::string_view field) {
    return field.find_first_of("\t\r\n") == std::string_view::npos;
}

// Cuts at the last slash: /a/b/c gives /a/b, /a/ gives /a, and /a gives /.
std::string default_path(std::string_view url_path) {
    if (url_path.empty() || url_path.front() != '/') return "/";
    const auto last = url_path.rfind('/');
    return last == 0 ? std::string("/") : std::string(url_path.substr(0, last));
}

// Expects a lower-case host. The dot test keeps badexample.com from matching example.com while
// a.example.com does; the size test before it keeps the index in range.
bool domain_matches(const Cookie& cookie, std::string_view host) {
    if (host == cookie.domain) return true;
    return cookie.include_subdomains && host.size() > cookie.domain.size() &&
           host.ends_with(cookie.domain) && host[host.size() - cookie.domain.size() - 1] == '.';
}

// A line of libcurl's Netscape cookie listing.
std::optional<Cookie> parse_netscape(std::string_view line) {
    Cookie cookie;
    // libcurl puts this ten-character mark straight before the domain, so it has to go before the
    // fields are split.
    if (line.starts_with("#HttpOnly_")) {
        cookie.http_only = true;
        line.remove_prefix(10);
    }
    std::array<std::string_view, 7> fields;
    // Six tabs delimit the first six fields and the value takes the rest of the line. A line with
    // fewer tabs is rejected.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto tab = line.find('\t');
        if (i + 1 < fields.size()) {
            if (tab == std::string_view::npos) return std::nullopt;
            fields[i] = line.substr(0, tab);
            line.remove_prefix(tab + 1);
        } else {
            fields[i] = line;
        }
    }
    auto domain = fields[0];
    // Cookie::domain never carries the dot; the subdomain rule is kept in the flag instead.
    if (domain.starts_with('.')) domain.remove_prefix(1);
    cookie.domain = lower(domain);
    cookie.include_subdomains = fields[1] == "TRUE";
    cookie.path = std::string(fields[2]);
    cookie.secure = fields[3] == "TRUE";
    // A field that is not a number leaves expires at 0, which reads as a session cookie.
    std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), cookie.expires);
    cookie.name = std::string(fields[5]);
    cookie.value = std::string(fields[6]);
    return cookie;
}

}  // namespace

// libcurl holds a raw pointer to this object as callback data, so its address must stay fixed for
// as long as the share lives.
struct CookieJar::Impl {
    CURLSH* share = nullptr;
    // Indexed by curl_lock_data, one mutex for each kind of data libcurl can lock.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // A handle that never transfers: the door to the shared store for reads and writes.
    CURL* control = nullptr;
    // An easy handle must not be used by two threads at once. This mutex is taken first and
    // libcurl takes the cookie lock inside the call, so the two must stay separate.
    std::mutex control_mutex;

    // The access mode is ignored, so shared reads lock exclusively too.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Impl*>(self)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Impl*>(self)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

CookieJar::CookieJar() : impl_(std::make_unique<Impl>()) {
    http_detail::ensure_curl_global();
    impl_->share = curl_share_init();
    impl_->control = curl_easy_init();
    if (!impl_->share || !impl_->control) throw std::runtime_error("libcurl: no cookie store");
    // The share has to be fully set up before the control handle attaches, since libcurl refuses
    // to change a share that is in use.
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_.get());
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_easy_setopt(impl_->control, CURLOPT_SHARE, impl_->share);
}

CookieJar::~CookieJar() {
    // The control handle goes first: libcurl will not free a share that still has a handle
    // attached. For the same reason transfers must have let go of it by now.
    curl_easy_cleanup(impl_->control);
    curl_share_cleanup(impl_->share);
}

// The jar keeps ownership, so callers attach to the handle but do not free it.
void* CookieJar::share_handle() const {
    return impl_->share;
}

bool CookieJar::set(const Cookie& cookie) {
    // A leading dot is the jar's own mark for subdomains: the jar would read the rest of
    // such a domain, down to nothing for "..", as the cookie's domain.
    if (cookie.name.empty() || cookie.domain.empty() || cookie.domain.front() == '.') return false;
    for (const auto* field : {&cookie.name, &cookie.value, &cookie.domain, &cookie.path}) {
        if (!field_ok(*field)) return false;
    }
    // With tabs shown as spaces, a secure session cookie sid=1 for example.com and its subdomains
    // becomes ".example.com TRUE / TRUE 0 sid 1".
    std::string line;
    if (cookie.http_only) line += "#HttpOnly_";
    if (cookie.include_subdomains) line += '.';
    line += lower(cookie.domain);
    line += cookie.include_subdomains ? "\tTRUE\t" : "\tFALSE\t";
    line += cookie.path.empty() ? std::string("/") : cookie.path;
    line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += std::to_string(cookie.expires);
    line += '\t' + cookie.name + '\t' + cookie.value;
    std::lock_guard lock(impl_->control_mutex);
    return curl_easy_setopt(impl_->control, CURLOPT_COOKIELIST, line.c_str()) == CURLE_OK;
}

bool CookieJar::add_cookie_str(std::string_view set_cookie, std::string_view url) {
    const auto origin = http_detail::parse_url(url);
    if (!origin || (origin->scheme != "http" && origin->scheme != "https")) return false;

    Cookie cookie;
    // Without a Domain or Path attribute these defaults stand, and the cookie goes to this exact
    // host only.
    cookie.domain = origin->host;
    cookie.path = default_path(origin->path);
    std::optional<std::int64_t> max_age;
    std::optional<std::int64_t> expires_at;

    bool first = true;
    // The extra test on first lets an empty string reach the name check below and be refused
    // there.
    while (!set_cookie.empty() || first) {
        const auto semi = set_cookie.find(';');
        const auto part = trim_cookie_ows(set_cookie.substr(0, semi));
        set_cookie =
            semi == std::string_view::npos ? std::string_view() : set_cookie.substr(semi + 1);
        const auto eq = part.find('=');
        const auto key = trim_cookie_ows(part.substr(0, eq));
        const auto value = eq == std::string_view::npos ? std::string_view()
                                                        : trim_cookie_ows(part.substr(eq + 1));
        if (first) {
            first = false;
            // The first part must be name=value. An empty value is accepted, an empty name is not.
            if (eq == std::string_view::npos || key.empty()) return false;
            cookie.name = std::string(key);
            cookie.value = std::string(value);
            continue;
        }
        const auto attribute = lower(key);
        if (attribute == "domain" && !value.empty()) {
            auto domain = lower(value);
            if (domain.front() == '.') domain.erase(0, 1);
            // Naming the host itself still widens the cookie to subdomains, except for an IP
            // address, which has none.
            if (domain == origin->host) {
                cookie.include_subdomains = !is_ip_literal(domain);
            } else if (!is_ip_literal(origin->host) && origin->host.ends_with("." + domain)) {
                cookie.domain = domain;
                cookie.include_subdomains = true;
            } else {
                return false;
            }
        } else if (attribute == "path" && value.starts_with('/')) {
            cookie.path = std::string(value);
        } else if (attribute == "secure") {
            cookie.secure = true;
        } else if (attribute == "httponly") {
            cookie.http_only = true;
        } else if (attribute == "max-age") {
            std::int64_t seconds = 0;
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), seconds);
            // The whole value must be a number in range; "60x" or an overflowing count is ignored
            // as if the attribute were absent.
            if (ec == std::errc() && end == value.data() + value.size()) max_age = seconds;
        } else if (attribute == "expires") {
            // curl_getdate needs a terminated string, which a view does not promise. It gives -1
            // for an unreadable date, and the attribute is then ignored.
            const auto when = curl_getdate(std::string(value).c_str(), nullptr);
            if (when != -1) expires_at = when;
        }
    }
    if (cookie.secure && !is_secure_origin(*origin)) return false;

    const std::int64_t now = std::time(nullptr);
    // Decided after the loop so that Max-Age beats Expires in whichever order they came.
    if (max_age) {
        // An expiry in the past makes the store drop the cookie it replaces.
        constexpr auto kLast = std::numeric_limits<std::int64_t>::max();
        // The past expiry is 1 because 0 would mean a session cookie. With now at 1000, Max-Age 60
        // gives 1060; comparing against kLast - now first avoids overflow in the sum.
        cookie.expires = *max_age <= 0 ? 1 : *max_age > kLast - now ? kLast : now + *max_age;
    } else if (expires_at) {
        cookie.expires = *expires_at <= now ? 1 : *expires_at;
    }
    return set(cookie);
}

std::vector<Cookie> CookieJar::cookies() const {
    curl_slist* list = nullptr;
    {
        // The list handed back belongs to the caller, so the lock is needed only while it is made.
        std::lock_guard lock(impl_->control_mutex);
        curl_easy_getinfo(impl_->control, CURLINFO_COOKIELIST, &list);
    }
    std::vector<Cookie> out;
    const std::int64_t now = std::time(nullptr);
    for (auto* item = list; item != nullptr; item = item->next) {
        auto cookie = parse_netscape(item->data);
        // Session cookies have expires 0 and must be let through before the time comparison, which
        // would drop them.
        if (cookie && (cookie->expires == 0 || cookie->expires > now))
            out.push_back(std::move(*cookie));
    }
    curl_slist_free_all(list);
    return out;
}

// Each call lists and parses the whole store. If several cookies fit, the first in listing order
// wins.
std::optional<std::string> CookieJar::get(std::string_view host, std::string_view name) const {
    const auto wanted_host = lower(host);
    for (const auto& cookie : cookies()) {
        if (cookie.name == name && domain_matches(cookie, wanted_host)) return cookie.value;
    }
    return std::nullopt;
}

void CookieJar::clear() {
    std::lock_guard lock(impl_->control_mutex);
    // "ALL" is libcurl's command for erasing every cookie, and it acts on the shared store, so
    // attached clients lose theirs too.
    curl_easy_setopt(impl_->control, CURLOPT_COOKIELIST, "ALL");
}

}  // namespace zl::core
