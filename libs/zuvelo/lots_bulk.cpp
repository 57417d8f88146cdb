/*
 * Decodes bulk lot actions from JSON and applies them to a lot's form. read_bulk_action accepts an
 * object or an array and fills just the members that belong to the action's kind;
 * apply_bulk_action then edits the form in place and returns the changed field names or a refusal
 * text. New prices are worked out on 128-bit decimal integers, with doubles as the fallback for
 * numbers that do not fit. pick_form_values collects named values as FieldPairs, the same shape a
 * Restore action writes back.
 */
#include "zuvelo/lots_bulk.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <tuple>

#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "core/text.hpp"
#include "zuvelo/form_ops.hpp"
#include "zuvelo/lots_records.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/withdraw.hpp"

template <>
struct zl::core::JsonRecord<zl::market::MarkText> {
    using R = zl::market::MarkText;
    static constexpr std::string_view expecting = "struct MarkText";
    // The key "short" is a C++ keyword, hence the different member name. It may be omitted, and
    // edit_mark then has only the full title to try.
    static constexpr auto fields = std::tuple{
        required_field("title", &R::title),
        field("short", &R::short_title),
        required_field("desc", &R::desc),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::BulkItem> {
    using R = zl::market::BulkItem;
    static constexpr std::string_view expecting = "struct BulkItem";
    static constexpr auto fields = std::tuple{
        required_field("id", &R::id),
        field("restore", &R::restore),
    };
    static R defaults() { return {}; }
};

namespace zl::market {

namespace {

using Json = nlohmann::json;
using Kind = BulkAction::Kind;

// read_kind casts the index found here to Kind, so the order must match the enumerators.
constexpr std::array<std::string_view, 7> kind_names{"activate", "deactivate", "delete", "price",
                                                     "replace",  "restore",    "mark"};
// The index is the BulkPriceMode value, also when the mode arrives as a number, so the order must
// match that enum.
constexpr std::array<std::string_view, 3> mode_names{"set", "percent", "delta"};

// The variant's own keys in their declared order.
std::vector<std::string_view> own_keys(Kind kind) {
    // The order is also the position in the array form: in ["price", "percent", 10] the mode is
    // element 1 and the value element 2. Kinds without keys are an array of the name alone.
    switch (kind) {
        case Kind::Price:
            return {"mode", "value"};
        case Kind::Replace:
            return {"find", "replace"};
        case Kind::Restore:
            return {"fields"};
        case Kind::Mark:
            return {"strip", "ru", "en"};
        default:
            return {};
    }
}

core::JsonError fail(std::string reason) {
    return core::JsonError{std::move(reason)};
}

core::JsonResult<BulkPriceMode> read_mode(const Json& v) {
    if (v.is_string()) {
        const auto& text = v.get_ref<const std::string&>();
        for (std::size_t i = 0; i < mode_names.size(); ++i) {
            if (mode_names[i] == text) return static_cast<BulkPriceMode>(i);
        }
        return fail(core::json_unknown_variant_text(text, mode_names));
    }
    // Negative and fractional numbers are not stored as unsigned by the JSON library, so -1 and
    // 1.0 are both refused.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() < mode_names.size()) {
        return static_cast<BulkPriceMode>(v.get<std::uint64_t>());
    }
    return fail(core::json_invalid_value_text(core::json_found_value(v),
                                              "one of `set`, `percent`, `delta` or 0..2"));
}

core::JsonResult<std::optional<MarkText>> read_mark(const Json& v) {
    // An explicit null means no mark for that language, which lets the array form keep its fixed
    // length.
    if (v.is_null()) return std::optional<MarkText>();
    auto text = core::read_record_value<MarkText>(v);
    if (!text.ok()) return std::move(text).error();
    return std::optional<MarkText>(std::move(text).value());
}

template <class T>
core::JsonResult<T> read_as(const Json& v) {
    return core::read_record_value<T>(v);
}

// One own key's value into the action.
std::optional<core::JsonError> read_own(BulkAction& action, std::string_view key, const Json& v) {
    // The member is assigned only on success; on failure the error goes up and the member keeps
    // its earlier value.
    auto take = [](auto result, auto& out) -> std::optional<core::JsonError> {
        if (!result.ok()) return std::move(result).error();
        out = std::move(result).value();
        return std::nullopt;
    };
    if (key == "mode") return take(read_mode(v), action.mode);
    if (key == "value") {
        // Checked by hand so that integers and fractions are both accepted, while a numeric string
        // is refused.
        if (!v.is_number())
            return fail(core::json_invalid_type_text(core::json_found_value(v), "f64"));
        action.value = v.get<double>();
        return std::nullopt;
    }
    if (key == "find") return take(read_as<std::string>(v), action.find);
    if (key == "replace") return take(read_as<std::string>(v), action.replace);
    if (key == "fields") return take(read_as<FieldPairs>(v), action.fields);
    if (key == "strip") return take(read_as<std::vector<std::string>>(v), action.strip);
    if (key == "ru") return take(read_mark(v), action.ru);
    // Whatever key was not matched above lands in `en`, so callers must pass keys taken from
    // own_keys, and a new key needs its own line above.
    return take(read_mark(v), action.en);
}

core::JsonResult<Kind> read_kind(const Json& v) {
    if (!v.is_string())
        return fail(core::json_invalid_type_text(core::json_found_value(v), "string"));
    const auto& text = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < kind_names.size(); ++i) {
        if (kind_names[i] == text) return static_cast<Kind>(i);
    }
    return fail(core::json_unknown_variant_text(text, kind_names));
}

bool is_blank(std::string_view text) {
    return core::trim(text).empty();
}

// Keeps leading blanks: for "  Gold  " the trimmed view starts at offset 2 with length 4, so the
// first 6 characters remain. This relies on core::trim returning a view into the same text.
std::string trim_end(std::string_view text) {
    const std::string_view inner = core::trim(text);
    if (inner.empty()) return {};
    return std::string(
        text.substr(0, static_cast<std::size_t>(inner.data() - text.data()) + inner.size()));
}

// The form's price text as the calculator reads it: trimmed, "," for ".".
std::string price_text(std::string_view raw) {
    std::string text(core::trim(raw));
    for (char& c : text) {
        if (c == ',') c = '.';
    }
    return text;
}

// "12,5" and "+3e2" read; ".5", "1 200", "inf" and trailing text do not.
std::optional<double> read_form_price(const std::string& text) {
    const std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // from_chars alone would take ".5" and "inf"; demanding a digit right after the sign rules
    // them out.
    if (start == text.size() || !std::isdigit(static_cast<unsigned char>(text[start]))) {
        return std::nullopt;
    }
    double value = 0;
    // from_chars does not accept a leading "+", so it is skipped; a "-" is left for it to read.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    // Anything left after the number refuses the whole text, as with "1 200", where reading stops
    // at the space.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// __extension__ keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ using Wide = __int128;

// units / 10^scale, exactly as the text writes it.
struct Exact {
    // 12.50 is held as units 1250 with scale 2.
    Wide units = 0;
    int scale = 0;
};

// 10^36 fits a signed 128-bit integer, whose maximum is about 1.7 × 10^38, so power_of_ten can
// multiply without overflow checks.
constexpr int widest_scale = 36;

std::optional<Wide> times(Wide a, Wide b) {
    Wide out = 0;
    // The builtin returns true on overflow, which becomes an empty result here instead of
    // undefined behaviour.
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

std::optional<Wide> plus(Wide a, Wide b) {
    Wide out = 0;
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
}

std::optional<Wide> power_of_ten(int n) {
    // A negative n is refused too, so at_scale can only widen a number and never drops digits.
    if (n < 0 || n > widest_scale) return std::nullopt;
    Wide out = 1;
    for (int i = 0; i < n; ++i) out *= 10;
    return out;
}

// The value at a larger scale.
std::optional<Wide> at_scale(const Exact& x, int scale) {
    const auto factor = power_of_ten(scale - x.scale);
    return factor ? times(x.units, *factor) : std::nullopt;
}

// Sign, digits, optional fraction, optional exponent; nothing when it does not fit.
std::optional<Exact> read_exact(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    Exact out;
    bool digits = false;
    bool point = false;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        digits = true;
        const auto grown = times(out.units, 10);
        if (!grown) return std::nullopt;
        out.units = *grown + (c - '0');
        // Every digit after the point raises the scale: "2.15" ends as units 215, scale 2.
        if (point) ++out.scale;
    }
    if (!digits) return std::nullopt;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        int exponent = 0;
        const std::string_view tail = text.substr(i + 1);
        const char* begin = tail.data() + (tail.starts_with('+') ? 1 : 0);
        const auto [end, ec] = std::from_chars(begin, tail.data() + tail.size(), exponent);
        if (ec != std::errc() || end != tail.data() + tail.size()) return std::nullopt;
        // Bounding the exponent keeps the scale arithmetic below small.
        if (exponent > widest_scale || exponent < -widest_scale) return std::nullopt;
        // The exponent shifts the scale: "1.5e1" goes from scale 1 to 0 and is 15, while "3e2"
        // reaches -2.
        out.scale -= exponent;
    }
    if (out.scale < 0) {
        // A negative scale is folded into the units, so "3e2" becomes 300 at scale 0. Together
        // with the check below, every returned scale lies between 0 and widest_scale.
        const auto grown = at_scale(out, 0);
        if (!grown) return std::nullopt;
        out = {*grown, 0};
    }
    if (out.scale > widest_scale) return std::nullopt;
    if (negative) out.units = -out.units;
    return out;
}

// Half away from zero.
Wide divide_rounded(Wide value, Wide divisor) {
    const Wide quotient = value / divisor;
    const Wide rest = value % divisor;
    // The remainder takes the sign of the value, so its magnitude is what gets compared. For 2365
    // / 10 the quotient is 236 and the rest 5; twice 5 reaches 10, giving 237, and -2365 gives
    // -237.
    const Wide twice = rest < 0 ? -rest * 2 : rest * 2;
    if (twice >= divisor) return value < 0 ? quotient - 1 : quotient + 1;
    return quotient;
}

// The new price in whole cents, computed on the decimal digits of both numbers so that
// 2.15 + 10 % is 2.365 and rounds up, as on paper. Nothing when a number is too large or
// too fine for that.
std::optional<Wide> exact_new_cents(const Exact& c, BulkPriceMode mode, double v) {
    // The action's double goes through decimal text so that both operands are digits of the same
    // kind before any arithmetic.
    const auto value = read_exact(shortest_decimal_text(v));
    if (!value) return std::nullopt;
    Exact p;
    if (mode == BulkPriceMode::Set) {
        p = *value;
    } else if (mode == BulkPriceMode::Percent) {
        // c × (100 + v) / 100
        const auto hundred = at_scale({100, 0}, value->scale);
        if (!hundred) return std::nullopt;
        const auto factor = plus(*hundred, value->units);
        const auto product = factor ? times(c.units, *factor) : std::nullopt;
        if (!product) return std::nullopt;
        // The added 2 is the division by 100. For 2.15 + 10 % the units are 215 × 110 = 23650 at
        // scale 4, which means 2.3650.
        p = {*product, c.scale + value->scale + 2};
    } else {
        const int scale = std::max(c.scale, value->scale);
        const auto a = at_scale(c, scale);
        const auto b = at_scale(*value, scale);
        const auto sum = a && b ? plus(*a, *b) : std::nullopt;
        if (!sum) return std::nullopt;
        p = {*sum, scale};
    }
    // With at most two decimals, widening to cents is exact and needs no rounding.
    if (p.scale <= 2) return at_scale(p, 2);
    const auto divisor = power_of_ten(p.scale - 2);
    if (!divisor) return std::nullopt;
    // Continuing the example, 23650 / 100 leaves 236 and a rest of 50, which rounds up to 237
    // cents.
    return divide_rounded(p.units, *divisor);
}

// Below half a cent apart: the same price.
std::optional<bool> same_price(Wide cents, const Exact& c) {
    // Half a cent is 0.005, so at least three decimals are needed to express it as an integer.
    const int scale = std::max(c.scale, 3);
    const auto r = at_scale({cents, 2}, scale);
    const auto old = at_scale(c, scale);
    const auto half_cent = power_of_ten(scale - 3);
    if (!r || !old || !half_cent) return std::nullopt;
    const Wide gap = *r > *old ? *r - *old : *old - *r;
    // half_cent holds one thousandth at this scale, hence the 5. For 215 cents against 2.151 the
    // gap is 2151 - 2150 = 1, below 5, so the price counts as unchanged; a gap of exactly half a
    // cent counts as a change.
    return gap < *half_cent * 5;
}

std::string cents_text(Wide cents) {
    std::string digits;
    // Yields digits only for a positive amount; edit_price refuses zero and below before calling.
    for (Wide rest = cents; rest > 0; rest /= 10) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
    }
    // Padding guarantees a digit before the point: 5 becomes "005" and then "0.05". Trailing zeros
    // go, so 250 gives "2.5" and 1200 gives "12".
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    std::string text = digits.substr(0, digits.size() - 2);
    std::string tail = digits.substr(digits.size() - 2);
    while (!tail.empty() && tail.back() == '0') tail.pop_back();
    if (!tail.empty()) text += "." + tail;
    return text;
}

// Replace searches all eight, while Mark takes just the first mark_field_count, so the payment
// messages must stay last.
constexpr std::array<std::string_view, 8> text_fields{
    "fields[summary][ru]",     "fields[summary][en]",    "fields[name][ru]",
    "fields[name][en]",        "fields[desc][ru]",       "fields[desc][en]",
    "fields[payment_msg][ru]", "fields[payment_msg][en]"};
constexpr std::size_t mark_field_count = 6;
constexpr std::size_t longest_marked_title = 100;

// `find` must not be empty: the position would never advance and the loop would not end. Inserted
// text is not searched again, so "aa" to "a" turns "aaaa" into "aa".
std::string replace_all(std::string_view text, std::string_view find, std::string_view with) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t hit = text.find(find, at);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(at, hit - at));
        out.append(with);
        at = hit + find.size();
    }
    out.append(text.substr(at));
    return out;
}

