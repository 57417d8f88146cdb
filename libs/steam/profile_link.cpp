/*
 * Works out which Steam profile a pasted text names, builds the address of its page and picks
 * values out of profile XML. parse_profile_link reduces each accepted form to a ProfileRef, which
 * profile_page_url can turn into a link. Full ids, pasted or read from XML, go through
 * parse_steam_id64; the account number of a trade link is checked apart, as it is an offset from
 * steam_id64_base. The functions share no state.
 */
#include "steam/profile_link.hpp"

#include <charconv>

#include "core/text.hpp"
#include "steam/query_text.hpp"

namespace zl::steam {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The whole text must be used up: "12a" stops early and fails, as do empty text and a number past
// 64 bits.
std::optional<std::uint64_t> read_u64(std::string_view digits) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

SteamError link_error() {
    return SteamError::invalid(std::string(profile_link_error));
}

}  // namespace

std::optional<std::uint64_t> parse_steam_id64(std::string_view text) {
    // from_chars takes no plus sign, so one is removed here; a second one fails the digit test.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
    }
    const auto value = read_u64(text);
    // The base itself is refused, so 76561197960265729 is the lowest id accepted.
    if (!value || *value <= steam_id64_base) return std::nullopt;
    return value;
}

// Returns a view into the given text, so that text must stay alive. For "partner=42&token=x" and
// position 8 it gives "42".
std::string_view digits_after(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return {};
    std::size_t end = pos;
    while (end < text.size() && is_digit(text[end])) ++end;
    return text.substr(pos, end - pos);
}

bool check_custom_name(std::string_view text) {
    if (text.size() < 2 || text.size() > 32) return false;
    for (const char c : text) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

core::Result<ProfileRef, SteamError> parse_profile_link(std::string_view pasted) {
    // The first trim keeps leading white space from using up the character limit; the second
    // removes any left at the end by the cut.
    const std::string_view text =
        core::trim(take_chars(core::trim(pasted), profile_link_max_chars));
    if (text.empty()) return link_error();

    // Digits alone are settled here as an id. "12345" is an error, though check_custom_name would
    // accept it as a name.
    bool all_digits = true;
    for (const char c : text) all_digits = all_digits && is_digit(c);
    if (all_digits) {
        if (auto id = parse_steam_id64(text)) return ProfileRef(*id);
        return link_error();
    }

    // Positions in the lowered copy are those of the text: only ASCII letters change.
    const std::string lowered = ascii_lower(text);
    constexpr std::string_view partner = "partner=";
    constexpr std::string_view profiles = "/profiles/";
    constexpr std::string_view custom = "/id/";
    // Once "partner=" is found the other markers are not tried, so a bad account number ends in an
    // error even if "/profiles/" follows.
    if (const auto at = lowered.find(partner); at != std::string::npos) {
        const auto digits = digits_after(text, at + partner.size());
        if (digits.empty()) return link_error();
        const auto account = read_u64(digits);
        // Account 0 is the base itself, no valid SteamID64; the sum cannot pass 64 bits
        // unless the account number is beyond any real one.
        if (!account || *account == 0 || *account > UINT64_MAX - steam_id64_base) {
            return link_error();
        }
        // Account 1 becomes 76561197960265729.
        return ProfileRef(steam_id64_base + *account);
    }
    // The markers are tried in a fixed order, not by where they stand in the text.
    const auto at_profiles = lowered.find(profiles);
    const auto at_custom = lowered.find(custom);
    // "/profiles/" wins over "/id/" wherever each stands, and a bad id after it is an error with
    // no second try as a custom name.
    if (at_profiles != std::string::npos) {
        if (auto id = parse_steam_id64(digits_after(text, at_profiles + profiles.size()))) {
            return ProfileRef(*id);
        }
        return link_error();
    }
    if (const auto at = at_custom; at != std::string::npos) {
        const auto rest = text.substr(at + custom.size());
        // The name ends at the next path, query or fragment mark, or at the end of the text:
        // "/ID/Some_Name/inventory" gives "Some_Name". It is cut from the original text, so its
        // letter case is kept although the marker matches in any case.
        const auto name = rest.substr(0, rest.find_first_of("/?#"));
        if (!check_custom_name(name)) return link_error();
        return ProfileRef(CustomName{std::string(name)});
    }
    // With no marker the whole text has to be a custom name, so a link to some other kind of page
    // is refused.
    if (text.find_first_of("/. ") != std::string_view::npos || !check_custom_name(text)) {
        return link_error();
    }
    return ProfileRef(CustomName{std::string(text)});
}

// The community address must come without a trailing slash, as the appended path starts with one.
std::string profile_page_url(std::string_view community, const ProfileRef& ref) {
    std::string url(community);
    if (const auto* id = std::get_if<std::uint64_t>(&ref)) {
        url += "/profiles/" + std::to_string(*id) + "/";
    } else {
        url += "/id/" + std::get<CustomName>(ref).name + "/";
    }
    return url;
}

// The tag is matched exactly, case included, and an opening tag with attributes is not found.
std::string read_profile_xml(std::string_view xml, std::string_view tag) {
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const auto start = xml.find(open);
    if (start == std::string_view::npos) return {};
    const auto from = start + open.size();
    // Searching from the end of the opening tag keeps a closing tag that stands earlier in the
    // text from being taken.
    const auto end = xml.find(close, from);
    if (end == std::string_view::npos) return {};
    std::string_view content = core::trim(xml.substr(from, end - from));
    constexpr std::string_view cdata_open = "<![CDATA[";
    constexpr std::string_view cdata_close = "]]>";
    // The shortest wrapper, "<![CDATA[]]>", has 9 + 3 = 12 characters and gives empty content; the
    // size test keeps the length subtraction below from wrapping around.
    if (content.starts_with(cdata_open) &&
        content.size() >= cdata_open.size() + cdata_close.size() &&
        content.ends_with(cdata_close)) {
        content = core::trim(content.substr(
            cdata_open.size(), content.size() - cdata_open.size() - cdata_close.size()));
    }
    return std::string(content);
}

// Unlike read_profile_xml it removes no CDATA wrapper, so a wrapped id fails the digit test and
// gives nothing.
std::optional<std::uint64_t> read_profile_steam_id(std::string_view xml) {
    constexpr std::string_view open = "<steamID64>";
    constexpr std::string_view close = "</steamID64>";
    const auto start = xml.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    const auto from = start + open.size();
    const auto end = xml.find(close, from);
    if (end == std::string_view::npos) return std::nullopt;
    return parse_steam_id64(core::trim(xml.substr(from, end - from)));
}

}  // namespace zl::steam
