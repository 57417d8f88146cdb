#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_error.hpp"
#include "zuvelo/form_fields.hpp"

// Bulk edits of the seller's lots: the action and item lists the interface sends, the
// rows sent back, and what each action does to one loaded editor form.
namespace zl::market {

using FieldPairs = std::vector<std::pair<std::string, std::string>>;

enum class BulkPriceMode { Set, Percent, Delta };

// The mark texts of one language.
struct MarkText {
    std::string title;
    std::string short_title;  // used when the title with `title` grows past 100 characters
    std::string desc;
    friend bool operator==(const MarkText&, const MarkText&) = default;
};

struct BulkAction {
    enum class Kind { Activate, Deactivate, Delete, Price, Replace, Restore, Mark };
    Kind kind = Kind::Activate;
    BulkPriceMode mode = BulkPriceMode::Set;  // price
    double value = 0;                         // price
    std::string find;                         // replace
    std::string replace;                      // replace
    FieldPairs fields;                        // restore
    std::vector<std::string> strip;           // mark
    std::optional<MarkText> ru;               // mark
    std::optional<MarkText> en;               // mark
    friend bool operator==(const BulkAction&, const BulkAction&) = default;
};

struct BulkItem {
    std::uint64_t id = 0;
    FieldPairs restore;
    friend bool operator==(const BulkItem&, const BulkItem&) = default;
};

struct BulkRow {
    std::uint64_t id = 0;
    std::uint64_t node_id = 0;
    std::string title;
    bool ok = false;
    bool skipped = false;
    std::optional<std::string> message;
    FieldPairs before;
    FieldPairs after;
};

// An object with "type" and the variant's own keys, or the positional array form.
core::JsonResult<BulkAction> read_bulk_action(const nlohmann::json& value);
// An array of objects {id, restore} or arrays [id] / [id, restore].
core::JsonResult<std::vector<BulkItem>> read_bulk_items(const nlohmann::json& value);

// The journal's word for what the run did ("изменена цена").
std::string_view bulk_action_label(BulkAction::Kind kind);

// What an action made of one form: the names it changed, in order, or why the lot cannot
// take it. No names and no message: nothing to change.
struct BulkEdit {
    std::vector<std::string> changed;
    std::optional<std::string> message;
};
// Edits `form` in place; on a message the form may be left half edited and must not be
// posted.
BulkEdit apply_bulk_action(const BulkAction& action, FormFields& form);

// For each name, the first pair of `pairs` with it; names without one are left out.
FieldPairs pick_form_values(const FormFields& pairs, const std::vector<std::string>& names);

}  // namespace zl::market
