/*
 * Declares the folder's commands as compile-time constants: the name the interface calls, the type
 * of the answer, the arguments and the state a handler needs. The registration code passes the
 * same constants to the command table together with a handler, and the handler reads its arguments
 * by the names given here. A renamed argument therefore has to change in both places.
 */
#pragma once

#include "desktop/bridge/command_table.hpp"
#include "desktop/lots/lots_answers.hpp"
#include "desktop/lots/lots_state.hpp"

// The commands of this folder, each beside its handler's registration in the folder's files.
namespace zl::app::decl {

inline constexpr auto zuvelo_catalog = task<std::vector<market::CatalogSection>>("zuvelo_catalog");
inline constexpr auto lots_borrow = task<BorrowAnswer>("lots_borrow", {text("link")});
inline constexpr auto lots_bulk =
    task<BulkAnswer>("lots_bulk", {json("items", "BulkItem list"), json("action", "BulkAction")})
        .needs<LotsState>();
inline constexpr auto lots_cached =
    task<std::optional<market::LotsView>>("lots_cached").needs<LotsState>();
inline constexpr auto lots_calc =
    task<std::vector<market::CalcMethod>>("lots_calc", {u64("nodeId"), f64("price")});
// The handlers of the light commands return a plain result at once instead of a task to wait for.
inline constexpr auto lots_cancel = light<void>("lots_cancel").needs<LotsState>();
inline constexpr auto lots_create =
    task<CreateAnswer>("lots_create", {json("request", "NewLots")}).needs<LotsState>();
inline constexpr auto lots_delete =
    task<market::SaveAnswer>("lots_delete", {u64("offerId")}).writing();
inline constexpr auto lots_editor =
    task<EditorAnswer>("lots_editor", {opt_u64("offerId"), opt_u64("nodeId")});
// A missing "full" is read as false by the handler.
inline constexpr auto lots_list =
    task<market::LotsView>("lots_list", {opt_boolean("full")}).needs<LotsState>();
inline constexpr auto lots_methods =
    task<std::vector<market::PaymentMethod>>("lots_methods", {u64("nodeId")});
inline constexpr auto lots_mine = task<std::vector<OwnLot>>("lots_mine");
// "nodeIds" is declared as bare JSON; the handler itself reads it as a list of unsigned numbers
// and refuses anything else.
inline constexpr auto lots_raise =
    task<market::RaiseOutcome>("lots_raise", {u64("gameId"), json("nodeIds")}).writing();
inline constexpr auto lots_remember =
    light<void>("lots_remember", {u64("nodeId")}).needs<LotsState>();
inline constexpr auto lots_save =
    task<market::SaveAnswer>("lots_save", {json("values")}).needs<LotsState>().writing();
inline constexpr auto lots_section =
    task<std::vector<market::LotItem>>("lots_section", {u64("nodeId")});
// Declares no arguments: the handler takes the image from the request's raw bytes and its type
// from a header.
inline constexpr auto lots_upload_image = raw_task<std::string>("lots_upload_image");
inline constexpr auto purchases_list = task<std::vector<PurchaseRow>>("purchases_list");
inline constexpr auto resale_mark =
    task<void>("resale_mark", {text("order"), u64("lotId"), text("title")}).writing();
inline constexpr auto resale_source = task<ResaleSource>(
    "resale_source", {text("order").at_most(200, "Ссылка на заказ слишком длинная")});

// Kept by hand: a new declaration above has to be added to this list too.
inline constexpr auto lots_commands =
    folder(zuvelo_catalog, lots_borrow, lots_bulk, lots_cached, lots_calc, lots_cancel, lots_create,
           lots_delete, lots_editor, lots_list, lots_methods, lots_mine, lots_raise, lots_remember,
           lots_save, lots_section, lots_upload_image, purchases_list, resale_mark, resale_source);

}  // namespace zl::app::decl