BulkEdit edit_price(const BulkAction& action, FormFields& form) {
    constexpr std::string_view not_positive = "Цена получилась нулевой или отрицательной";
    const auto current = find_form_field(form, "price");
    const std::string text = current ? price_text(*current) : std::string();
    const auto c = current ? read_form_price(text) : std::nullopt;
    // Even a Set needs a readable current price, since the new one is compared with it.
    if (!c) return {{}, "У лота нет цены"};
    if (const auto exact = read_exact(text)) {
        // If any exact step does not fit, control falls through to the double calculation below,
        // with the form still untouched.
        if (const auto cents = exact_new_cents(*exact, action.mode, action.value)) {
            if (*cents <= 0) return {{}, std::string(not_positive)};
            if (const auto same = same_price(*cents, *exact)) {
                // An empty BulkEdit, with no names and no error, tells the caller that nothing
                // needs saving.
                if (*same) return {};
                set_form_field(form, "price", cents_text(*cents));
                return {{"price"}, std::nullopt};
            }
        }
    }
    // Numbers past the exact range: binary arithmetic is all there is.
    double p = action.value;
    if (action.mode == BulkPriceMode::Percent) p = *c + *c * action.value / 100.0;
    if (action.mode == BulkPriceMode::Delta) p = *c + action.value;
    const double r = std::round(p * 100.0) / 100.0;
    // The finite check catches an overflow in the multiplication, which would otherwise be written
    // as a price.
    if (!std::isfinite(r) || r <= 0) return {{}, std::string(not_positive)};
    // The same half-cent threshold as same_price, here in doubles.
    if (std::fabs(r - *c) < 0.005) return {};
    // Floored to cents when written; the nudge keeps 19.99 from coming out as 19.98.
    set_form_field(form, "price", format_price(r + 0.0049));
    return {{"price"}, std::nullopt};
}

