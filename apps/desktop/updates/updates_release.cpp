/*
 * Decides whether an update server's answer offers something newer than the running program, and
 * whether a downloaded package is the one that was signed for it. The manifest reader turns the
 * HTTP status and the JSON body into a release, an empty result for "nothing newer", or a failure.
 * It relies on the version parser and comparison and on the date parser. The signature check takes
 * the package bytes and ties them to both a key and a version. Failures carry a kind, which
 * selects the text for the user, and an English description.
 */
#include "desktop/updates/updates.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include "core/json_value.hpp"
#include "core/minisign.hpp"
#include "core/text.hpp"
#include "desktop/updates/update_numbers.hpp"

namespace zl::app {

namespace {

using Kind = UpdateFailure::Kind;

constexpr std::string_view no_release_text = "На сервере обновлений нет сборки для Linux";
constexpr std::string_view signature_text =
    "Обновление не прошло проверку подписи, ставить его нельзя";
constexpr std::string_view transport_text = "Сервер обновлений недоступен";
constexpr std::string_view other_prefix = "Не удалось обновиться: ";

// Builds the failure that the functions below return directly as their result's error. In
// update_error_text a parameter of the same name hides this function.
UpdateFailure release_failure(Kind kind, std::string description) {
    return UpdateFailure{kind, std::move(description)};
}

// An empty text is not a number, so callers need no separate check for it.
bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones of a pre-release without
// leading zeros.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
    if (text.empty()) return false;
    for (;;) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        // Catches a leading, doubled or trailing dot: after "1." the remaining text is empty, and
        // so is its only part.
        if (part.empty()) return false;
        for (const char c : part) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        }
        // "0" and "01a" pass and "01" does not. compare_update_versions depends on this when it
        // orders numbers by their length.
        if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        text.remove_prefix(dot + 1);
    }
}

// Drops a single leading letter, so "v1.2.3" becomes "1.2.3" and "vv1" stays invalid as a version.
std::string_view strip_v(std::string_view text) {
    if (text.starts_with('v') || text.starts_with('V')) text.remove_prefix(1);
    return text;
}

}  // namespace

// ---- Versions ----

std::string UpdateVersion::text() const {
    std::string out =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre_release.empty()) out += "-" + pre_release;
    if (!build.empty()) out += "+" + build;
    return out;
}

// Accepts exactly three dotted numbers with optional "-pre" and "+build" tails. A leading "v" is
// not accepted here; callers that allow one remove it first.
std::optional<UpdateVersion> parse_update_version(std::string_view text) {
    UpdateVersion version;
    // The build part is cut off before looking for a dash, since it may contain one: "1.2.3+a-b"
    // has the build "a-b" and no pre-release. The first dash then starts the pre-release, which
    // may hold further dashes.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(version.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (!valid_identifiers(version.pre_release, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        const auto number = read_decimal(text.substr(0, dot), false);
        if (!number) return std::nullopt;
        *parts[i] = *number;
        if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
    }
    return version;
}

// Orders by semantic version precedence and returns -1, 0 or 1. Build metadata takes no part, so
// two versions that differ only there compare as equal.
int compare_update_versions(const UpdateVersion& a, const UpdateVersion& b) {
    const auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (const int c = order(a.major, b.major)) return c;
    if (const int c = order(a.minor, b.minor)) return c;
    if (const int c = order(a.patch, b.patch)) return c;
    // A pre-release comes before its release.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        // An empty pre-release ranks higher: for 1.0.0-rc.1 against 1.0.0 this is order(false,
        // true), which is -1. Two plain releases give 0.
        return order(a.pre_release.empty(), b.pre_release.empty());
    }
    std::string_view x = a.pre_release;
    std::string_view y = b.pre_release;
    for (;;) {
        // When all identifiers so far were equal, the text that ran out first is the lower one:
        // "alpha" comes before "alpha.1". If both ran out, they are equal.
        if (x.empty() || y.empty()) return order(!x.empty(), !y.empty());
        const auto xd = x.find('.');
        const auto yd = y.find('.');
        const std::string_view xp = x.substr(0, xd);
        const std::string_view yp = y.substr(0, yd);
        const bool xn = all_digits(xp);
        const bool yn = all_digits(yp);
        int c = 0;
        if (xn && yn) {
            // With no leading zeros, the longer number is the larger one, and equal lengths
            // compare as text. So "9" comes before "10", and numbers too long for an integer type
            // still work.
            c = xp.size() != yp.size() ? order(xp.size(), yp.size()) : order(xp.compare(yp), 0);
        } else if (xn != yn) {
            c = xn ? -1 : 1;  // numeric identifiers come first
        } else {
            c = order(xp.compare(yp), 0);
        }
        if (c != 0) return c;
        // The missing dot needs its own case: npos + 1 wraps to 0, so substr would return the
        // whole text again and equal identifiers would loop forever.
        x = xd == std::string_view::npos ? std::string_view() : x.substr(xd + 1);
        y = yd == std::string_view::npos ? std::string_view() : y.substr(yd + 1);
    }
}

