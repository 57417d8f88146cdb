#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json_record.hpp"

// What earlier uploads of accounts did: the recent batches, newest first, and the
// fingerprints of every account delivered, with the time of its last upload.
namespace zl::accounts {

struct BatchLot {
    std::optional<std::uint64_t> offerId;
    std::string title;
    std::uint64_t accounts = 0;
    bool appended = false;

    bool operator==(const BatchLot&) const = default;
};

struct Batch {
    std::int64_t at = 0;
    std::uint64_t nodeId = 0;
    std::string game;
    std::string section;
    std::uint64_t accounts = 0;
    std::uint64_t failed = 0;  // lots, not accounts
    std::vector<BatchLot> lots;

    bool operator==(const Batch&) const = default;
};

struct ImportHistory {
    std::vector<Batch> batches;
    std::map<std::string, std::int64_t> known;  // byte order of the fingerprints

    bool operator==(const ImportHistory&) const = default;
};

inline constexpr std::size_t max_batches = 30;
inline constexpr std::size_t max_known = 50000;

// The file's text: objects only, every batch key required, a key given twice refused.
core::JsonResult<ImportHistory> read_import_history(std::string_view text);
// Compact, "batches" then "known".
std::string write_import_history(const ImportHistory& history);
// Stamps the fingerprints with `at` in the known accounts and drops the oldest entries
// beyond max_known (equal times: smaller key first).
void stamp_known(ImportHistory& history, std::int64_t at,
                 const std::vector<std::string>& fingerprints);
// Stamps the fingerprints with the batch's time as stamp_known does, puts the batch in
// front and keeps max_batches.
void record_batch(ImportHistory& history, Batch batch,
                  const std::vector<std::string>& fingerprints);
// The same for a batch that grows while its upload runs: it replaces the front batch (its
// earlier state) instead of adding one.
void update_front_batch(ImportHistory& history, Batch batch,
                        const std::vector<std::string>& fingerprints);

// A record read from its object form only; the positional form is refused.
template <class T>
struct ObjectOnlyCodec : core::JsonRecordCodec<T> {
    static bool read_text(core::JsonReader& r, T& out) {
        const int c = r.peek();
        if (c == '{') return core::JsonRecordCodec<T>::read_object_text(r, out);
        if (c == core::JsonReader::end_of_input) return r.fail_at_peek("EOF while parsing a value");
        return r.invalid_type(core::JsonRecord<T>::expecting);
    }
    static bool read_value(core::JsonValueReader& cx, const nlohmann::json& v, T& out) {
        if (!v.is_object()) return cx.invalid_type(v, core::JsonRecord<T>::expecting);
        return core::JsonRecordCodec<T>::read_value(cx, v, out);
    }
};

}  // namespace zl::accounts

template <>
struct zl::core::JsonRecord<zl::accounts::BatchLot> {
    using R = zl::accounts::BatchLot;
    static constexpr std::string_view expecting = "struct BatchLot";
    static constexpr auto fields = std::tuple{
        field("offerId", &R::offerId),
        required_field("title", &R::title),
        required_field("accounts", &R::accounts),
        required_field("appended", &R::appended),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::accounts::Batch> {
    using R = zl::accounts::Batch;
    static constexpr std::string_view expecting = "struct Batch";
    static constexpr auto fields = std::tuple{
        required_field("at", &R::at),
        required_field("nodeId", &R::nodeId),
        required_field("game", &R::game),
        required_field("section", &R::section),
        required_field("accounts", &R::accounts),
        required_field("failed", &R::failed),
        required_field("lots", &R::lots),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::accounts::ImportHistory> {
    using R = zl::accounts::ImportHistory;
    static constexpr std::string_view expecting = "struct ImportHistory";
    static constexpr auto fields = std::tuple{
        field("batches", &R::batches),
        field("known", &R::known),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonCodec<zl::accounts::BatchLot>
    : zl::accounts::ObjectOnlyCodec<zl::accounts::BatchLot> {};
template <>
struct zl::core::JsonCodec<zl::accounts::Batch>
    : zl::accounts::ObjectOnlyCodec<zl::accounts::Batch> {};
template <>
struct zl::core::JsonCodec<zl::accounts::ImportHistory>
    : zl::accounts::ObjectOnlyCodec<zl::accounts::ImportHistory> {};
