/*
 * Declares the data read from an offer edit page and the functions that load, parse, filter and
 * query it. Loading ends in an OfferEditor, whose controls describe what to show while its values
 * hold what the form would send. The two are linked by control name, and controls are linked to
 * the rules by field id.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/form_fields.hpp"
#include "zuvelo/lot_fields.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::market {

// Images, Range and RadioBox all come from hidden inputs and are told apart by the box around them
// or their class.
enum class ControlKind { Select, RadioBox, Text, Decimal, Textarea, Checkbox, Images, Range };

struct EditorOption {
    std::string value;
    std::string text;

    friend bool operator==(const EditorOption&, const EditorOption&) = default;
};

struct EditorControl {
    // Text is also the kind given to input types without special handling.
    ControlKind kind = ControlKind::Text;
    std::vector<EditorOption> options;  // Select and RadioBox only
    std::string name;
    std::string label;
    // Ties the control to its FieldRule; without it the rules never drop the control's value.
    std::optional<std::string> field_id;
    // Set when the field has a variant per locale, in which case several controls can share one
    // field_id.
    std::optional<std::string> field_locale;
    std::optional<std::string> help;
    std::optional<std::string> unit;
    std::optional<std::string> placeholder;

    friend bool operator==(const EditorControl&, const EditorControl&) = default;
};

// An uploaded file already attached to the offer. The id is neither empty nor "0", while image and
// link are set only if their address could be made absolute https.
struct OfferAttachment {
    std::string file_id;
    std::optional<std::string> image;
    std::optional<std::string> link;

    friend bool operator==(const OfferAttachment&, const OfferAttachment&) = default;
};

struct OfferEditor {
    // Zero when the form carries no usable id.
    std::uint64_t offer_id = 0;
    std::uint64_t node_id = 0;
    // One entry per name, including hidden and bookkeeping fields that have no control.
    FormFields values;
    std::vector<EditorControl> controls;
    // Order matters: fill_offer_form lets a rule depend only on earlier ones.
    std::vector<FieldRule> fields;
    std::vector<OfferAttachment> attachments;
    // Unset when the page gives none or it does not fit.
    std::optional<std::int64_t> amount;
    std::optional<std::string> currency_sign;
    std::optional<std::uint64_t> upload_limit;
};

struct OfferForm {
    FormFields values;
    std::optional<std::string> currency_sign;
};

core::Task<core::Result<OfferEditor, MarketError>> load_offer_editor(MarketClient client,
                                                                     std::uint64_t offer_id);
core::Task<core::Result<OfferEditor, MarketError>> load_new_offer_editor(MarketClient client,
                                                                         std::uint64_t node_id);

// `base` is the marketplace address that "/…" image links are completed with
// ("https://zuvelo.com", no trailing slash).
core::Result<OfferEditor, MarketError> parse_lot_editor(std::string_view page,
                                                        std::string_view base);
core::Result<OfferForm, MarketError> parse_offer_form(std::string_view page);

// The values without the pairs of conditional fields the rules switch off. Both the
// posted value and the rule's list are lower-cased before comparing.
FormFields fill_offer_form(const OfferEditor& editor, const FormFields& values);

void set_price_field(FormFields& values, std::string_view price);
// Nothing when the field is missing or not a number.
std::optional<double> form_price(const FormFields& values);
// Nothing for a missing, unreadable or zero id.
std::optional<std::uint64_t> form_offer_id(const FormFields& values);
bool form_is_active(const FormFields& values);
FormFields copy_form_fields(const FormFields& values);

// Whole seconds since 1970 on the clock; 0 before then.
std::int64_t unix_now(const core::Clock& clock);

}  // namespace zl::market
