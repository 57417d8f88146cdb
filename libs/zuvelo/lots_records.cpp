/*
 * Reads and writes the lot records as JSON and computes the digests kept with them. The serialize
 * and read functions go through the generic record code, which uses the codecs defined here where
 * a type needs its own form: section views, form pairs and the marks map. Each of those codecs has
 * a text reader and a reader of parsed values that apply the same length or key rules. The digest
 * functions at the end share one SHA-256 prefix helper.
 */
#include "zuvelo/lots_records.hpp"

#include "core/digest.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "zuvelo/money.hpp"

namespace zl::core {

namespace {

using View = zl::market::SectionView;
using ViewCodec = JsonRecordCodec<View>;

// Shared by both readers of a section view, so a short array is reported with the same expectation
// either way.
std::string view_length_expected() {
    return json_detail::positional_length_expected(JsonRecord<View>::expecting, ViewCodec::count);
}

}  // namespace

// Anything but an array goes to the generic codec. An array is read field by field in record
// order, and each position must be present, even for fields the object form may omit.
bool JsonCodec<View>::read_text(JsonReader& r, View& out) {
    if (r.peek() != '[') return ViewCodec::read_text(r, out);
    if (!r.enter()) return false;
    // Starting from the defaults means that a read that stops midway leaves nothing of the
    // caller's earlier value in `out`.
    out = JsonRecord<View>::defaults();
    bool first = true;
    for (std::size_t i = 0; i < ViewCodec::count; ++i) {
        bool has = false;
        if (!r.next_element(first, has)) return false;
        if (!has) {
            if (!r.end_array()) return false;
            // `i` is the number of values already read: an array that ends after six reports
            // length 6.
            return r.fail(json_invalid_length_text(i, view_length_expected()));
        }
        if (!ViewCodec::read_field_text(i, r, out)) return false;
    }
    r.leave();
    return r.end_array();
}

bool JsonCodec<View>::read_value(JsonValueReader& cx, const nlohmann::json& v, View& out) {
    // Only the short array is caught here; longer arrays and objects are left to the generic
    // codec.
    if (v.is_array() && v.size() < ViewCodec::count) {
        return cx.fail(json_invalid_length_text(v.size(), view_length_expected()));
    }
    return ViewCodec::read_value(cx, v, out);
}

using zl::market::FormPair;
using zl::market::pair_expected;

// Writes straight into `out`, so a failure at the second element leaves the first already
// replaced.
bool JsonCodec<FormPair>::read_text(JsonReader& r, FormPair& out) {
    if (r.peek() != '[') return r.invalid_type(pair_expected);
    if (!r.enter()) return false;
    bool first = true;
    std::size_t count = 0;
    for (std::string* slot : {&out.first, &out.second}) {
        bool has = false;
        if (!r.next_element(first, has)) return false;
        if (!has) {
            if (!r.end_array()) return false;
            return r.fail(json_invalid_length_text(count, pair_expected));
        }
        if (!r.read_string(*slot)) return false;
        ++count;
    }
    bool extra = false;
    if (!r.next_element(first, extra)) return false;
    // Reading stops at the first surplus element, so the reported length is 3 even for an array of
    // five; read_value, which knows the size, reports 5.
    if (extra) return r.fail(json_invalid_length_text(3, pair_expected));
    r.leave();
    return r.end_array();
}

bool JsonCodec<FormPair>::read_value(JsonValueReader& cx, const nlohmann::json& v, FormPair& out) {
    if (!v.is_array()) return cx.invalid_type(v, pair_expected);
    if (v.size() != 2) return cx.fail(json_invalid_length_text(v.size(), pair_expected));
    // Both elements are checked before `out` is assigned, so a failed read leaves it as it was.
    for (const auto& text : v) {
        if (!text.is_string()) return cx.invalid_type(text, "a string");
    }
    out = {v[0].get<std::string>(), v[1].get<std::string>()};
    return true;
}

void JsonCodec<FormPair>::write_text(JsonTextWriter& w, const FormPair& v) {
    w.begin_array();
    w.string(v.first);
    w.string(v.second);
    w.end_array();
}

nlohmann::json JsonCodec<FormPair>::to_value(const FormPair& v) {
    return nlohmann::json::array({v.first, v.second});
}

}  // namespace zl::core

