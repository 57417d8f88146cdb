#include "desktop/lots/lots_list.hpp"

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_set>

#include "core/text.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/lots/lots_json.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/lots/permits.hpp"
#include "desktop/session/auth.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/pacer.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/profile.hpp"

namespace zl::app {

namespace {

using namespace std::chrono_literals;
using market::LotItem;
using market::MarketError;
using market::ProfileLot;
using market::SectionView;

using SectionRead = core::Result<market::SectionOffers, MarketError>;
using ProfileRead = core::Result<std::vector<ProfileLot>, MarketError>;

constexpr std::size_t section_permits = 3;
constexpr std::size_t quick_sections = 6;
constexpr auto first_gap = 250ms;
constexpr auto later_gap = 600ms;
constexpr auto slow_gap = 1200ms;
constexpr std::int64_t reuse_window_seconds = 21599;
constexpr std::array<std::uint64_t, 3> retry_waits{5, 10, 20};
constexpr auto refused_hold_back = 20s;
constexpr std::string_view refused_text = "Zuvelo попросил подождать, раздел не обновлён";
constexpr std::string_view lost_task_text = "раздел не загрузился";

bool rate_limited(const SectionRead& read) {
    return !read.ok() && read.error().kind == MarketError::Kind::RateLimited;
}

// What a section task hands back: its index and its read, none when the task failed.
struct Ended {
    std::size_t index = 0;
    std::optional<SectionRead> read;
};
using EndedChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, Ended)>;

// Shared by the section tasks of one run.
struct RunShared {
    RunShared(const boost::asio::any_io_executor& executor, std::size_t tasks)
        : ended(executor, tasks) {}
    Permits permits{section_permits};
    std::atomic<bool> wait{false};
    EndedChannel ended;
};

// The catalogue and the profile as the listing looks things up in them.
struct Lookup {
    std::map<std::uint64_t, const market::CatalogSection*> catalog;
    std::map<std::uint64_t, std::vector<const ProfileLot*>> profile;

    Lookup(const std::vector<market::CatalogSection>& sections,
           const std::vector<ProfileLot>& rows) {
        for (const auto& section : sections) catalog.try_emplace(section.nodeId, &section);
        for (const auto& row : rows) profile[row.node_id].push_back(&row);
    }

    SectionView view_for(std::uint64_t node) const {
        SectionView view;
        view.nodeId = node;
        if (const auto found = catalog.find(node); found != catalog.end()) {
            view.gameId = found->second->gameId;
            view.game = found->second->game;
            view.region = found->second->region;
            view.name = found->second->name;
        } else if (const auto rows = profile.find(node); rows != profile.end()) {
            view.name = rows->second.front()->node_name;
        } else {
            view.name = "Раздел " + std::to_string(node);
        }
        return view;
    }
};

// The stored cache by section: its first view and its lots in stored order.
struct StoredBySection {
    std::map<std::uint64_t, const SectionView*> views;
    std::map<std::uint64_t, std::vector<const LotItem*>> lots;

    explicit StoredBySection(const std::optional<market::LotsCache>& stored) {
        if (!stored) return;
        for (const auto& view : stored->sections) views.try_emplace(view.nodeId, &view);
        for (const auto& lot : stored->lots) lots[lot.nodeId].push_back(&lot);
    }

