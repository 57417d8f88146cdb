/*
 * Turns a link to someone's offer into prepared values for a new lot in the same section, without
 * saving a lot. lots_borrow reads the offer page, loads an empty editor for its section, and fills
 * a BorrowedFields form that the copy helpers extend in turn. The editor's controls decide what
 * can be carried over, and the form's matched and unmatched lists tell the user what was and was
 * not. Uploading the pictures is the one step that leaves something in the seller's account, and
 * it comes last.
 */
#include "desktop/lots/lots_borrow.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/lots/lots_editor.hpp"
#include "desktop/session/auth.hpp"
#include "zuvelo/borrow.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/form_ops.hpp"
#include "zuvelo/pipeline.hpp"
#include "zuvelo/save.hpp"

namespace zl::app {

namespace {

// Links past the tenth are neither tried nor counted as failed.
constexpr std::size_t images_handled = 10;
// Sample price sent to the marketplace's calculator; the answer shows what buyers pay for it,
// which is needed to work back from the borrowed offer's price.
constexpr double asked_price = 1000;
constexpr std::string_view currency_lot_text =
    "Это лот валюты. Параметры можно переносить только с обычных лотов";

// Faults other than Currency share the message with a sample link. lots_borrow also calls this
// once the page itself turns out to be a currency offer.
core::AppError offer_link_error(market::OfferLinkFault fault) {
    if (fault == market::OfferLinkFault::Currency) {
        return core::make_app_error_from_str(core::ErrorKind::Invalid, currency_lot_text);
    }
    return core::make_app_error(core::ErrorKind::Invalid,
                                "Вставьте ссылку на лот Zuvelo, например " +
                                    market::market_base_address().host + "/lots/offer?id=123");
}

// Costs one extra page request, so it is skipped when the section has neither English field. A
// failed read is passed over silently, as the English text is optional.
Task<void> copy_english_texts(AppContext& app, const market::MarketClient& client,
                              const std::vector<market::EditorControl>& controls,
                              std::uint64_t offer_id, market::BorrowedFields& form) {
    if (!market::form_has_control(controls, "fields[summary][en]") &&
        !market::form_has_control(controls, "fields[desc][en]")) {
        co_return;
    }
    co_await pace_marketplace_request(app);
    const auto english = co_await market::read_offer_in_english(client, offer_id);
    if (!english) co_return;
    // Both copies run before the test below. Written inside the || they would short-circuit, and a
    // copied summary would leave the description out.
    const bool summary = market::copy_form_value(form, controls, "fields[summary][en]",
                                                 english->short_description, "");
    const bool desc = market::copy_form_value(form, controls, "fields[desc][en]",
                                              english->detailed_description, "");
    // The two calls above pass an empty label so that the pair appears as a single entry.
    if (summary || desc) form.matched.emplace_back("Текст на английском");
}

// Works out a seller's price for the new lot from the price shown on the borrowed offer. An offer
// without a price, or a section without a price field, is left out of both lists; a failed quote
// or copy is listed as unmatched.
Task<void> copy_price(AppContext& app, const market::MarketClient& client,
                      const market::BorrowedOffer& offer,
                      const std::vector<market::EditorControl>& controls,
                      market::BorrowedFields& form) {
    if (!offer.price || !market::form_has_control(controls, "price")) co_return;
    co_await pace_marketplace_request(app);
    auto quote = co_await market::calc_offer_price(client, offer.node_id, asked_price);
    std::optional<double> lowest;
    if (quote.ok()) {
        // Only methods in the offer's own currency are comparable. Quotes of 1100 and 1050 in that
        // currency and 900 in another give 1050.
        for (const auto& method : quote.value().methods) {
            if (method.currency != offer.price->currency) continue;
            lowest = lowest ? std::min(*lowest, method.price) : method.price;
        }
    }
    // A missing, zero or negative quote gives no usable basis for the conversion, so the price
    // goes to unmatched.
    if (lowest && *lowest > 0) {
        const auto price = market::seller_price_text(offer.price->amount, *lowest);
        if (market::copy_form_value(form, controls, "price", price, "Цена")) co_return;
    }
    form.unmatched.emplace_back("Цена");
}

// Downloads each picture and uploads it again under the seller's session, since the form takes ids
// of uploaded images and not links. One failure does not stop the others.
Task<std::vector<BorrowedImage>> copy_images(AppContext& app, const market::MarketClient& client,
                                             const std::vector<std::string>& links,
                                             const std::vector<market::EditorControl>& controls,
                                             market::BorrowedFields& form) {
    std::vector<BorrowedImage> images;
    // Without an image field nothing may be uploaded, because the pictures could not be attached
    // to the lot.
    if (links.empty() || !market::form_has_control(controls, "fields[images]")) co_return images;
    // Downloads go through a separate plain client. If it cannot be made, each picture handled
    // counts as failed.
    auto http = market::plain_client_for(client);
    std::vector<std::string> ids;
    std::int32_t failed = 0;
    const auto count = std::min(links.size(), images_handled);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& link = links[i];
        std::optional<market::FetchedImage> image;
        if (http.ok()) {
            image = co_await market::fetch_offer_image(client.runtime(), http.value(),
                                                       market::static_base_address(), link);
        }
        if (!image) {
            ++failed;
            continue;
        }
        // Pacing covers the upload only, so a picture that failed to download costs no wait.
        co_await pace_marketplace_request(app);
        auto uploaded = co_await market::upload_offer_image(client, std::move(image->bytes),
                                                            std::move(image->type));
        if (!uploaded.ok()) {
            ++failed;
            continue;
        }
        // The id is copied here and moved on the next line; swapping the two would leave images
        // with a moved-from id.
        images.push_back({uploaded.value(), link, link});
        ids.push_back(std::move(uploaded).value());
    }
    // The field takes the ids as one comma-separated string, so "11" and "12" become "11,12".
    if (!ids.empty()) {
        std::string joined;
        for (const auto& id : ids) {
            if (!joined.empty()) joined += ',';
            joined += id;
        }
        market::copy_form_value(form, controls, "fields[images]", joined,
                                "Картинки (" + std::to_string(ids.size()) + ")");
    }
    // With 12 links and 2 failures among the first 10, the lists show 8 pictures copied and 2 not
    // loaded.
    if (failed > 0) {
        form.unmatched.push_back("картинки (" + std::to_string(failed) + " не загрузились)");
    }
    co_return images;
}

}  // namespace