BulkEdit edit_mark(const BulkAction& action, FormFields& form) {
    // Edits are made on copies and compared with the form at the end. Stripping " +5%" from "Gold
    // +5%" and adding it again therefore reports no change. Fields absent from the form are not
    // created.
    std::vector<std::pair<std::string, std::string>> work;
    for (std::size_t i = 0; i < mark_field_count; ++i) {
        const auto value = find_form_field(form, text_fields[i]);
        if (!value) continue;
        std::string text(*value);
        for (const auto& old : action.strip) {
            // An empty text would hang replace_all, and a single space would erase every gap
            // between words.
            if (!is_blank(old)) text = replace_all(text, old, "");
        }
        work.emplace_back(std::string(text_fields[i]), std::move(text));
    }
    // The returned pointer stays valid because `work` no longer grows after the loop above.
    const auto entry = [&](std::string_view name) -> std::string* {
        for (auto& [key, value] : work) {
            if (key == name) return &value;
        }
        return nullptr;
    };
    const auto mark = [&](const MarkText& text, std::string_view lang) {
        const std::string suffix = "][" + std::string(lang) + "]";
        std::string* title = entry("fields[summary" + suffix);
        // The name takes the mark when the summary is missing, or blank once the old marks are
        // stripped.
        if (!title || is_blank(*title)) title = entry("fields[name" + suffix);
        if (title && !is_blank(*title)) {
            const std::string base = trim_end(*title);
            std::string chosen = base;
            for (const std::string* candidate : {&text.title, &text.short_title}) {
                if (is_blank(*candidate)) continue;
                // The limit counts Unicode scalars, not bytes, as a Cyrillic letter takes two
                // bytes in UTF-8. With a 95-character base, an 8-character title makes 103 and is
                // passed over, while a 4-character short one makes 99 and is used. If neither
                // fits, the title stays unmarked.
                if (core::scalar_count(base + *candidate) <= longest_marked_title) {
                    chosen = base + *candidate;
                    break;
                }
            }
            *title = std::move(chosen);
        }
        std::string* desc = entry("fields[desc" + suffix);
        if (!is_blank(text.desc) && desc) {
            // The mark's own leading blanks separate it from an existing description; in an empty
            // one they are trimmed away.
            const std::string base = trim_end(*desc);
            *desc = is_blank(base) ? std::string(core::trim(text.desc)) : base + text.desc;
        }
    };
    // Stripping has already happened for both languages, so an action without either mark just
    // removes the old ones.
    if (action.ru) mark(*action.ru, "ru");
    if (action.en) mark(*action.en, "en");
    BulkEdit edit;
    for (auto& [name, value] : work) {
        if (find_form_field(form, name) == std::string_view(value)) continue;
        set_form_field(form, name, std::move(value));
        edit.changed.push_back(name);
    }
    return edit;
}

}  // namespace

