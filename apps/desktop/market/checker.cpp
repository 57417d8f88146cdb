#include "desktop/market/checker.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <cmath>
#include <compare>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "autopilot/checker_rules.hpp"
#include "autopilot/checker_settings_json.hpp"
#include "autopilot/market.hpp"
#include "core/json_record.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/market/commands.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/session/host_session.hpp"
#include "zuvelo/checkout.hpp"
#include "zuvelo/market_error.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::app {

namespace {

using market::ShowcaseOffer;

// The finds a preview lists.
constexpr std::size_t preview_items = 6;
// Fewer pooled offers than this give no trustworthy market price.
constexpr std::size_t market_pool_minimum = 4;

// Prices compare in the total order of doubles, so an odd value cannot break a sort.
bool cheaper(double a, double b) {
    return std::strong_order(a, b) < 0;
}

CheckerState& checker_state(AppContext& app) {
    return *app.states().get_or_manage<CheckerState>(
        [] { return std::make_shared<CheckerState>(); });
}

std::vector<const ShowcaseOffer*> rivals_of(const market::SectionPage& page,
                                            std::uint64_t user_id) {
    std::vector<const ShowcaseOffer*> out;
    for (const auto& offer : page.offers) {
        if (offer.sellerId != user_id) out.push_back(&offer);
    }
    return out;
}

// The cheapest rival in the currency; on equal prices the earliest.
const ShowcaseOffer* cheapest_in(const std::vector<const ShowcaseOffer*>& rivals,
                                 std::string_view currency) {
    const ShowcaseOffer* best = nullptr;
    for (const auto* offer : rivals) {
        if (offer->currency != currency) continue;
        if (!best || cheaper(offer->price, best->price)) best = offer;
    }
    return best;
}

struct BuyFormView {
    std::vector<market::FormControl> fields;
    std::optional<double> balance;
};

// The buyer fields and the balance in `currency` from the offer's buy form; a page that
// cannot be read leaves both empty, since the editor works without them.
Task<BuyFormView> read_buy_form(AppContext& app, market::MarketClient client,
                                const ShowcaseOffer& offer, std::string_view currency) {
    BuyFormView out;
    co_await pace_marketplace_request(app);
    auto page = co_await market::get_page(client, "lots/offer?id=" + std::to_string(offer.id));
    if (!page.ok()) co_return out;
    auto form = market::parse_checkout_form(page.value());
    if (!form.ok()) co_return out;
    out.fields = form.value().controls;
    out.balance = buy_form_balance(form.value(), currency);
    co_return out;
}

PreviewItem preview_item(const ShowcaseOffer& offer, const autopilot::RuleMatch& match) {
    PreviewItem item{offer.id, offer.description, offer.sellerName, offer.reviews};
    if (offer.rated) item.stars = offer.stars;
    item.online = offer.online;
    item.price = offer.price;
    item.discount = match.discount;
    item.risky = match.risky;
    return item;
}

}  // namespace

std::optional<market::SectionPage> CheckerState::section(std::uint64_t node,
                                                         core::Clock::SteadyTime now,
                                                         core::Clock::Duration max_age) const {
    std::lock_guard lock(mutex_);
    const auto found = sections_.find(node);
    if (found == sections_.end() || !(now - found->second.first < max_age)) return std::nullopt;
    return found->second.second;
}

void CheckerState::remember_section(std::uint64_t node, market::SectionPage page,
                                    core::Clock::SteadyTime fetched_at) {
    std::lock_guard lock(mutex_);
    sections_.insert_or_assign(node, std::make_pair(fetched_at, std::move(page)));
}

Task<core::Result<CheckerSession>> open_checker_session(AppContext& app) {
    auto session = co_await open_host_session(app);
    if (!session) {
        co_return core::make_app_error_from_str(core::ErrorKind::Unauthorized, no_session_text);
    }
    co_return CheckerSession{std::move(session->client), session->user_id};
}

Task<core::Result<market::SectionPage>> load_checker_section(AppContext& app,
                                                             market::MarketClient client,
                                                             std::uint64_t node,
                                                             core::Clock::Duration max_age) {
    CheckerState& state = checker_state(app);
    if (auto cached = state.section(node, app.clock().steady_now(), max_age)) {
        co_return std::move(*cached);
    }
    co_await pace_marketplace_request(app);
    auto page = co_await market::load_section_page(client, node);
    if (!page.ok()) co_return market::classify_client_error(page.error());
    state.remember_section(node, page.value(), app.clock().steady_now());
    co_return std::move(page).value();
}