namespace zl::market {

namespace {

// 24 lower-case hex digits of the first 12 bytes of the SHA-256 of `bytes`.
std::string digest_prefix(std::string_view bytes) {
    return core::sha256_hex_prefix(bytes, 12);
}

// The error text for a marks key that is not an unsigned number, common to the text and value
// readers.
std::string found_key(std::string_view key) {
    return core::json_invalid_value_text(core::json_found_string(key), "u64");
}

using TextMarks = std::map<std::string, std::string>;

// The marks by section id; false (with `bad` the first key that is none) otherwise.
bool marks_by_id(const TextMarks& text, SectionMarksCodec::Marks& out, std::string& bad) {
    out.clear();
    for (const auto& [key, mark] : text) {
        const auto id = parse_u64(key);
        if (!id) {
            bad = key;
            return false;
        }
        // Keys are visited in text order; should two of them parse to the same id, the later one
        // wins.
        out.insert_or_assign(*id, mark);
    }
    return true;
}

// The result is ordered as text, not by number: id 10 comes before id 9.
TextMarks marks_by_text(const SectionMarksCodec::Marks& marks) {
    TextMarks out;
    for (const auto& [id, mark] : marks) out.emplace(std::to_string(id), mark);
    return out;
}

}  // namespace

bool SectionMarksCodec::read_text(core::JsonReader& r, Marks& out) {
    TextMarks text;
    if (!core::JsonCodec<TextMarks>::read_text(r, text)) return false;
    std::string bad;
    // `bad` is set by the left side before the right side uses it; `||` guarantees that order. On
    // failure `out` may hold the marks converted before the bad key.
    return marks_by_id(text, out, bad) || r.fail(found_key(bad));
}

bool SectionMarksCodec::read_value(core::JsonValueReader& cx, const nlohmann::json& v, Marks& out) {
    TextMarks text;
    if (!core::JsonCodec<TextMarks>::read_value(cx, v, text)) return false;
    std::string bad;
    return marks_by_id(text, out, bad) || cx.fail(found_key(bad));
}

void SectionMarksCodec::write_text(core::JsonTextWriter& w, const Marks& v) {
    core::JsonCodec<TextMarks>::write_text(w, marks_by_text(v));
}

nlohmann::json SectionMarksCodec::to_value(const Marks& v) {
    return core::JsonCodec<TextMarks>::to_value(marks_by_text(v));
}

void serialize_lot_items(std::string& out, const std::vector<LotItem>& lots) {
    core::JsonTextWriter writer(out, core::JsonStyle::Compact);
    core::write_record(writer, lots);
}

void serialize_section_view(std::string& out, const SectionView& view) {
    core::JsonTextWriter writer(out, core::JsonStyle::Compact);
    core::write_record(writer, view);
}

void serialize_lots_view(std::string& out, const LotsView& view) {
    core::JsonTextWriter writer(out, core::JsonStyle::Compact);
    core::write_record(writer, view);
}

// A set iterates in ascending order, so equal sets give equal text.
std::string serialize_known_sections(const std::set<std::uint64_t>& sections) {
    return core::write_record_compact(
        KnownSections{std::vector<std::uint64_t>(sections.begin(), sections.end())});
}

std::string serialize_lots_cache(const LotsCache& cache) {
    return core::write_record_compact(cache);
}

core::JsonResult<std::vector<LotItem>> deserialize_lot_items(std::string_view text) {
    return core::read_record_text<std::vector<LotItem>>(text);
}

core::JsonResult<std::vector<SectionView>> deserialize_section_views(std::string_view text) {
    return core::read_record_text<std::vector<SectionView>>(text);
}

core::JsonResult<std::vector<NewLot>> deserialize_new_lots(const nlohmann::json& value) {
    return core::read_record_value<std::vector<NewLot>>(value);
}

core::JsonResult<std::set<std::uint64_t>> read_known_sections(std::string_view text) {
    auto read = core::read_record_text<KnownSections>(text);
    if (!read.ok()) return std::move(read).error();
    const auto& ids = read.value().sections;
    // Building the set sorts and removes repeats: [5, 3, 5] becomes {3, 5}.
    return std::set<std::uint64_t>(ids.begin(), ids.end());
}

core::JsonResult<LotsCache> read_lots_cache_text(std::string_view text) {
    return core::read_record_text<LotsCache>(text);
}

std::string account_key(std::string_view session_key) {
    return digest_prefix(session_key);
}

// 0.125 is exact in binary and so a true tie: it gives "0.12", while 0.375 gives "0.38". Since
// section_mark hashes this text, a change in its format changes the marks of sections that have
// rows.
std::string mark_price(double price) {
    // to_chars with a precision rounds the double's exact value, ties to even.
    std::array<char, 400> buffer{};
    // The largest double has 309 digits before the point; with a sign, the point and two decimals
    // that is 313 characters, which fits the buffer.
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), price,
                                         std::chars_format::fixed, 2);
    if (ec != std::errc()) return {};
    // to_chars writes no terminating zero, so the length has to come from `end`.
    return std::string(buffer.data(), end);
}

// Builds one line per row, sorts the lines and hashes them joined. The pointers must not be null,
// as each is dereferenced.
std::optional<std::string> section_mark(const std::vector<const ProfileLot*>& rows) {
    if (rows.empty()) return std::nullopt;
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const ProfileLot* row : rows) {
        std::string line = std::to_string(row->id);
        // The separator keeps neighbouring fields apart: without it, id 1 with title "23" and id
        // 12 with title "3" would begin the same way.
        line += '\x1f';
        line += row->title;
        line += '\x1f';
        line += mark_price(row->price);
        line += '\x1f';
        line += row->currency;
        lines.push_back(std::move(line));
    }
    // Makes the digest independent of row order. The order is that of text, not of ids, which is
    // enough because it only has to be repeatable.
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    return digest_prefix(joined);
}

// Delivery and activity are fixed values here, not taken from the row. Fields of LotItem that are
// not assigned keep their initial values.
LotItem lot_from_profile_offer(const ProfileLot& row) {
    LotItem lot;
    lot.id = row.id;
    lot.nodeId = row.node_id;
    lot.title = row.title;
    lot.price = row.price;
    lot.currency = row.currency;
    lot.autoDelivery = false;
    lot.active = true;
    return lot;
}

}  // namespace zl::market