core::JsonResult<BulkAction> read_bulk_action(const nlohmann::json& value) {
    BulkAction action;
    if (value.is_array()) {
        if (value.empty()) return fail(core::json_invalid_length_text(0, "a BulkAction array"));
        auto kind = read_kind(value[0]);
        if (!kind.ok()) return std::move(kind).error();
        action.kind = kind.value();
        const auto keys = own_keys(action.kind);
        // Positions carry the meaning here, so the length must match exactly; an unwanted mark is
        // written as null, as in ["mark", [], null, null].
        if (value.size() != keys.size() + 1) {
            return fail(core::json_invalid_length_text(
                value.size(), "an array of " + std::to_string(keys.size() + 1) + " elements"));
        }
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (auto error = read_own(action, keys[i], value[i + 1])) return std::move(*error);
        }
        return action;
    }
    if (!value.is_object()) {
        return fail(
            core::json_invalid_type_text(core::json_found_value(value), "struct BulkAction"));
    }
    const auto type = value.find("type");
    if (type == value.end()) return fail(core::json_missing_field_text("type"));
    auto kind = read_kind(*type);
    if (!kind.ok()) return std::move(kind).error();
    action.kind = kind.value();
    // Only the keys of this kind are looked up; other members of the object are ignored.
    for (const std::string_view key : own_keys(action.kind)) {
        const auto found = value.find(key);
        if (found == value.end()) {
            // These two may be absent and leave the language unmarked; any other missing key is an
            // error.
            if (key == "ru" || key == "en") continue;
            return fail(core::json_missing_field_text(key));
        }
        if (auto error = read_own(action, key, *found)) return std::move(*error);
    }
    return action;
}