CheckerFilter checker_filter(const market::ShowcaseFilter& filter) {
    CheckerFilter out{filter.name, filter.label, filter.kind, std::nullopt, filter.when};
    if (filter.kind == market::FilterKind::Choice) out.options = filter.options;
    return out;
}

std::optional<double> buy_form_balance(const market::CheckoutForm& form, std::string_view sign) {
    const auto code = market::currency_from_sign(sign);
    if (!code) return std::nullopt;
    const double balance = market::find_code_entry(form.balances, *code);
    if (!std::isfinite(balance)) return std::nullopt;
    return balance;
}

Task<core::Result<CheckerSectionAnswer>> checker_section(AppContext& app, std::uint64_t node) {
    auto session = co_await open_checker_session(app);
    if (!session.ok()) co_return std::move(session).error();
    auto page =
        co_await load_checker_section(app, session.value().client, node, checker_section_age);
    if (!page.ok()) co_return std::move(page).error();

    const auto rivals = rivals_of(page.value(), session.value().user_id);
    const auto currency = autopilot::pick_common_currency(rivals);
    BuyFormView form;
    if (currency) {
        if (const auto* offer = cheapest_in(rivals, *currency)) {
            form = co_await read_buy_form(app, session.value().client, *offer, *currency);
        }
    }

    CheckerSectionAnswer out{
        node, currency, page.value().offers.size(), {}, std::move(form.fields), form.balance};
    for (const auto& filter : page.value().filters) out.filters.push_back(checker_filter(filter));
    co_return out;
}

Task<core::Result<CheckerPreview>> checker_preview(AppContext& app, autopilot::CheckRule rule) {
    auto session = co_await open_checker_session(app);
    if (!session.ok()) co_return std::move(session).error();
    const std::uint64_t user_id = session.value().user_id;
    auto page = co_await load_checker_section(app, session.value().client, rule.node_id,
                                              checker_section_age);
    if (!page.ok()) co_return std::move(page).error();
    const auto& section = page.value();

    std::vector<const ShowcaseOffer*> candidates;
    for (const auto& offer : section.offers) {
        if (offer.sellerId == user_id || !(offer.price > 0)) continue;
        if (!market::offer_matches_filters(section.filters, rule.filters, offer)) continue;
        if (!autopilot::match_title_keywords(rule, offer)) continue;
        candidates.push_back(&offer);
    }
    const auto currency = autopilot::pick_common_currency(candidates);
    std::vector<ShowcaseOffer> pool;
    for (const auto* offer : candidates) {
        if (offer->currency == currency) pool.push_back(*offer);
    }

    std::optional<double> market_price;
    if (currency && pool.size() >= market_pool_minimum) {
        const autopilot::MarketInput input{.currency = *currency, .title = {}, .sellerId = user_id};
        market_price = autopilot::analyze_market(pool, input).market;
    }

    std::vector<std::pair<const ShowcaseOffer*, autopilot::RuleMatch>> finds;
    for (const auto& offer : pool) {
        if (auto match = autopilot::match_check_rule(rule, offer, market_price)) {
            finds.emplace_back(&offer, *match);
        }
    }
    const std::size_t matches = finds.size();
    std::stable_sort(finds.begin(), finds.end(), [](const auto& a, const auto& b) {
        return cheaper(a.first->price, b.first->price);
    });
    if (finds.size() > preview_items) finds.resize(preview_items);

    CheckerPreview out{section.offers.size(), pool.size(), matches, market_price, currency};
    for (const auto& [offer, match] : finds) out.items.push_back(preview_item(*offer, match));
    co_return out;
}

autopilot::CheckRule read_checker_rule(const CommandContext& ctx) {
    const nlohmann::json argument(ctx.record("rule"));
    auto read = core::read_record_value<autopilot::CheckRule>(argument);
    if (!read.ok()) ctx.refuse_arg("rule", read.error().message());
    return std::move(read).value();
}

void register_checker_commands(CommandTable& table, AppContext& app) {
    table.add(decl::checker_section,
              [&app](CommandContext& ctx) { return checker_section(app, ctx.u64("nodeId")); });
    table.add(decl::checker_preview, [&app](CommandContext& ctx) {
        auto rule = read_checker_rule(ctx);
        return checker_preview(app, std::move(rule));
    });
}

}  // namespace zl::app
