/*
 * Builds the lot editor form for the interface and uploads offer images. Both requests first need
 * a marketplace session, then wait for a pacing slot before contacting the marketplace. A loaded
 * form passes through editor_answer, which regroups its controls for drawing. A failed load of a
 * new offer's form takes a longer path: the section is looked up in the catalogue so that the
 * error can name it.
 */
#include "desktop/lots/lots_editor.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "core/text.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/lots/lots_list.hpp"
#include "desktop/session/auth.hpp"
#include "zuvelo/save.hpp"

namespace zl::app {

namespace {

using market::ControlKind;
using market::MarketError;

// The marketplace is asked at most this many times while it asks to wait.
constexpr std::uint32_t editor_loads = 4;

}  // namespace

EditorAnswer editor_answer(market::OfferEditor editor) {
    EditorAnswer out{std::move(editor), {}};
    out.drawn.reserve(out.controls.size());
    for (auto& control : out.controls) {
        EditorControlKind kind{control.kind, std::nullopt};
        if (control.kind == ControlKind::Select || control.kind == ControlKind::RadioBox) {
            // Taken before the control itself is moved below. Other kinds keep nullopt here, and
            // whatever options they hold stay inside the control.
            kind.options = std::move(control.options);
        }
        out.drawn.push_back({std::move(control), std::move(kind)});
    }
    // The answer writes the controls as drawn.
    out.controls.clear();
    return out;
}

std::string section_label(const market::CatalogSection* section, std::string_view fallback) {
    if (section) return section->game + " \u00B7 " + section->name;
    const std::string_view trimmed = core::trim(fallback);
    if (!trimmed.empty()) return std::string(trimmed);
    return "этот раздел";
}

core::AppError section_access_error(MarketError error, std::string_view label) {
    // The search is exact, so the text is lowered first. The stem stops before the ending, so
    // "запрещен" and "запрещён" both match.
    if (error.kind == MarketError::Kind::Other &&
        core::to_lower(error.text).find("доступ запрещ") != std::string::npos) {
        return core::make_app_error(
            core::ErrorKind::Invalid,
            "Zuvelo не даёт этому аккаунту создавать лоты в разделе «" + std::string(label) +
                "» и отвечает «Доступ запрещён». Проверить можно на сайте Zuvelo: откройте там "
                "создание лота в этом разделе.");
    }
    return market::convert_client_error(std::move(error));
}

Task<std::optional<market::CatalogSection>> find_catalog_section(AppContext& app,
                                                                 market::MarketClient client,
                                                                 std::uint64_t node) {
    const auto sections = co_await read_catalog(app, lots_catalog(app), std::move(client));
    for (const auto& section : sections) {
        // Returns a copy, because the list lives only as long as this coroutine.
        if (section.nodeId == node) co_return section;
    }
    co_return std::nullopt;
}

Task<core::Result<EditorAnswer>> lots_editor(AppContext& app, std::optional<std::uint64_t> offer_id,
                                             std::optional<std::uint64_t> node_id) {
    auto session = co_await require_marketplace_session(app);
    if (!session.ok()) co_return std::move(session).error();
    const market::MarketClient client = std::move(session).value();
    // An offer id of 0 counts as absent, so 0 with a node opens a new form. A non-zero id wins
    // when both are given.
    const bool existing = offer_id && *offer_id != 0;
    for (std::uint32_t attempt = 0;; ++attempt) {
        co_await pace_marketplace_request(app);
        // Checked after the slot, so a call without either still waits its turn.
        if (!existing && !node_id) {
            co_return core::make_app_error_from_str(core::ErrorKind::Invalid,
                                                    "Не указан лот или раздел");
        }
        // A placeholder to give the variable a value; one of the two branches overwrites it.
        core::Result<market::OfferEditor, MarketError> loaded = MarketError::rate_limited();
        if (existing) {
            loaded = co_await market::load_offer_editor(client, *offer_id);
        } else {
            loaded = co_await market::load_new_offer_editor(client, *node_id);
        }
        if (loaded.ok()) co_return editor_answer(std::move(loaded).value());
        MarketError error = std::move(loaded).error();
        // Attempts 0, 1 and 2 back off and retry; a refusal on attempt 3 falls through and is
        // returned as the error.
        if (error.kind == MarketError::Kind::RateLimited && attempt + 1 < editor_loads) {
            co_await back_off_lots_requests(app, attempt);
            continue;
        }
        // Must return before the lines below, which dereference node_id: it may be empty for an
        // existing offer.
        if (existing) co_return market::convert_client_error(std::move(error));
        // Read only after a failure, so a successful load never waits for the catalogue. If the
        // section isn't found, the empty fallback makes the label "этот раздел".
        const auto section = co_await find_catalog_section(app, client, *node_id);
        co_return section_access_error(std::move(error),
                                       section_label(section ? &*section : nullptr, ""));
    }
}

Task<core::Result<std::string>> lots_upload_image(AppContext& app, std::string bytes,
                                                  std::string type) {
    auto session = co_await require_marketplace_session(app);
    if (!session.ok()) co_return std::move(session).error();
    co_await pace_marketplace_request(app);
    // Sent once: unlike the editor load, a request to wait is returned to the caller as an error.
    auto uploaded =
        co_await market::upload_offer_image(std::move(session).value(), std::move(bytes), type);
    if (!uploaded.ok()) co_return market::convert_client_error(std::move(uploaded).error());
    co_return std::move(uploaded).value();
}

}  // namespace zl::app
