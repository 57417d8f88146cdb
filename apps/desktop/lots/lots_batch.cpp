/*
 * Creates a batch of lots in one marketplace section, then works out which offer number each new
 * lot received. lots_create notes the offer ids already in the section, passes the lots one at a
 * time to create_one, and afterwards matches the created titles against a new read of the section.
 * A single Run carries the client, the loaded editor, the timing totals and any section-wide
 * failure from one lot to the next, so lots must not be processed in parallel. LotsState supplies
 * the running slot and the stop flag, both shared with lots_bulk.
 */
#include "desktop/lots/lots_batch.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cmath>
#include <utility>

#include "core/json_record.hpp"
#include "core/json_value.hpp"
#include "core/run_slot.hpp"
#include "core/text.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/events.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/journal/pacing.hpp"
#include "desktop/lots/commands.hpp"
#include "desktop/lots/lots_bulk.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/session/auth.hpp"
#include "zuvelo/editor.hpp"
#include "zuvelo/form_ops.hpp"
#include "zuvelo/lots_discovery.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/pacer.hpp"
#include "zuvelo/page_cache.hpp"
#include "zuvelo/save.hpp"

namespace zl::app {

// Body of the lots_create request. Node 0, an empty list and too many lots are refused in
// lots_create, not by this type.
struct NewLots {
    std::uint64_t nodeId = 0;
    std::vector<market::NewLot> lots;
};

}  // namespace zl::app

// A specialization must sit in a namespace that encloses the template, which is why zl::app is
// closed above and reopened below. It also has to come before the read_record_value<NewLots> call
// that uses it.
template <>
struct zl::core::JsonRecord<zl::app::NewLots> {
    using R = zl::app::NewLots;
    static constexpr std::string_view expecting = "struct NewLots";
    static constexpr auto fields = std::tuple{
        required_field("nodeId", &R::nodeId),
        required_field("lots", &R::lots),
    };
    static R defaults() { return {}; }
};