    const SectionView* view(std::uint64_t node) const {
        const auto found = views.find(node);
        return found == views.end() ? nullptr : found->second;
    }
    void append_lots(std::uint64_t node, std::vector<LotItem>& out) const {
        if (const auto found = lots.find(node); found != lots.end()) {
            for (const LotItem* lot : found->second) out.push_back(*lot);
        }
    }
};

SectionView scanned_view(const Lookup& lookup, std::uint64_t node,
                         const market::SectionOffers& offers) {
    SectionView view = lookup.view_for(node);
    view.scanned = true;
    if (!view.gameId) view.gameId = offers.gameId;
    return view;
}

// A large payload goes out as text written directly, the text its value would give. One
// with text that is not UTF-8 goes as the value, which the hub drops as it always has.
template <class MakeValue>
void emit_written(EventHub& events, std::string_view name, const std::string& text,
                  MakeValue make_value) {
    if (core::is_valid_utf8(text)) {
        events.emit_text(name, text);
    } else {
        events.emit(name, make_value());
    }
}

void emit_section(EventHub& events, const SectionView& view, const std::vector<LotItem>& lots) {
    std::string text = "{\"section\":";
    append_ordered_text(text, view);
    text += ",\"lots\":";
    append_ordered_text(text, lots);
    text += '}';
    emit_written(events, "lots-section", text, [&] {
        nlohmann::ordered_json payload = nlohmann::ordered_json::object();
        payload["section"] = ordered_value(view);
        payload["lots"] = ordered_value(lots);
        return payload;
    });
}

// The text of the record `view`.
std::string lots_view_text(const market::LotsView& view) {
    std::string text = "{\"lots\":";
    append_ordered_text(text, view.lots);
    text += ",\"sections\":";
    append_ordered_text(text, view.sections);
    text += ",\"fetchedAt\":";
    append_ordered_text(text, view.fetchedAt);
    text += ",\"fullAt\":";
    append_ordered_text(text, view.fullAt);
    text += '}';
    return text;
}

Task<std::optional<SectionRead>> scan_section(AppContext& app, std::shared_ptr<RunShared> run,
                                              market::MarketClient client, std::size_t index,
                                              std::uint64_t node, bool slow) {
    auto permit = co_await run->permits.acquire();
    if (run->wait.load()) co_return SectionRead(MarketError::rate_limited());
    const auto gap = slow ? core::Clock::Duration(slow_gap)
                          : core::Clock::Duration(index < quick_sections ? first_gap : later_gap);
    co_await pace_request(app, gap);
    if (run->wait.load()) co_return SectionRead(MarketError::rate_limited());
    auto read = co_await market::load_section_offers(client, node);
    // Every task that has not sent its request yet gives up without one.
    if (rate_limited(read)) run->wait.store(true);
    co_return std::optional<SectionRead>(std::move(read));
}

// Boxed: a task run alongside another must give a value that has a default.
Task<std::optional<ProfileRead>> read_profile(AppContext& app, market::MarketClient client,
                                              std::uint64_t user_id) {
    co_await pace_marketplace_request(app);
    co_return co_await market::load_profile_lots(std::move(client), user_id);
}

}  // namespace

void emit_lots_progress(EventSink& events, std::uint64_t done, std::uint64_t total,
                        std::string_view stage) {
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    payload["done"] = done;
    payload["total"] = total;
    payload["stage"] = stage;
    events.emit("lots-progress", payload);
}

market::CatalogCache& lots_catalog(AppContext& app) {
    auto state = app.states().get<LotsState>();
    return state ? state->catalog() : market::catalog_cache();
}

Task<std::vector<market::CatalogSection>> read_catalog(AppContext& app, market::CatalogCache& cache,
                                                       market::MarketClient client) {
    if (auto automation = app.states().get<Automation>()) {
        co_return co_await market::load_catalog(cache, automation->pacer(), std::move(client));
    }
    market::RequestPacer own(app.clock());
    co_return co_await market::load_catalog(cache, own, std::move(client));
}