// Runs its requests strictly in sequence, each marketplace call after its own pacing wait. Failure
// to read the offer or the editor ends the command, while trouble with English text, price or
// pictures only shortens the result.
Task<core::Result<BorrowAnswer>> lots_borrow(AppContext& app, std::string link) {
    auto session = co_await require_marketplace_session(app);
    if (!session.ok()) co_return std::move(session).error();
    const market::MarketClient client = std::move(session).value();
    const auto offer_id = market::parse_offer_link(link);
    if (!offer_id.ok()) co_return offer_link_error(offer_id.error());

    co_await pace_marketplace_request(app);
    auto page =
        co_await market::get_page(client, "lots/offer?id=" + std::to_string(offer_id.value()));
    if (!page.ok()) co_return market::convert_client_error(std::move(page).error());
    auto read = market::parse_offer_for_borrow(page.value());
    if (!read.ok()) co_return market::convert_client_error(std::move(read).error());
    const market::BorrowedOffer offer = std::move(read).value();
    // A link can look like an ordinary offer, so the currency check is repeated on the page that
    // was read.
    if (offer.chips) co_return offer_link_error(market::OfferLinkFault::Currency);

    // The catalog entry is optional: without it the section name comes from the offer page and the
    // game fields keep their defaults.
    const auto section = co_await find_catalog_section(app, client, offer.node_id);
    co_await pace_marketplace_request(app);
    auto editor = co_await market::load_new_offer_editor(client, offer.node_id);
    if (!editor.ok()) {
        co_return section_access_error(
            std::move(editor).error(),
            section_label(section ? &*section : nullptr, offer.section_name));
    }
    // Refers into editor, which therefore has to live until the last copy helper has finished.
    const auto& controls = editor.value().controls;
    // Parameters go in first and the helpers append afterwards, so this order is also the order of
    // the matched list.
    auto form = market::build_borrowed_fields(controls, offer.params);
    market::copy_form_value(form, controls, "fields[summary][ru]", offer.short_description,
                            "Название");
    market::copy_form_value(form, controls, "fields[desc][ru]", offer.detailed_description,
                            "Описание");
    co_await copy_english_texts(app, client, controls, offer_id.value(), form);
    co_await copy_price(app, client, offer, controls, form);
    auto images = co_await copy_images(app, client, offer.images, controls, form);

    BorrowAnswer out;
    out.nodeId = offer.node_id;
    if (section) {
        out.gameId = section->gameId;
        out.game = section->game;
    }
    out.section = section ? section->name : offer.section_name;
    out.values = std::move(form.fields);
    out.matched = std::move(form.matched);
    out.skipped = std::move(form.unmatched);
    out.images = std::move(images);
    co_return out;
}

}  // namespace zl::app
