#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/lots/lots_answers.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/market_error.hpp"

namespace zl::app {

class AppContext;

// The editor as the interface draws it, each control with the options of its kind.
EditorAnswer editor_answer(market::OfferEditor editor);

// "Game · Section" of the catalogue's section, else the trimmed fallback, else
// "этот раздел".
std::string section_label(const market::CatalogSection* section, std::string_view fallback);
// A refusal that says the account may not create lots in the section becomes "invalid"
// with an explanation naming `label`; any other error converts as usual.
core::AppError section_access_error(market::MarketError error, std::string_view label);

// The marketplace's catalogue section of `node`, read through the lots' catalogue; none
// when the catalogue has no such section or none could be had.
Task<std::optional<market::CatalogSection>> find_catalog_section(AppContext& app,
                                                                 market::MarketClient client,
                                                                 std::uint64_t node);

// `lots_editor`: the form of an existing offer (a non-zero `offer_id`) or the empty form of
// a new offer in `node_id`, loaded at most four times while the marketplace asks to wait.
Task<core::Result<EditorAnswer>> lots_editor(AppContext& app, std::optional<std::uint64_t> offer_id,
                                             std::optional<std::uint64_t> node_id);

// `lots_upload_image`: the image bytes (checked by the dispatcher) posted to the
// marketplace; the new file id.
Task<core::Result<std::string>> lots_upload_image(AppContext& app, std::string bytes,
                                                  std::string type);

}  // namespace zl::app