core::JsonResult<std::vector<BulkItem>> read_bulk_items(const nlohmann::json& value) {
    return core::read_record_value<std::vector<BulkItem>>(value);
}

std::string_view bulk_action_label(Kind kind) {
    // Without a default case, compilers with switch warnings can point out a Kind added later that
    // has no label.
    switch (kind) {
        case Kind::Activate:
            return "включено";
        case Kind::Deactivate:
            return "выключено";
        case Kind::Delete:
            return "удалено";
        case Kind::Price:
            return "изменена цена";
        case Kind::Replace:
            return "заменён текст";
        case Kind::Restore:
            return "откачено";
        case Kind::Mark:
            return "обновлена строка о бонусе";
    }
    return "";
}

BulkEdit apply_bulk_action(const BulkAction& action, FormFields& form) {
    switch (action.kind) {
        case Kind::Activate:
        case Kind::Deactivate: {
            const std::string wanted = action.kind == Kind::Activate ? "on" : "";
            // A missing pair equals neither wanted text, so it is added and reported as a change.
            if (find_form_field(form, "active") == std::string_view(wanted)) return {};
            set_form_field(form, "active", wanted);
            return {{"active"}, std::nullopt};
        }
        case Kind::Delete:
            // Set without comparing, so a delete is reported as a change even if the form already
            // carries the flag.
            set_form_field(form, "deleted", "1");
            return {{"deleted"}, std::nullopt};
        case Kind::Price:
            return edit_price(action, form);
        case Kind::Replace: {
            // replace_all depends on this check, because it cannot handle an empty search text.
            if (action.find.empty()) return {{}, "Пустой текст для поиска"};
            BulkEdit edit;
            for (const std::string_view name : text_fields) {
                const auto value = find_form_field(form, name);
                if (!value || value->find(action.find) == std::string_view::npos) continue;
                // `value` views the pair being overwritten; replace_all builds a separate string
                // first, so the view is no longer read when the pair changes.
                set_form_field(form, name, replace_all(*value, action.find, action.replace));
                edit.changed.emplace_back(name);
            }
            return edit;
        }
        case Kind::Restore: {
            BulkEdit edit;
            for (const auto& [name, value] : action.fields) {
                // A name the form lacks is not equal to the saved value, so restoring adds the
                // pair.
                if (find_form_field(form, name) == std::string_view(value)) continue;
                set_form_field(form, name, value);
                edit.changed.push_back(name);
            }
            return edit;
        }
        case Kind::Mark:
            return edit_mark(action, form);
    }
    return {};
}

// The result follows the order of `names`, repeats included, and leaves out names the form lacks,
// so a later Restore does not touch those.
FieldPairs pick_form_values(const FormFields& pairs, const std::vector<std::string>& names) {
    FieldPairs out;
    for (const auto& name : names) {
        if (const auto value = find_form_field(pairs, name)) out.emplace_back(name, *value);
    }
    return out;
}

}  // namespace zl::market