Task<core::Result<market::LotsView>> list_lots(AppContext& app, LotsState& state, bool full) {
    using namespace boost::asio::experimental::awaitable_operators;
    EventHub& events = app.event_hub();

    auto session = co_await require_marketplace_account(app);
    if (!session.ok()) co_return std::move(session).error();
    const market::MarketClient client = session.value().client;
    const std::uint64_t user_id = session.value().user_id;
    // Every page of this run is fetched fresh: the profile decides what is read.
    market::invalidate_pages(client, "users/");
    market::invalidate_pages(client, "lots/");
    emit_lots_progress(events, 0, 1, "profile");

    // The profile and the catalogue together; the cache key (a credential-store read) rides
    // along rather than holding up the first section read after them.
    auto profile_task = read_profile(app, client, user_id);
    auto catalog_task = read_catalog(app, state.catalog(), client);
    auto key_task = lots_cache_key(app);
    auto [profile_read, catalog, key] =
        co_await (std::move(profile_task) && std::move(catalog_task) && std::move(key_task));
    if (!profile_read->ok()) {
        co_return market::convert_client_error(std::move(*profile_read).error());
    }
    const std::vector<ProfileLot> profile = std::move(*profile_read).value();
    const Lookup lookup(catalog, profile);

    // Every section of the profile is remembered.
    {
        std::vector<std::uint64_t> nodes;
        nodes.reserve(lookup.profile.size());
        for (const auto& [node, rows] : lookup.profile) nodes.push_back(node);
        state.remember_sections(nodes);
    }
    const std::vector<std::uint64_t> known = state.known_sections();

    // The cache of this account, unless everything is to be read anyway.
    std::optional<market::LotsCache> stored;
    if (key && !full) stored = state.read_lots_cache(*key);
    const StoredBySection by_section(stored);
    std::map<std::uint64_t, std::string> marks;
    for (const auto& [node, rows] : lookup.profile) {
        if (auto mark = market::section_mark(rows)) marks.emplace(node, std::move(*mark));
    }
    const std::int64_t now = journal_now(app.clock());

    // Read again what may have changed: a section without a good cached view or whose
    // profile rows changed, or all of them when the last complete listing is too old.
    const bool reuse = stored && now - stored->full_at <= reuse_window_seconds;
    std::vector<std::uint64_t> to_read;
    std::map<std::uint64_t, std::size_t> index_of;
    for (const auto node : known) {
        if (reuse) {
            const SectionView* cached = by_section.view(node);
            const auto fresh_mark = marks.find(node);
            const auto old_mark = stored->marks.find(node);
            const bool same_mark = (fresh_mark == marks.end() && old_mark == stored->marks.end()) ||
                                   (fresh_mark != marks.end() && old_mark != stored->marks.end() &&
                                    fresh_mark->second == old_mark->second);
            if (cached && cached->good() && same_mark) continue;
        }
        index_of.emplace(node, to_read.size());
        to_read.push_back(node);
    }

    // The first picture: the cache where it has the section, else the profile. It goes out
    // once the section tasks are started, so building it holds up none of their reads.
    const auto emit_first_picture = [&] {
        market::LotsView first;
        for (const auto node : known) {
            const SectionView* cached = by_section.view(node);
            first.sections.push_back(cached ? *cached : lookup.view_for(node));
            const std::size_t before = first.lots.size();
            by_section.append_lots(node, first.lots);
            if (first.lots.size() == before) {
                if (const auto rows = lookup.profile.find(node); rows != lookup.profile.end()) {
                    for (const ProfileLot* row : rows->second) {
                        first.lots.push_back(market::lot_from_profile_offer(*row));
                    }
                }
            }
        }
        first.fetchedAt = stored ? stored->fetched_at : now;
        first.fullAt = stored ? stored->full_at : 0;
        emit_written(events, "lots-partial", lots_view_text(first),
                     [&] { return core::record_to_ordered(first); });
    };

    // The sections, at most three reads in flight, collected as they end.
    const std::size_t total = to_read.size();
    std::vector<std::optional<SectionRead>> results(total);
    if (total > 0) {
        const auto executor = co_await boost::asio::this_coro::executor;
        auto run = std::make_shared<RunShared>(executor, total);
        const bool slow = state.slowed.load();
        for (std::size_t i = 0; i < total; ++i) {
            boost::asio::co_spawn(executor, scan_section(app, run, client, i, to_read[i], slow),
                                  [run, i](std::exception_ptr, std::optional<SectionRead> read) {
                                      (void)run->ended.try_send(boost::system::error_code(),
                                                                Ended{i, std::move(read)});
                                  });
        }
        emit_first_picture();
        for (std::size_t ended = 1; ended <= total; ++ended) {
            Ended next = co_await run->ended.async_receive(boost::asio::use_awaitable);
            if (next.read) {
                if (next.read->ok()) {
                    const auto& offers = next.read->value();
                    emit_section(events, scanned_view(lookup, to_read[next.index], offers),
                                 offers.lots);
                }
                results[next.index] = std::move(next.read);
            }
            emit_lots_progress(events, ended, total, "sections");
        }
    } else {
        emit_first_picture();
    }

    // Sections the marketplace asked to wait for are read again, one by one, after 5, 10
    // and 20 s; a new refusal ends the pass.
    for (const std::uint64_t wait : retry_waits) {
        std::vector<std::size_t> refused;
        for (std::size_t i = 0; i < total; ++i) {
            if (results[i] && rate_limited(*results[i])) refused.push_back(i);
        }
        if (refused.empty()) break;
        state.slowed.store(true);
        co_await hold_back_requests(app, std::chrono::seconds(wait));
        emit_lots_wait(events, wait);
        for (const std::size_t i : refused) {
            co_await pace_request(app, slow_gap);
            auto read = co_await market::load_section_offers(client, to_read[i]);
            if (read.ok()) {
                emit_section(events, scanned_view(lookup, to_read[i], read.value()),
                             read.value().lots);
            }
            const bool again = rate_limited(read);
            results[i] = std::move(read);
            if (again) break;
        }
    }

    // Merge in section order; a section not read keeps its cached offers.
    market::LotsView view;
    bool clean = true;
    for (const auto node : known) {
        const auto index = index_of.find(node);
        if (index == index_of.end()) {
            const SectionView* cached = by_section.view(node);
            view.sections.push_back(cached ? *cached : lookup.view_for(node));
            by_section.append_lots(node, view.lots);
            continue;
        }
        std::optional<SectionRead>& result = results[index->second];
        if (result && result->ok()) {
            view.sections.push_back(scanned_view(lookup, node, result->value()));
            // Each result is merged once: its lots move rather than copy.
            auto& lots = result->value().lots;
            view.lots.insert(view.lots.end(), std::make_move_iterator(lots.begin()),
                             std::make_move_iterator(lots.end()));
            continue;
        }
        clean = false;
        const MarketError error =
            result ? result->error() : MarketError::network(std::string(lost_task_text));
        SectionView failed = lookup.view_for(node);
        if (error.kind == MarketError::Kind::RateLimited) {
            co_await hold_back_requests(app, refused_hold_back);
            failed.error = std::string(refused_text);
        } else {
            failed.error = core::upper_first(market::format_market_error(error));
        }
        view.sections.push_back(std::move(failed));
        by_section.append_lots(node, view.lots);
    }

    // Offers known only from the profile come last.
    {
        std::unordered_set<std::uint64_t> listed;
        listed.reserve(view.lots.size());
        for (const auto& lot : view.lots) listed.insert(lot.id);
        for (const auto& row : profile) {
            if (listed.insert(row.id).second) {
                view.lots.push_back(market::lot_from_profile_offer(row));
            }
        }
    }

    // Complete only when every known section was read without an error.
    emit_lots_progress(events, total, total, "done");
    view.fullAt = total == known.size() && clean ? now : (stored ? stored->full_at : 0);
    view.fetchedAt = journal_now(app.clock());
    if (key) {
        market::LotsCache cache;
        cache.key = *key;
        cache.fetched_at = view.fetchedAt;
        cache.full_at = view.fullAt;
        // Lent to the cache for its write and taken back: a listing holds thousands of lots.
        cache.sections = std::move(view.sections);
        cache.lots = std::move(view.lots);
        cache.marks = std::move(marks);
        state.write_lots_cache(cache);
        view.sections = std::move(cache.sections);
        view.lots = std::move(cache.lots);
    }
    co_return view;
}

}  // namespace zl::app
