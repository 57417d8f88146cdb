#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_record.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/profile.hpp"

// The seller's lots as the program keeps, stores and sends them: section views, the
// listing, the batch-creation lots and the two lots files. Every writer is compact with
// keys in a fixed order and absent fields as null; every reader takes an object or the
// array of its values in order.
namespace zl::market {

// One section of the seller's lots. Made with `scanned` false and no error; the listing
// sets one of the two.
struct SectionView {
    std::uint64_t nodeId = 0;
    std::optional<std::uint64_t> gameId;
    std::optional<std::string> game;
    std::optional<std::string> region;
    std::string name;
    bool scanned = false;
    std::optional<std::string> error;
    friend bool operator==(const SectionView&, const SectionView&) = default;

    // Read without an error: its cached offers may be reused.
    bool good() const { return scanned && !error; }
};

// One lot of a batch-creation request: the interface's number, the title and the offer
// form's fields in order. Read only.
struct NewLot {
    std::uint64_t key = 0;
    std::string title;
    std::vector<std::pair<std::string, std::string>> values;
    friend bool operator==(const NewLot&, const NewLot&) = default;
};

// The seller's listing as the interface receives it. Written only.
struct LotsView {
    std::vector<LotItem> lots;
    std::vector<SectionView> sections;
    std::int64_t fetchedAt = 0;
    std::int64_t fullAt = 0;
};

// "lots.json": the sections the seller is known to have offers in.
struct KnownSections {
    std::vector<std::uint64_t> sections;
};

// "lots-cache.json": the last listing of one account. Marks are kept by section id.
struct LotsCache {
    std::string key;
    std::int64_t fetched_at = 0;
    std::int64_t full_at = 0;
    std::vector<SectionView> sections;
    std::vector<LotItem> lots;
    std::map<std::uint64_t, std::string> marks;
    friend bool operator==(const LotsCache&, const LotsCache&) = default;
};

inline constexpr std::string_view known_sections_file_name = "lots.json";
inline constexpr std::string_view lots_cache_file_name = "lots-cache.json";

// Writers: each appends compact JSON to `out`.
void serialize_lot_items(std::string& out, const std::vector<LotItem>& lots);
void serialize_section_view(std::string& out, const SectionView& view);
void serialize_lots_view(std::string& out, const LotsView& view);
// {"sections":[ids ascending]}.
std::string serialize_known_sections(const std::set<std::uint64_t>& sections);
std::string serialize_lots_cache(const LotsCache& cache);

// Readers: any fault in an element fails the whole list.
core::JsonResult<std::vector<LotItem>> deserialize_lot_items(std::string_view text);
core::JsonResult<std::vector<SectionView>> deserialize_section_views(std::string_view text);
core::JsonResult<std::vector<NewLot>> deserialize_new_lots(const nlohmann::json& value);
// The ids in ascending order, each once, whatever order and repeats the file has.
core::JsonResult<std::set<std::uint64_t>> read_known_sections(std::string_view text);
// All six keys required; nothing but white space after the object.
core::JsonResult<LotsCache> read_lots_cache_text(std::string_view text);

// The account whose lots a cache holds: the first 12 bytes of the SHA-256 of the session
// key, as 24 lower-case hex digits.
std::string account_key(std::string_view session_key);

// What the profile page shows of one section, as a digest that changes with any offer
// id, description, price (in cents) or currency sign and not with the rows' order.
// Nothing for no rows.
std::optional<std::string> section_mark(const std::vector<const ProfileLot*>& rows);
// The price as the mark writes it: two decimals, correctly rounded, ties to even.
std::string mark_price(double price);

// The lot a profile row stands for while its section's own page is not read.
LotItem lot_from_profile_offer(const ProfileLot& row);

}  // namespace zl::market

template <>
struct zl::core::JsonRecord<zl::market::SectionView> {
    using R = zl::market::SectionView;
    static constexpr std::string_view expecting = "struct SectionView";
    static constexpr auto fields = std::tuple{
        required_field("nodeId", &R::nodeId),
        field("gameId", &R::gameId),
        field("game", &R::game),
        field("region", &R::region),
        required_field("name", &R::name),
        required_field("scanned", &R::scanned),
        field("error", &R::error),
    };
    static R defaults() { return {}; }
};

// A form field as [name, value]: exactly two strings.
namespace zl::market {
using FormPair = std::pair<std::string, std::string>;
inline constexpr std::string_view pair_expected = "a tuple of size 2";
}  // namespace zl::market

template <>
struct zl::core::JsonCodec<zl::market::FormPair> {
    using FormPair = zl::market::FormPair;
    static bool read_text(JsonReader& r, FormPair& out);
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v, FormPair& out);
    static void write_text(JsonTextWriter& w, const FormPair& v);
    static nlohmann::json to_value(const FormPair& v);
    static nlohmann::ordered_json shape() { return {{"list", "string"}}; }
};

// The array form of a section view holds all seven values: the optional last one too.
template <>
struct zl::core::JsonCodec<zl::market::SectionView>
    : zl::core::JsonRecordCodec<zl::market::SectionView> {
    static bool read_text(JsonReader& r, zl::market::SectionView& out);
    static bool read_value(JsonValueReader& cx, const nlohmann::json& v,
                           zl::market::SectionView& out);
};

namespace zl::market {

// "marks": section ids in decimal as keys, marks as values; a repeated key keeps its
// last value.
struct SectionMarksCodec {
    using Marks = std::map<std::uint64_t, std::string>;
    static bool read_text(core::JsonReader& r, Marks& out);
    static bool read_value(core::JsonValueReader& cx, const nlohmann::json& v, Marks& out);
    static void write_text(core::JsonTextWriter& w, const Marks& v);
    static nlohmann::json to_value(const Marks& v);
};

}  // namespace zl::market

template <>
struct zl::core::JsonRecord<zl::market::NewLot> {
    using R = zl::market::NewLot;
    static constexpr std::string_view expecting = "struct NewLot";
    static constexpr auto fields = std::tuple{
        required_field("key", &R::key),
        required_field("title", &R::title),
        required_field("values", &R::values),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::LotsView> {
    using R = zl::market::LotsView;
    static constexpr std::string_view expecting = "struct LotsView";
    static constexpr auto fields = std::tuple{
        field("lots", &R::lots),
        field("sections", &R::sections),
        field("fetchedAt", &R::fetchedAt),
        field("fullAt", &R::fullAt),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::KnownSections> {
    using R = zl::market::KnownSections;
    static constexpr std::string_view expecting = "struct KnownSections";
    static constexpr auto fields = std::tuple{required_field("sections", &R::sections)};
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::LotsCache> {
    using R = zl::market::LotsCache;
    static constexpr std::string_view expecting = "struct LotsCache";
    static constexpr auto fields = std::tuple{
        required_field("key", &R::key),
        required_field("fetched_at", &R::fetched_at),
        required_field("full_at", &R::full_at),
        required_field("sections", &R::sections),
        required_field("lots", &R::lots),
        required_field<zl::market::SectionMarksCodec>("marks", &R::marks),
    };
    static R defaults() { return {}; }
};
