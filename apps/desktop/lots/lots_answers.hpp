/*
 * Holds the plain records the lots commands answer with and, below them, the tables that give each
 * record's members their JSON keys. A handler fills a record and returns it, and the command table
 * writes it through the matching JsonRecord. The keys are the interface's contract and often
 * differ from the member names, so a member can be renamed freely but a key cannot. Some records
 * extend a marketplace record and add what the interface needs on top. Their tables list the keys
 * explicitly, so a new member is not sent until it is added there.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json_record.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/lots_bulk.hpp"
#include "zuvelo/lots_records.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/offer_page.hpp"
#include "zuvelo/profile.hpp"
#include "zuvelo/raise.hpp"
#include "zuvelo/resale.hpp"
#include "zuvelo/save.hpp"

// What the lots commands answer with, as records the command table writes.
namespace zl::app {

// One offer of the seller's profile as `lots_mine` sends it: the catalogue's keys are null
// for a section the catalogue does not know, the price null when it is not a number.
struct OwnLot {
    std::uint64_t id = 0;
    std::uint64_t nodeId = 0;
    std::string nodeName;
    std::string title;
    // Unset is different from 0: a price that could not be read must not look like a free offer.
    std::optional<double> price;
    std::string currency;
    // These four come from the catalogue, while nodeName is a plain text, so a row whose section
    // the catalogue does not know can still name it.
    std::optional<std::uint64_t> gameId;
    std::optional<std::string> game;
    std::optional<std::string> region;
    std::optional<std::string> section;
};

// One lot of a batch as it was made, or why not; `searching` while its number is looked for.
struct CreateRow {
    std::uint64_t key = 0;
    std::string title;
    // False until set, so a row that is never filled in does not count as a made lot.
    bool ok = false;
    // May stay empty after the lot is made, as its number can still be unknown; searching then
    // tells "still looking" from "no number".
    std::optional<std::uint64_t> offer_id;
    bool searching = false;
    std::optional<std::string> message;
    std::optional<std::string> field;
};

// `lots_create`: every lot of the batch in order, and whether the seller stopped it.
struct CreateAnswer {
    std::vector<CreateRow> results;
    // Needed next to the rows, which alone do not show whether a batch ended early or ran to its
    // end.
    bool stopped = false;
};

// `lots_bulk`: every offer's row in order, whether the seller stopped the run and whether
// it can be undone.
struct BulkAnswer {
    std::vector<market::BulkRow> results;
    bool stopped = false;
    // Off by default, so undo is offered only when the code that ran the batch says so.
    bool undoable = false;
};

// An image of another offer uploaded into the seller's account.
struct BorrowedImage {
    // Goes out under the same three keys as OfferAttachment, so borrowed and existing images have
    // one shape in JSON.
    std::string id;
    std::string thumb;
    std::string full;
};

// `lots_borrow`: another offer prepared as the values of a new lot in its section.
struct BorrowAnswer {
    std::uint64_t nodeId = 0;
    // The game may be unknown and then stays null, whereas the section's number and name are plain
    // members and are always sent.
    std::optional<std::uint64_t> gameId;
    std::optional<std::string> game;
    std::string section;
    std::vector<market::FormPair> values;
    std::vector<std::string> matched;
    std::vector<std::string> skipped;
    std::vector<BorrowedImage> images;
};

// A control's kind as the editor draws it: the options of a select or a radio box only.
struct EditorControlKind {
    market::ControlKind type = market::ControlKind::Text;
    // Stays unset for kinds without a choice. An empty list is something else: a select or radio
    // box that has no options.
    std::optional<std::vector<market::EditorOption>> options;
};

// One control of the editor with its kind as drawn.
struct EditorControlView : market::EditorControl {
    // Set apart from the inherited members. Filling in only the base leaves this at its default,
    // and the control would go out as a text box whatever it really is.
    EditorControlKind drawn;
};

// `lots_editor`: the offer's editor, its controls as drawn.
struct EditorAnswer : market::OfferEditor {
    // This list is what the interface receives as "controls". If it is left empty the editor
    // arrives without any, whatever the base record holds.
    std::vector<EditorControlView> drawn;
};

// One row of the purchases page with the lot made from it, if any.
struct PurchaseRow : market::OrderRow {
    // Null for a purchase that no lot was made from; the other members come unchanged from the
    // purchases page's row.
    std::optional<market::ResaleMark> resold;
};

// `resale_source`: a bought order prepared as the values of a new lot in its section.
struct ResaleSource {
    std::string order;
    // An order can lack a known offer, but nodeId is a plain number because the new lot needs a
    // section to go into.
    std::optional<std::uint64_t> offerId;
    std::uint64_t nodeId = 0;
    std::optional<std::uint64_t> gameId;
    std::optional<std::string> game;
    std::string section;
    std::string title;
    std::string description;
    std::vector<market::FormPair> values;
    std::vector<std::string> matched;
    std::vector<std::string> skipped;
    std::vector<std::string> secrets;
    bool autoDelivery = false;
    // Null when the sum is not known, which keeps it apart from an order that cost 0.
    std::optional<double> paid;
    std::optional<std::string> seller;
    std::optional<std::uint64_t> sellerId;
    std::vector<std::string> messages;
};

}  // namespace zl::app

// The interface's words for the kinds.
template <>
struct zl::core::JsonEnum<zl::market::ControlKind> {
    // Words and kinds are matched by position, so the order here must follow the enumerators of
    // ControlKind. A kind inserted in the middle of the enum without its word at the same place
    // would shift every later word.
    static constexpr std::array<std::string_view, 8> names{
        "select", "radio", "text", "number", "textarea", "checkbox", "images", "range"};
};

template <>
struct zl::core::JsonRecord<zl::market::EditorOption> {
    using R = zl::market::EditorOption;
    static constexpr std::string_view expecting = "struct EditorOption";
    // The member text goes out as "label", the part the seller sees; value keeps its name.
    static constexpr auto fields = std::tuple{
        field("value", &R::value),
        field("label", &R::text),
    };
    // Value-initialised, so each member starts from its own initialiser; the other records here do
    // the same.
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::EditorControlKind> {
    using R = zl::app::EditorControlKind;
    static constexpr std::string_view expecting = "struct EditorControlKind";
    // options uses field_if_set, so an unset list leaves the key out, where an optional under
    // plain field goes out as null. A text control is just {"type":"text"}, and a select carries
    // its options as well.
    static constexpr auto fields = std::tuple{
        field("type", &R::type),
        field_if_set("options", &R::options),
    };
    static R defaults() { return {}; }
};

// The control's own members by their base, then its kind as drawn.
template <>
struct zl::core::JsonRecord<zl::app::EditorControlView> {
    using R = zl::app::EditorControlView;
    using Control = zl::market::EditorControl;
    static constexpr std::string_view expecting = "struct EditorControlView";
    // The pointers name the base type because the members belong to it; a pointer to a base member
    // also works on the derived record. "kind" becomes a nested object, so a control reads
    // {"name":...,"kind":{"type":"select","options":[...]}}.
    static constexpr auto fields = std::tuple{
        field("name", &Control::name),
        field("field", &Control::field_id),
        field("locale", &Control::field_locale),
        field("label", &Control::label),
        field("help", &Control::help),
        field("unit", &Control::unit),
        field("placeholder", &Control::placeholder),
        field("kind", &R::drawn),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::OfferAttachment> {
    using R = zl::market::OfferAttachment;
    static constexpr std::string_view expecting = "struct OfferAttachment";
    // Three renames: file_id is sent as "id", image as "thumb" and link as "full".
    static constexpr auto fields = std::tuple{
        field("id", &R::file_id),
        field("thumb", &R::image),
        field("full", &R::link),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::EditorAnswer> {
    using R = zl::app::EditorAnswer;
    using Editor = zl::market::OfferEditor;
    static constexpr std::string_view expecting = "struct EditorAnswer";
    // Several keys differ from the members: currency_sign is "currency", amount is "stock", fields
    // is "rules" and attachments is "images". "controls" takes the drawn list of the derived
    // record and not anything from the base.
    static constexpr auto fields = std::tuple{
        field("offerId", &Editor::offer_id),
        field("nodeId", &Editor::node_id),
        field("currency", &Editor::currency_sign),
        field("stock", &Editor::amount),
        field("values", &Editor::values),
        field("rules", &Editor::fields),
        field("controls", &R::drawn),
        field("images", &Editor::attachments),
        field("uploadLimit", &Editor::upload_limit),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::SaveAnswer> {
    using R = zl::market::SaveAnswer;
    static constexpr std::string_view expecting = "struct SaveAnswer";
    // A refusal by the marketplace can travel inside this record as a successful command, so the
    // interface has to look at "done" and not only at whether the command failed.
    static constexpr auto fields = std::tuple{
        field("done", &R::done),
        field("error", &R::error),
        field("errors", &R::errors),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::RaiseOutcome> {
    using R = zl::market::RaiseOutcome;
    static constexpr std::string_view expecting = "struct RaiseOutcome";
    // "raised" has to be read first: a call that came too early is still an answer, with false
    // here and the time to wait beside it.
    static constexpr auto fields = std::tuple{
        field("raised", &R::raised),
        field("wait", &R::wait),
        field("message", &R::message),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::PaymentMethod> {
    using R = zl::market::PaymentMethod;
    static constexpr std::string_view expecting = "struct PaymentMethod";
    static constexpr auto fields = std::tuple{
        field("name", &R::name),
        field("price", &R::price),
        field("unit", &R::unit),
        field("factors", &R::factors),
    };
    static R defaults() { return {}; }
};

// The calculator's methods go out without their unit text.
template <>
struct zl::core::JsonRecord<zl::market::CalcMethod> {
    using R = zl::market::CalcMethod;
    static constexpr std::string_view expecting = "struct CalcMethod";
    // position is shortened to "pos" on the way out.
    static constexpr auto fields = std::tuple{
        field("name", &R::name),
        field("price", &R::price),
        field("currency", &R::currency),
        field("pos", &R::position),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::OwnLot> {
    using R = zl::app::OwnLot;
    static constexpr std::string_view expecting = "struct OwnLot";
    static constexpr auto fields = std::tuple{
        field("id", &R::id),           field("nodeId", &R::nodeId), field("nodeName", &R::nodeName),
        field("title", &R::title),     field("price", &R::price),   field("currency", &R::currency),
        field("gameId", &R::gameId),   field("game", &R::game),     field("region", &R::region),
        field("section", &R::section),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::BorrowedImage> {
    using R = zl::app::BorrowedImage;
    static constexpr std::string_view expecting = "struct BorrowedImage";
    static constexpr auto fields = std::tuple{
        field("id", &R::id),
        field("thumb", &R::thumb),
        field("full", &R::full),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::BorrowAnswer> {
    using R = zl::app::BorrowAnswer;
    static constexpr std::string_view expecting = "struct BorrowAnswer";
    // Seven of these keys, from nodeId to skipped, also appear in ResaleSource with the same
    // types, since both prepare a new lot. A change to one of them belongs in both tables.
    static constexpr auto fields = std::tuple{
        field("nodeId", &R::nodeId),   field("gameId", &R::gameId), field("game", &R::game),
        field("section", &R::section), field("values", &R::values), field("matched", &R::matched),
        field("skipped", &R::skipped), field("images", &R::images),
    };
    static R defaults() { return {}; }
};

// The row's own members by their base, the seller as "seller".
template <>
struct zl::core::JsonRecord<zl::app::PurchaseRow> {
    using R = zl::app::PurchaseRow;
    using Row = zl::market::OrderRow;
    static constexpr std::string_view expecting = "struct PurchaseRow";
    // The base calls the other side of an order its party; on the purchases page that is the
    // seller, hence "seller" and "sellerId".
    static constexpr auto fields = std::tuple{
        field("id", &Row::id),
        field("date", &Row::date),
        field("dateText", &Row::date_text),
        field("title", &Row::title),
        field("category", &Row::category),
        field("amount", &Row::amount),
        field("currency", &Row::currency),
        field("seller", &Row::party),
        field("sellerId", &Row::party_id),
        field("status", &Row::status),
        field("resold", &R::resold),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::ResaleSource> {
    using R = zl::app::ResaleSource;
    static constexpr std::string_view expecting = "struct ResaleSource";
    // Has no "images" key, unlike BorrowAnswer. The optional members offerId, gameId, game, paid,
    // seller and sellerId go out as null when unset.
    static constexpr auto fields = std::tuple{
        field("order", &R::order),
        field("offerId", &R::offerId),
        field("nodeId", &R::nodeId),
        field("gameId", &R::gameId),
        field("game", &R::game),
        field("section", &R::section),
        field("title", &R::title),
        field("description", &R::description),
        field("values", &R::values),
        field("matched", &R::matched),
        field("skipped", &R::skipped),
        field("secrets", &R::secrets),
        field("autoDelivery", &R::autoDelivery),
        field("paid", &R::paid),
        field("seller", &R::seller),
        field("sellerId", &R::sellerId),
        field("messages", &R::messages),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::CreateRow> {
    using R = zl::app::CreateRow;
    static constexpr std::string_view expecting = "struct CreateRow";
    // Only offer_id changes its name, to "offerId". The key named "field" is the row's own member
    // and has nothing to do with the helper function of that name.
    static constexpr auto fields = std::tuple{
        field("key", &R::key),
        field("title", &R::title),
        field("ok", &R::ok),
        field("offerId", &R::offer_id),
        field("searching", &R::searching),
        field("message", &R::message),
        field("field", &R::field),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::CreateAnswer> {
    using R = zl::app::CreateAnswer;
    static constexpr std::string_view expecting = "struct CreateAnswer";
    static constexpr auto fields = std::tuple{
        field("results", &R::results),
        field("stopped", &R::stopped),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::BulkRow> {
    using R = zl::market::BulkRow;
    static constexpr std::string_view expecting = "struct BulkRow";
    // ok and skipped are separate flags, so an offer that was left alone can be told from one
    // whose change failed. before and after are sent side by side to show what the run changed.
    static constexpr auto fields = std::tuple{
        field("id", &R::id),         field("nodeId", &R::node_id),  field("title", &R::title),
        field("ok", &R::ok),         field("skipped", &R::skipped), field("message", &R::message),
        field("before", &R::before), field("after", &R::after),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::app::BulkAnswer> {
    using R = zl::app::BulkAnswer;
    static constexpr std::string_view expecting = "struct BulkAnswer";
    // Wraps the rows above; the two flags describe the run as a whole and not a single offer.
    static constexpr auto fields = std::tuple{
        field("results", &R::results),
        field("stopped", &R::stopped),
        field("undoable", &R::undoable),
    };
    static R defaults() { return {}; }
};
