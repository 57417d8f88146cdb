/*
 * Holds the data that goes into and comes out of planning an import, together with the JSON shape
 * of these structs. A parsed table, a Template, the Existing lots and a KnownSet go into
 * build_import_plan as const references, and one ImportPlan comes back by value. The JsonRecord
 * specialisations at the end pair a JSON key with a member pointer, so a member added to a struct
 * also has to be listed in its tuple to take part. The member initialisers count there too, since
 * defaults() hands out a value-initialised struct.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "accounts/table.hpp"
#include "core/json_record.hpp"
#include "zuvelo/lots_records.hpp"

// The lots an account list makes under the seller's template: titles, price, form fields
// and one delivery line per account, alike accounts sharing a lot; the problems that stop
// the import and why each left-out row is left out.
namespace zl::accounts {

struct FieldOption {
    std::string value;
    std::string label;
};

struct FieldValue {
    std::string name;
    std::string label;
    std::string value;
    // Optional so that "no column" stays distinct from a column whose name is an empty string;
    // testing one does not test the other.
    std::optional<std::string> column;
    std::vector<FieldOption> options;
};

struct Template {
    std::string titleRu;
    std::string titleEn;
    std::string delivery;
    double price = 0.0;
    std::optional<std::string> priceColumn;
    std::vector<FieldValue> fields;
};

// One of the seller's lots already in the target section.
struct Existing {
    std::uint64_t id = 0;
    std::string title;
};

using FieldPair = market::FormPair;

// The members stand in another order than in the JSON record below: here `existing` comes first
// and `price` last. Positional initialisers follow this order, so moving a member changes what
// they fill.
struct PlannedLot {
    // An unset value and an id of 0 are different states: test has_value(), not the number.
    std::optional<std::uint64_t> existing;
    std::string titleRu;
    std::string titleEn;
    std::vector<FieldPair> fields;
    std::vector<std::string> secrets;
    std::vector<std::uint64_t> rows;
    std::vector<std::string> fingerprints;
    double price = 0.0;
};

struct PlannedRow {
    std::optional<std::uint64_t> lot;
    std::optional<std::string> problem;
    bool known = false;

    // Compares lot, problem and known in that order, and a member added later joins by itself. An
    // unset `lot` does not equal a `lot` of 0.
    bool operator==(const PlannedRow&) const = default;
};

struct ImportPlan {
    std::vector<PlannedLot> lots;
    std::vector<PlannedRow> rows;
    std::vector<std::string> problems;
    std::vector<std::string> notes;
    std::uint64_t ready = 0;
};

using KnownSet = std::unordered_set<std::string>;

// 32 lower-case hex digits: the first half of the SHA-256 of the trimmed, lower-cased login.
std::string account_fingerprint(std::string_view login);
// Lower-cased with white space folded; an empty first title matches nothing.
bool titles_match(std::string_view a, std::string_view b);
// The first column with a non-empty key equal to the normalised name.
std::optional<std::size_t> find_column_by_key(const std::vector<TableColumn>& columns,
                                              std::string_view name);
// KnownSet compares strings byte for byte, so an entry must have the exact form
// account_fingerprint gives, lower-case hex, to equal one of its results.
ImportPlan build_import_plan(const ParsedTable& table, const Template& tmpl,
                             const std::vector<Existing>& existing, const KnownSet& known,
                             bool include_known);

}  // namespace zl::accounts

template <>
struct zl::core::JsonRecord<zl::accounts::FieldOption> {
    using R = zl::accounts::FieldOption;
    static constexpr std::string_view expecting = "struct FieldOption";
    // The key strings are the outward names: renaming a member leaves the JSON as it was, while
    // editing a string changes it for whoever reads or stores it.
    static constexpr auto fields = std::tuple{
        field("value", &R::value),
        field("label", &R::label),
    };
    static R defaults() { return {}; }
};

// Stands after FieldOption's record because FieldValue holds a vector of those; an explicit
// specialisation has to be declared before the first use that would instantiate it.
template <>
struct zl::core::JsonRecord<zl::accounts::FieldValue> {
    using R = zl::accounts::FieldValue;
    static constexpr std::string_view expecting = "struct FieldValue";
    static constexpr auto fields = std::tuple{
        field("name", &R::name),     field("label", &R::label),     field("value", &R::value),
        field("column", &R::column), field("options", &R::options),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::accounts::Template> {
    using R = zl::accounts::Template;
    static constexpr std::string_view expecting = "struct Template";
    static constexpr auto fields = std::tuple{
        field("titleRu", &R::titleRu),         field("titleEn", &R::titleEn),
        field("delivery", &R::delivery),       field("price", &R::price),
        field("priceColumn", &R::priceColumn), field("fields", &R::fields),
    };
    // Gives a price of 0.0, an unset priceColumn, empty strings and no fields.
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::accounts::Existing> {
    using R = zl::accounts::Existing;
    static constexpr std::string_view expecting = "struct Existing";
    static constexpr auto fields = std::tuple{
        field("id", &R::id),
        field("title", &R::title),
    };
    static R defaults() { return {}; }
};

// Written in the order the interface reads a lot: its `existing` last.
template <>
struct zl::core::JsonRecord<zl::accounts::PlannedLot> {
    using R = zl::accounts::PlannedLot;
    static constexpr std::string_view expecting = "struct PlannedLot";
    static constexpr auto fields = std::tuple{
        field("titleRu", &R::titleRu),
        field("titleEn", &R::titleEn),
        field("price", &R::price),
        field("fields", &R::fields),
        field("secrets", &R::secrets),
        field("rows", &R::rows),
        field("fingerprints", &R::fingerprints),
        field("existing", &R::existing),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::accounts::PlannedRow> {
    using R = zl::accounts::PlannedRow;
    static constexpr std::string_view expecting = "struct PlannedRow";
    static constexpr auto fields = std::tuple{
        field("lot", &R::lot),
        field("problem", &R::problem),
        field("known", &R::known),
    };
    static R defaults() { return {}; }
};

// Comes after the records of PlannedLot and PlannedRow, which its vectors hold.
template <>
struct zl::core::JsonRecord<zl::accounts::ImportPlan> {
    using R = zl::accounts::ImportPlan;
    static constexpr std::string_view expecting = "struct ImportPlan";
    static constexpr auto fields = std::tuple{
        field("lots", &R::lots),   field("rows", &R::rows),   field("problems", &R::problems),
        field("notes", &R::notes), field("ready", &R::ready),
    };
    static R defaults() { return {}; }
};