namespace zl::app {

namespace {

using market::MarketError;
using Duration = core::Clock::Duration;

// Inclusive limit: 200 lots are accepted, 201 are refused.
constexpr std::size_t most_lots = 200;
// Tries for one lot, the first included. Editor loads and saves draw on the same count, so a lot
// backs off at most three times.
constexpr std::uint32_t attempts = 4;
// Counted from the end of the editor load and checked once as a lot starts, so the retries of that
// lot may run a little past it.
constexpr auto editor_life = std::chrono::seconds(600);
constexpr auto editor_gap = std::chrono::milliseconds(150);
constexpr auto save_gap = std::chrono::milliseconds(1100);
constexpr auto read_gap = std::chrono::milliseconds(150);
constexpr auto reread_pause = std::chrono::milliseconds(1500);

// Fields a lot's own values can be blamed for; a complaint about any other field is about
// the section and fails every later lot the same way.
constexpr std::array<std::string_view, 7> lot_field_prefixes{
    "price",       "amount", "secrets", "fields[summary]", "fields[desc]", "fields[payment_msg]",
    "fields[name]"};

// Rounds to the nearest whole second with halves going up, so 1.4 s reads as "1 с" and 2.5 s as "3
// с".
std::string seconds_text(Duration d) {
    return std::to_string(std::llround(std::chrono::duration<double>(d).count())) + " с";
}

// Returns id and title pairs, the shape match_created_offers takes. The client is held by
// reference, so the caller has to keep it alive until the await ends.
Task<core::Result<std::vector<market::SectionRow>, MarketError>> read_section(
    AppContext& app, const market::MarketClient& client, std::uint64_t node) {
    co_await pace_request(app, read_gap);
    auto read = co_await market::load_section_offers(client, node);
    if (!read.ok()) co_return std::move(read).error();
    std::vector<market::SectionRow> rows;
    for (const auto& lot : read.value().lots) rows.emplace_back(lot.id, lot.title);
    co_return rows;
}

// State shared by the lots of one lots_create call. It refers to the AppContext without owning it.
struct Run {
    AppContext& app;
    market::MarketClient client;
    std::uint64_t node = 0;
    std::optional<market::OfferEditor> editor;
    // Means something only while editor holds a value; both are set together after a load.
    core::Clock::SteadyTime editor_at{};
    // Message and field of the first complaint that concerns the whole section. Once set it stays
    // for the rest of the run.
    std::optional<std::pair<std::string, std::optional<std::string>>> abort_slot;
    // Time spent in pacing waits. Time spent backing off is in neither this nor market_time, so
    // the two need not add up to the total.
    Duration pause{};
    Duration market_time{};
    std::uint32_t back_offs = 0;
};

struct LotOutcome {
    bool ok = false;
    std::optional<std::string> message;
    std::optional<std::string> field;
};

// Tries to save one lot, loading the section's editor only when the run has none. After a
// section-wide complaint it answers at once with the stored message and sends nothing, so later
// lots still get a row each.
Task<LotOutcome> create_one(Run& run, const market::NewLot& lot) {
    core::Clock& clock = run.app.clock();
    if (run.abort_slot) co_return LotOutcome{false, run.abort_slot->first, run.abort_slot->second};
    if (run.editor && clock.steady_now() - run.editor_at > editor_life) run.editor.reset();
    // Stays true once this lot has loaded an editor itself, which limits the reload after an
    // unexplained refusal to one per lot.
    bool loaded_here = false;
    for (std::uint32_t attempt = 0; attempt < attempts; ++attempt) {
        const bool last = attempt + 1 == attempts;
        if (!run.editor) {
            auto at = clock.steady_now();
            co_await pace_request(run.app, editor_gap);
            run.pause += clock.steady_now() - at;
            at = clock.steady_now();
            auto loaded = co_await market::load_new_offer_editor(run.client, run.node);
            run.market_time += clock.steady_now() - at;
            if (!loaded.ok()) {
                if (loaded.error().kind == MarketError::Kind::RateLimited && !last) {
                    ++run.back_offs;
                    co_await back_off_lots_requests(run.app, attempt);
                    continue;
                }
                co_return LotOutcome{false, market::capitalize_error_text(loaded.error()),
                                     std::nullopt};
            }
            run.editor = std::move(loaded).value();
            run.editor_at = clock.steady_now();
            loaded_here = true;
        }
        // Every attempt builds its form anew from the editor's values: save_offer consumes the
        // form, and values of an earlier lot must not carry over into this one.
        market::FormFields form = market::copy_form_fields(run.editor->values);
        for (const auto& [name, value] : lot.values) market::set_form_field(form, name, value);
        form = market::fill_offer_form(*run.editor, form);
        auto at = clock.steady_now();
        co_await pace_request(run.app, save_gap);
        run.pause += clock.steady_now() - at;
        at = clock.steady_now();
        auto saved = co_await market::save_offer(run.client, std::move(form));
        run.market_time += clock.steady_now() - at;
        if (!saved.ok()) {
            // The editor is kept after a "please wait", so the next attempt goes straight to the
            // save. On the last attempt the error itself is returned instead.
            if (saved.error().kind == MarketError::Kind::RateLimited && !last) {
                ++run.back_offs;
                co_await back_off_lots_requests(run.app, attempt);
                continue;
            }
            co_return LotOutcome{false, market::capitalize_error_text(saved.error()), std::nullopt};
        }
        const market::SaveAnswer& answer = saved.value();
        if (answer.done) co_return LotOutcome{true, std::nullopt, std::nullopt};
        // Named errors are final for this lot. A refusal without any is final only if the editor
        // was loaded for this lot; with an inherited editor, age may be the cause.
        if (!answer.errors.empty() || loaded_here) {
            LotOutcome out{false, market::save_failure_message(answer), std::nullopt};
            if (!answer.errors.empty()) {
                // Only the first error decides who is to blame. "fields[summary][ru]" matches the
                // prefix "fields[summary]" and fails this lot alone, while an unlisted or empty
                // field name also stops the lots after it.
                const std::string field(core::trim(answer.errors.front().first));
                out.field = field;
                bool lot_field = false;
                for (const auto prefix : lot_field_prefixes) {
                    lot_field = lot_field || (!field.empty() && field.starts_with(prefix));
                }
                if (!lot_field) run.abort_slot.emplace(*out.message, field);
            }
            co_return out;
        }
        // An old editor may have gone stale (its token or form); load it again.
        run.editor.reset();
    }
    // Reached when three saves in a row were rate limited and the fourth, still with an inherited
    // editor, was refused without a named error.
    co_return LotOutcome{false, wait_too_long_error(), std::nullopt};
}

// True while the shared pacer is still in a slow period. Without Automation in the app states
// there is no pacer to ask, and the answer is false.
bool slowed_now(AppContext& app) {
    const auto automation = app.states().get<Automation>();
    if (!automation) return false;
    const auto until = automation->pacer().snapshot().slow_until;
    return until && *until > app.clock().steady_now();
}

}  // namespace

std::string_view times_word(std::uint64_t count) {
    const std::uint64_t last = count % 10;
    const std::uint64_t two = count % 100;
    // Russian count form: 2 to 4 take "раза" except 12 to 14. So 3 and 22 give "раза", while 1, 5,
    // 13 and 112 give "раз".
    return last >= 2 && last <= 4 && !(two >= 12 && two <= 14) ? "раза" : "раз";
}

Task<std::optional<std::set<std::uint64_t>>> reread_section_offers(AppContext& app,
                                                                   market::MarketClient client,
                                                                   std::uint64_t node) {
    for (int read = 0; read < 2; ++read) {
        if (read > 0) co_await core::sleep_for(app.clock(), reread_pause);
        auto rows = co_await read_section(app, client, node);
        if (!rows.ok()) continue;
        std::set<std::uint64_t> ids;
        for (const auto& row : rows.value()) ids.insert(row.first);
        co_return ids;
    }
    // Nothing is different from an empty set: an empty set means the section was read and held no
    // offers.
    co_return std::nullopt;
}

Task<std::vector<std::optional<std::uint64_t>>> find_created_offer_ids(
    AppContext& app, market::MarketClient client, std::vector<std::string> titles,
    std::uint64_t node, std::optional<std::set<std::uint64_t>> known) {
    // Sized up front so that the caller gets one empty entry per title even if all three reads
    // fail.
    std::vector<std::optional<std::uint64_t>> found(titles.size());
    for (int read = 0; read < 3; ++read) {
        if (read > 0) {
            // A new offer may not be listed yet. The cached pages are dropped before repeating, so
            // that the repeat does not just see the earlier answer.
            co_await core::sleep_for(app.clock(), reread_pause);
            market::invalidate_pages(client, "users/");
            market::invalidate_pages(client, "lots/");
        }
        auto rows = co_await read_section(app, client, node);
        if (!rows.ok()) continue;
        // Each successful read replaces the whole result, while a failed one leaves the previous
        // matches in place.
        found = market::match_created_offers(titles, rows.value(), known);
        if (std::ranges::all_of(found, [](const auto& id) { return id.has_value(); })) break;
    }
    co_return found;
}

Task<core::Result<CreateAnswer>> lots_create(AppContext& app, LotsState& state, std::uint64_t node,
                                             std::vector<market::NewLot> lots) {
    // lots_create and lots_bulk share the stop flag: a second run would clear the first's.
    core::RunSlot slot(state.batch_running);
    if (!slot.taken()) co_return lots_batch_running_error();
    // The argument checks come before the session is requested, so a bad request costs no
    // marketplace traffic.
    if (node == 0) {
        co_return core::make_app_error_from_str(core::ErrorKind::Invalid, "Не выбран раздел");
    }
    if (lots.empty()) {
        co_return core::make_app_error_from_str(core::ErrorKind::Invalid, "Нечего создавать");
    }
    if (lots.size() > most_lots) {
        co_return core::make_app_error(
            core::ErrorKind::Invalid,
            "За раз можно создать до " + std::to_string(most_lots) + " лотов");
    }
    auto session = co_await require_marketplace_session(app);
    if (!session.ok()) co_return std::move(session).error();
    // Cleared only once the slot is held. A stop left from an earlier run would otherwise end this
    // one before its first lot.
    state.stop.store(false);
    core::Clock& clock = app.clock();
    const auto started = clock.steady_now();
    // Taken before the first lot, so the journal note speaks of a slowdown that was already there
    // and not of one met during this run.
    const bool slowed = slowed_now(app);
    Run run{app, std::move(session).value(), node};
    auto at = clock.steady_now();
    // Has to run before anything is created, or the new offers would count as known ones. Failure
    // is not fatal: matching then goes ahead without the set.
    auto known = co_await reread_section_offers(app, run.client, node);
    Duration search = clock.steady_now() - at;

    std::vector<CreateRow> rows;
    bool stopped = false;
    for (const auto& lot : lots) {
        // Checked between lots only, so a lot already being saved is finished and reported.
        if (state.stop.load()) {
            stopped = true;
            break;
        }
        const LotOutcome outcome = co_await create_one(run, lot);
        // A created lot is first reported as still searching for its number; the flag is cleared
        // after the search below.
        CreateRow row{lot.key,    lot.title,       outcome.ok,   std::nullopt,
                      outcome.ok, outcome.message, outcome.field};
        app.events().emit("lots-create-item", core::record_to_ordered(row));
        rows.push_back(std::move(row));
    }

    // These pointers stay valid because rows no longer grows from here on. Collect them only after
    // the last push_back.
    std::vector<CreateRow*> created;
    for (auto& row : rows) {
        if (row.ok) created.push_back(&row);
    }
    if (!created.empty()) {
        state.persist_sections_cache(node);
        std::vector<std::string> titles;
        for (const auto* row : created) titles.push_back(row->title);
        at = clock.steady_now();
        const auto ids = co_await find_created_offer_ids(app, run.client, std::move(titles), node,
                                                         std::move(known));
        search += clock.steady_now() - at;
        // ids follows the order of titles, which was built from created, so equal indexes mean the
        // same lot.
        for (std::size_t i = 0; i < created.size(); ++i) created[i]->offer_id = ids[i];
    }
    std::size_t missing = 0;
    for (auto& row : rows) {
        row.searching = false;
        if (row.ok && !row.offer_id) ++missing;
    }
    if (missing > 0) {
        record_journal_entry(app, JournalArea::Lots, JournalLevel::Warn,
                             "Не нашёл номера у созданных лотов: " + std::to_string(missing) +
                                 ". Привяжите их вручную");
    }
    std::string timing = "Раздел " + std::to_string(node) + ": " + std::to_string(created.size()) +
                         " из " + std::to_string(lots.size()) + " лотов за " +
                         seconds_text(clock.steady_now() - started) + ". Сохранение на Zuvelo " +
                         seconds_text(run.market_time) + ", паузы между запросами " +
                         seconds_text(run.pause) + ", поиск номеров " + seconds_text(search);
    if (run.back_offs > 0) {
        timing += ", Zuvelo просил подождать " + std::to_string(run.back_offs) + " " +
                  std::string(times_word(run.back_offs));
    }
    if (slowed) timing += ", лаунчер шёл медленнее после недавнего «подождите» от Zuvelo";
    record_journal_entry(app, JournalArea::Lots, JournalLevel::Info, std::move(timing));
    // Lots never reached because of a stop are not errors. With 10 requested, 6 tried and 5
    // created, the summary says 5 of 10 with 1 error.
    const std::size_t failed = rows.size() - created.size();
    std::string summary =
        "Создано лотов: " + std::to_string(created.size()) + " из " + std::to_string(lots.size());
    if (failed > 0) summary += ", ошибок " + std::to_string(failed);
    record_journal_entry(app, JournalArea::Lots,
                         failed == 0 ? JournalLevel::Success : JournalLevel::Warn,
                         std::move(summary));

    co_return CreateAnswer{std::move(rows), stopped};
}

void register_lots_batch_commands(CommandTable& table, AppContext& app) {
    table.add(decl::lots_create, [&app](CommandContext& ctx) {
        auto request = core::read_record_value<NewLots>(nlohmann::json(ctx.record("request")));
        // The next step takes the value unconditionally, so it relies on refuse_arg not returning.
        if (!request.ok()) ctx.refuse_arg("request", request.error().message());
        NewLots lots = std::move(request).value();
        return lots_create(app, ctx.state<LotsState>(), lots.nodeId, std::move(lots.lots));
    });
    register_lots_bulk_commands(table, app);
}

}  // namespace zl::app
