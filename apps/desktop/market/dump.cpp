#include "desktop/market/dump.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "autopilot/dump_settings_json.hpp"
#include "autopilot/settings.hpp"
#include "autopilot/undercut.hpp"
#include "core/json_record.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/market/commands.hpp"
#include "desktop/market/market_state.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/settings/settings.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/pipeline.hpp"
#include "zuvelo/save.hpp"
#include "zuvelo/showcase.hpp"
#include "zuvelo/withdraw.hpp"

namespace zl::app {

namespace {

// The ratio of showcase to form price that a commission can explain; outside it one of the
// two pages is not the lot we think it is.
constexpr double lowest_ratio = 0.95;
constexpr double highest_ratio = 2.5;

double cents(double price) {
    return round_to_cents(price).value_or(price);
}

// Numbers as a seller reads them in a sentence: 99.5, 150.
std::string number_text(double value) {
    return market::shortest_decimal_text(value);
}

}  // namespace

Task<core::Result<DumpStatus, market::MarketError>> check_dump_lot(AppContext& app,
                                                                   market::MarketClient client,
                                                                   std::uint64_t user_id,
                                                                   autopilot::Dump dump,
                                                                   autopilot::DumpLot lot) {
    DumpStatus status;
    status.lot_id = lot.lot_id;
    status.checked_at = market::unix_now(app.clock());

    co_await pace_marketplace_request(app);
    auto page = co_await market::load_section_page(client, lot.node_id);
    if (!page.ok()) co_return std::move(page).error();
    const auto& offers = page.value().offers;

    const auto own = std::find_if(offers.begin(), offers.end(),
                                  [&](const auto& offer) { return offer.id == lot.lot_id; });
    if (own == offers.end()) {
        status.note = "Лота нет на витрине: он выключен, скрыт или закончился";
        co_return status;
    }
    if (own->sellerId != user_id) {
        status.note = "Этот лот принадлежит другому продавцу";
        co_return status;
    }
    status.current = own->price;
    const std::string& sign = own->currency;
    if (!dump.currency.empty() && dump.currency != sign) {
        status.note = "Суммы автодемпинга заданы в " + dump.currency +
                      ", а Zuvelo показывает цены в " + sign +
                      ". Цену не трогаю, пока они не пересчитаны";
        co_return status;
    }
    const std::string_view check_currency = dump.currency.empty() ? sign : dump.currency;

    const auto decision =
        autopilot::compute_dump_target(lot, dump, offers, user_id, check_currency);
    status.competitors = decision.competitors;
    if (decision.competitor) {
        status.competitor = decision.competitor->sellerName;
        status.competitor_price = decision.competitor->price;
    }
    if (!decision.target) {
        status.note = "Подходящих конкурентов нет, цена остаётся";
        co_return status;
    }
    const double target = *decision.target;
    status.target = target;
    const bool already_right = std::abs(target - own->price) < 0.005;

    co_await pace_marketplace_request(app);
    auto edit_page =
        co_await market::get_page(client, "lots/offerEdit?offer=" + std::to_string(lot.lot_id));
    if (!edit_page.ok()) co_return std::move(edit_page).error();
    auto form = market::parse_offer_form(edit_page.value());
    if (!form.ok()) co_return std::move(form).error();
    const auto& values = form.value().values;

    if (market::form_offer_id(values) != lot.lot_id) {
        co_return market::MarketError::other("Zuvelo открыл форму другого лота");
    }
    if (form.value().currency_sign && *form.value().currency_sign != sign) {
        co_return market::MarketError::other(
            "Валюта лота не совпадает с валютой витрины, цену не трогаю");
    }
    const auto form_price = market::form_price(values);
    if (!form_price || !(*form_price > 0)) {
        co_return market::MarketError::other("В форме лота нет текущей цены");
    }
    const double ratio = own->price / *form_price;
    if (!(ratio >= lowest_ratio && ratio <= highest_ratio)) {
        co_return market::MarketError::other("Цена на витрине (" + number_text(own->price) +
                                             ") и цена лота (" + number_text(*form_price) +
                                             ") не сходятся, цену не трогаю");
    }
    status.markup = ratio;

    // The showcase price must not land below `min` by a cent of rounding.
    double receive = cents(target / ratio);
    if (lot.min - 0.000000001 > receive * ratio) receive = cents(receive + 0.01);
    if (!market::is_special_node(values)) {
        receive = std::max(receive, market::min_price_step(sign));
    }
    status.receive = receive;
    if (const double receive_min = cents(lot.min / ratio); receive_min > 0) {
        status.receive_min = receive_min;
    }
    status.note =
        already_right ? "Цена уже нужная" : "Цена станет " + number_text(target) + " " + sign;
    co_return status;
}

Task<core::Result<DumpStatus>> dump_check(AppContext& app, autopilot::DumpLot lot) {
    auto session = co_await require_marketplace_account(app);
    if (!session.ok()) co_return std::move(session).error();

    // A copy, so a settings change during the check does not reach it.
    const auto settings = app.states().get<SettingsState>();
    autopilot::Dump dump =
        settings ? snapshot_settings(*settings).dump : autopilot::build_default_dump_settings();

    auto checked = co_await check_dump_lot(app, session.value().client, session.value().user_id,
                                           std::move(dump), std::move(lot));
    if (!checked.ok()) co_return market::convert_client_error(std::move(checked).error());
    co_return std::move(checked).value();
}

void register_dump_commands(CommandTable& table, AppContext& app) {
    table.add(decl::dump_check, [&app](CommandContext& ctx) -> Task<core::Result<DumpStatus>> {
        // Read as given: the check previews the rule the seller is editing, not a saved one.
        auto lot = core::read_record_value<autopilot::DumpLot>(nlohmann::json(ctx.record("lot")));
        if (!lot.ok()) ctx.refuse_arg("lot", lot.error().message());
        return dump_check(app, std::move(lot).value());
    });
}

}  // namespace zl::app