// ---- Manifest ----

AvailableUpdate to_available_update(const UpdateRelease& release) {
    return AvailableUpdate{release.version, release.notes, release.date};
}

// Only the last kind shows its description. The other three have a fixed text, so their English
// details do not reach this message.
std::string update_error_text(const UpdateFailure& release_failure) {
    switch (release_failure.kind) {
        case Kind::NoRelease:
            return std::string(no_release_text);
        case Kind::Signature:
            return std::string(signature_text);
        case Kind::Transport:
            return std::string(transport_text);
        case Kind::Other:
            break;
    }
    return std::string(other_prefix) + release_failure.description;
}

// Gives seconds since 1970 in UTC, or nothing if the text is malformed or names a day that does
// not exist. A fraction of a second is checked for digits and then dropped.
std::optional<std::int64_t> parse_rfc3339(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)
    if (text.size() < 20) return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t length) -> std::optional<std::int64_t> {
        const std::string_view digits = text.substr(at, length);
        // substr shortens its result at the end of the text, so the length is compared as well as
        // the digits.
        if (!all_digits(digits) || digits.size() != length) return std::nullopt;
        return static_cast<std::int64_t>(*read_decimal(digits, true));
    };
    const auto year = number(0, 4);
    const auto month = number(5, 2);
    const auto day = number(8, 2);
    const auto hour = number(11, 2);
    const auto minute = number(14, 2);
    const auto second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' ||
        text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    std::size_t at = 19;
    if (text[at] == '.') {
        ++at;
        const std::size_t start = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        if (at == start) return std::nullopt;
    }
    std::int64_t offset = 0;
    const std::string_view zone = text.substr(at);
    // The zone is the whole rest of the text, so anything after it makes the date invalid.
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto oh = number(at + 1, 2);
        const auto om = number(at + 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        // The offset is how far local time is ahead of UTC and is subtracted at the end: 12:00 at
        // +03:00 has an offset of 10800 and becomes 09:00 UTC.
        offset = (*oh * 3600 + *om * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    // The month is tested first because it indexes the table in the same condition. Second 60 is
    // let through for leap seconds and counts as the first second of the next minute.
    if (*month < 1 || *month > 12 || *day < 1 ||
        *day > month_days[*month - 1] + ((*month == 2 && leap) ? 1 : 0) || *hour > 23 ||
        *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    const auto days =
        std::chrono::sys_days(std::chrono::year(static_cast<int>(*year)) /
                              static_cast<unsigned>(*month) / static_cast<unsigned>(*day))
            .time_since_epoch()
            .count();
    // For 1970-01-02T00:00:00+01:00 this is 1 * 86400 - 3600 = 82800.
    return static_cast<std::int64_t>(days) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

// An empty optional means there is nothing to install and is not a failure. Fields are checked in
// a fixed order, and the first problem found is the one returned.
core::Result<std::optional<UpdateRelease>, UpdateFailure> read_update_manifest(
    int status, std::string_view body, std::string_view current) {
    // This status means no update, so the body is not looked at. It has to come before the range
    // test, which would let it through to the JSON parser.
    if (status == 204) return std::optional<UpdateRelease>();
    if (status < 200 || status > 299) {
        return release_failure(Kind::NoRelease,
                               "the update server answered " + std::to_string(status));
    }
    // With exceptions turned off, a syntax error gives a discarded value, which is tested together
    // with the type.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return release_failure(Kind::NoRelease, "the update manifest is not a JSON object");
    }
    const auto text_member = [&](const nlohmann::json& object,
                                 std::string_view key) -> std::optional<std::string> {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    const auto version_text = text_member(json, "version");
    if (!version_text) return release_failure(Kind::NoRelease, "the manifest has no version");
    // A leading "v" is allowed in the manifest's version. The release stores the text rebuilt from
    // the parsed numbers, so the letter does not get any further.
    const auto version = parse_update_version(strip_v(*version_text));
    if (!version) return release_failure(Kind::NoRelease, "the manifest's version is not valid");

    UpdateRelease release;
    release.version = version->text();
    // A missing or null value leaves the notes unset, but a value of another type rejects the
    // manifest. The date below follows the same rule.
    if (const auto notes = json.find("notes"); notes != json.end() && !notes->is_null()) {
        if (!notes->is_string())
            return release_failure(Kind::NoRelease, "the notes are not a text");
        release.notes = notes->get<std::string>();
    }
    if (const auto date = json.find("pub_date"); date != json.end() && !date->is_null()) {
        const auto seconds =
            date->is_string() ? parse_rfc3339(date->get<std::string>()) : std::nullopt;
        if (!seconds) return release_failure(Kind::NoRelease, "the publication date is not valid");
        release.date = seconds;
    }

    const auto running = parse_update_version(current);
    if (!running) return release_failure(Kind::Other, "the running version is not valid");
    // An equal or older version ends here, before the platform, address and signature are looked
    // at. A manifest that lacks them is therefore no error when there is nothing newer.
    if (compare_update_versions(*version, *running) <= 0) return std::optional<UpdateRelease>();

    // The address and signature are read from the manifest's top level unless it has a "platforms"
    // member. Once that member exists, this platform must be listed in it, with no fallback to the
    // top level.
    const nlohmann::json* entry = &json;
    if (const auto platforms = json.find("platforms"); platforms != json.end()) {
        if (!platforms->is_object())
            return release_failure(Kind::NoRelease, "the platforms are not valid");
        const auto found = platforms->find(update_platform_key);
        if (found == platforms->end() || !found->is_object()) {
            return release_failure(Kind::NoRelease, "the platform " +
                                                        std::string(update_platform_key) +
                                                        " was not found in the response");
        }
        entry = &*found;
    }
    const auto url = text_member(*entry, "url");
    if (!url)
        return release_failure(Kind::NoRelease,
                               "the `url` field was not set on the updater response");
    const auto signature = text_member(*entry, "signature");
    if (!signature) {
        return release_failure(Kind::NoRelease,
                               "the `signature` field was not set on the updater response");
    }
    release.url = *url;
    release.signature = *signature;
    return std::optional<UpdateRelease>(std::move(release));
}

// Succeeds only if the signature fits the package under this key and also names the expected
// version. Every failure has the signature kind, whichever step it came from.
core::Result<void, UpdateFailure> verify_update_signature(std::string_view pubkey,
                                                          std::string_view signature,
                                                          std::string_view package,
                                                          std::string_view version) {
    // The key and the signature each arrive as base64 around the text the minisign parser reads,
    // so both are decoded before they are parsed.
    const auto key_text = core::decode_base64(pubkey);
    if (!key_text) return release_failure(Kind::Signature, "the public key is not valid base64");
    auto key = core::parse_minisign_key(*key_text);
    if (!key) return release_failure(Kind::Signature, key.error());
    const auto signature_text_bytes = core::decode_base64(signature);
    if (!signature_text_bytes)
        return release_failure(Kind::Signature, "the signature is not valid base64");
    auto parsed = core::parse_minisign_signature(*signature_text_bytes);
    if (!parsed) return release_failure(Kind::Signature, parsed.error());
    if (auto verified = core::verify_minisign(*key, *parsed, package); !verified) {
        return release_failure(Kind::Signature, verified.error());
    }

    // The trusted comment: tab-separated fields, one of them "version:<version>".
    std::optional<std::string_view> signed_version;
    // The comment is read only after the package has passed verification. The views taken from it
    // point into `parsed`, which must stay alive until the comparison below.
    std::string_view comment = parsed->trusted_comment;
    // The first field that starts with "version:" decides, and later ones are not read. Spaces
    // around the value and a leading "v" are removed.
    while (!signed_version) {
        const auto tab = comment.find('\t');
        std::string_view field = comment.substr(0, tab);
        if (field.starts_with("version:")) {
            field.remove_prefix(8);
            while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
            while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
            signed_version = strip_v(field);
        }
        if (tab == std::string_view::npos) break;
        comment.remove_prefix(tab + 1);
    }
    if (!signed_version) {
        return release_failure(Kind::Signature,
                               "the signature does not name the version it was made for");
    }
    const auto a = parse_update_version(*signed_version);
    const auto b = parse_update_version(version);
    // Versions are compared as parsed values when both can be parsed, otherwise as exact text.
    // Without this check, a correctly signed package of an older release would pass as the new
    // one.
    const bool same = (a && b) ? *a == *b : *signed_version == version;
    if (!same)
        return release_failure(Kind::Signature, "the signature was made for another version");
    return {};
}

}  // namespace zl::app
