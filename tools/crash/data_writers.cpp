/*
 * Writes a rising round number into the program's data files, again and again, and reads it back
 * from each of them. Every file has a writer that hides the round in one of its fields, and a
 * reader that parses the file with the program's own code and returns missing, unusable or the
 * round found. data_files pairs the two and fixes the order. write_rounds runs the writers in that
 * order and reports each finished write on a descriptor, so the reports can be compared with what
 * the readers later find. prepare_writers must run before the roster is written or read.
 */
#include "tools/crash/data_writers.hpp"

#include <unistd.h>

#include <charconv>
#include <deque>
#include <string_view>

#include "accounts/history.hpp"
#include "accounts/plan.hpp"
#include "autopilot/settings.hpp"
#include "autopilot/telegram_jobs.hpp"
#include "autopilot/validate_settings.hpp"
#include "core/clock.hpp"
#include "core/data_files.hpp"
#include "core/json_value.hpp"
#include "desktop/accounts/accounts_history.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/chat/translate.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/money/finance_state.hpp"
#include "desktop/session/account_switch.hpp"
#include "desktop/session/roster.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/shell/window_state.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/telegram/orders.hpp"
#include "desktop/updates/updates.hpp"
#include "translator/quota.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/finance_cache.hpp"
#include "zuvelo/lots_records.hpp"
#include "zuvelo/orders.hpp"
#include "zuvelo/own_offers.hpp"
#include "zuvelo/resale.hpp"

namespace zl::crash {

namespace {

namespace fs = std::filesystem;
using app::AppContext;

// Enough entries that a record takes a few kilobytes.
constexpr std::uint64_t padding = 40;
// Section ids at or above this carry the round in the remembered sections.
constexpr std::uint64_t round_base = 1'000'000'000;

fs::path data(const AppContext& app) {
    return app.folders().data;
}

// Everything after the prefix must be one unsigned number: "round 12" gives 12, while "round ",
// "round 12x" and a value past 64 bits give nullopt. A damaged text is thus never taken for a
// shorter round.
std::optional<std::uint64_t> number_after(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The default Found stands for a file that is not there.
Found missing() {
    return {};
}
// The 0 only fills the round field; the state and the reason carry the answer.
Found unusable(std::string reason) {
    return {Found::State::Unusable, 0, std::move(reason)};
}
Found read_round(std::uint64_t round) {
    return {Found::State::Read, round, {}};
}

// The stored bytes, then `read` on the text.
template <class Read>
Found from_file(const fs::path& file, Read read) {
    // A missing file and an unusable one are kept apart, because a file that was never written is
    // not a damaged one.
    const core::StoredBytes stored = core::read_stored_file(file);
    if (stored.state == core::StoredBytes::State::Missing) return missing();
    if (stored.state == core::StoredBytes::State::Unusable) return unusable(stored.reason);
    // The view points into the local stored bytes, so `read` must return values and keep no view
    // of the text.
    return read(std::string_view(stored.text));
}

// For writers whose save call hands them no result to pass on. What such a call really left on
// disk shows only when the reader runs.
core::Result<void> written() {
    return {};
}

// ---- the files ----

core::Result<void> write_settings(AppContext& app, std::uint64_t round) {
    // The other fields keep their defaults. They matter too, because the reader validates the
    // whole settings before it looks for the round.
    autopilot::Settings settings = autopilot::default_settings();
    settings.orders.ticket_text = "round " + std::to_string(round);
    return app::save_settings_file(data(app) / std::string(app::settings_file_name), settings);
}

Found read_settings(AppContext& app) {
    return from_file(data(app) / std::string(app::settings_file_name), [](std::string_view text) {
        // As the set-up step reads it: parsed, then validated.
        auto parsed = autopilot::parse_settings_json(text);
        if (!parsed.ok()) return unusable(parsed.error().message());
        auto valid = autopilot::validate_settings(std::move(parsed).value());
        if (!valid.ok()) return unusable(valid.error().message);
        // Valid settings are not enough: the ticket text must still hold the exact form the writer
        // gave it.
        auto round = number_after(valid.value().orders.ticket_text, "round ");
        return round ? read_round(*round) : unusable("no round in the ticket text");
    });
}

core::Result<void> write_roster(AppContext&, std::uint64_t round) {
    // Every account gets the round as its id, so the reader can take the first one. The numbered
    // names only tell the entries apart.
    std::vector<egress::KnownAccount> accounts;
    for (std::uint64_t i = 0; i < padding; ++i) {
        accounts.push_back({round, "seller-" + std::to_string(i), "https://zuvelo.test/a.png"});
    }
    // The call takes no path: the roster goes where prepare_writers pointed it.
    app::save_roster(accounts);
    return written();
}

Found read_roster(AppContext& app) {
    // load_roster returns a plain list, in which a missing file could not be told from an unusable
    // one, so existence is checked first.
    if (!fs::exists(data(app) / "roster.json")) return missing();
    // The program's loader: an unusable file is set aside and reads as empty.
    const auto accounts = app::load_roster();
    if (accounts.empty()) return unusable("the roster reads as empty");
    return read_round(accounts.front().id);
}

core::Result<void> write_owner(AppContext& app, std::uint64_t round) {
    // The round is stored as the owner's id, the only value this file is given here.
    return app::write_owner_file(data(app), round);
}

Found read_owner(AppContext& app) {
    // A missing file is told apart first, so an empty result from read_owner_file means the file
    // is there but cannot be read.
    if (!fs::exists(data(app) / "owner.json")) return missing();
    const auto owner = app::read_owner_file(data(app));
    return owner ? read_round(*owner) : unusable("owner.json cannot be read");
}

core::Result<void> write_sections(AppContext& app, std::uint64_t round) {
    app::LotsState lots(data(app));
    std::vector<std::uint64_t> nodes;
    // Ids 1 to 320 are filler. They stay far below round_base, so none of them can pass for a
    // round.
    for (std::uint64_t node = 1; node <= padding * 8; ++node) nodes.push_back(node);
    // Round 5 is stored as section 1000000005, and the reader subtracts round_base to get 5 back.
    nodes.push_back(round_base + round);
    lots.remember_sections(nodes);
    return written();
}

Found read_sections(AppContext& app) {
    return from_file(data(app) / std::string(market::known_sections_file_name),
                     [](std::string_view text) {
                         auto known = app::parse_known_sections_file(text);
                         if (!known.ok()) return unusable(known.error().message);
                         // The emptiness test must come first, since rbegin of an empty set cannot
                         // be dereferenced. The last id has to be the greatest one, so ids left
                         // from earlier rounds would not hide the newest.
                         if (known.value().empty() || *known.value().rbegin() < round_base) {
                             return unusable("no round among the sections");
                         }
                         return read_round(*known.value().rbegin() - round_base);
                     });
}

core::Result<void> write_lots_cache(AppContext& app, std::uint64_t round) {
    market::LotsCache cache;
    // The reader takes the round from the key; fetched_at carries it as well but is not looked at.
    cache.key = "round " + std::to_string(round);
    cache.fetched_at = static_cast<std::int64_t>(round);
    for (std::uint64_t i = 0; i < padding; ++i) {
        market::LotItem lot;
        // Ids run from 1 to 40, so no two lots share one.
        lot.id = i + 1;
        lot.nodeId = 7;
        lot.title = "Аккаунт с рангом " + std::to_string(i);
        lot.price = 100.5;
        lot.currency = "₽";
        cache.lots.push_back(lot);
    }
    app::LotsState(data(app)).write_lots_cache(cache);
    return written();
}

Found read_lots_cache(AppContext& app) {
    return from_file(data(app) / std::string(market::lots_cache_file_name),
                     [](std::string_view text) {
                         auto cache = market::read_lots_cache_text(text);
                         if (!cache.ok()) return unusable(cache.error().message());
                         auto round = number_after(cache.value().key, "round ");
                         return round ? read_round(*round) : unusable("no round in the key");
                     });
}

core::Result<void> write_finance(AppContext& app, std::uint64_t round) {
    market::Cache cache = market::empty_finance_cache(1000001);
    // The round travels as the fetch time and is cast back to unsigned by the reader.
    cache.fetched_at = static_cast<std::int64_t>(round);
    for (std::uint64_t i = 0; i < padding; ++i) {
        // The numbers run from #100000 to #100039. emplace ignores a key it already has, so they
        // must differ for the file to reach its size.
        cache.orders.emplace("#" + std::to_string(100000 + i), market::OrderInfo{});
    }
    app::save_finance_cache_text(app, app::finance_cache_text(cache));
    return written();
}

Found read_finance(AppContext& app) {
    return from_file(app::finance_cache_path(app), [](std::string_view text) {
        auto cache = market::read_finance_cache(text);
        if (!cache.ok()) return unusable(cache.error().message());
        return read_round(static_cast<std::uint64_t>(cache.value().fetched_at));
    });
}

core::Result<void> write_notices(AppContext& app, std::uint64_t round) {
    std::deque<app::Notice> notices;
    for (std::uint64_t i = 0; i < padding; ++i) {
        // Every notice has the round as its id, so the reader may take the first one whatever
        // order the file keeps.
        notices.push_back({round, 1'700'000'000, app::NoticeKind::Problem, "Заказ оплачен",
                           "Покупатель оплатил заказ #" + std::to_string(i), std::nullopt, false});
    }
    app::save_notices_file(data(app) / std::string(app::notices_file_name), notices);
    return written();
}

Found read_notices(AppContext& app) {
    const fs::path file = data(app) / std::string(app::notices_file_name);
    // As with the roster, absence is settled before the loader runs.
    if (!fs::exists(file)) return missing();
    app::NoticesFile loaded = app::load_notices_file(file);
    // A file the loader marks as bad is reported with the loader's own text. Only then does an
    // empty list count as a failure, which also guards the front() below.
    if (loaded.bad_file) return unusable(*loaded.bad_file);
    if (loaded.notices.empty()) return unusable("no notices");
    return read_round(loaded.notices.front().id);
}

core::Result<void> write_cloud(AppContext& app, std::uint64_t round) {
    // The writer asks cloud_json_path for the place, while the reader joins the data folder and
    // cloud_file_name. Both must lead to the same file.
    const auto path = app::cloud_json_path(app);
    // Without a path this returns an error, which ends write_rounds.
    if (!path) return core::make_internal_error_from_str("no cloud.json path");
    // The round fills both fields, and the reader checks only the user id.
    return core::replace_file_atomically(
        *path, app::serialize_cloud_file({round, static_cast<std::int64_t>(round)}));
}

Found read_cloud(AppContext& app) {
    return from_file(data(app) / std::string(app::cloud_file_name), [](std::string_view text) {
        auto seen = app::parse_cloud_file(text);
        if (!seen.ok()) return unusable(seen.error().message);
        return read_round(seen.value().user_id);
    });
}

core::Result<void> write_catalog(AppContext& app, std::uint64_t round) {
    market::StoredCatalog stored;
    // The round is the time of saving. The sections, with ids 1 to 40, are there for size.
    stored.saved_at = static_cast<std::int64_t>(round);
    for (std::uint64_t i = 0; i < padding; ++i) {
        stored.sections.push_back({i + 1, 1, "Игра", std::nullopt, "Аккаунты"});
    }
    return core::replace_file_atomically(data(app) / std::string(market::catalog_file_name),
                                         market::serialize_stored_catalog(stored));
}

Found read_catalog(AppContext& app) {
    return from_file(data(app) / std::string(market::catalog_file_name), [](std::string_view text) {
        auto stored = market::read_stored_catalog(text);
        if (!stored.ok()) return unusable(stored.error().message());
        return read_round(static_cast<std::uint64_t>(stored.value().saved_at));
    });
}

core::Result<void> write_window_states(AppContext& app, std::uint64_t round) {
    app::WindowStates states;
    platform::WindowPlacement main;
    main.size = platform::Size{1280, 820};
    // The round is the window's x coordinate. A double holds whole numbers exactly up to 2^53, so
    // the cast back in the reader loses nothing below that.
    main.position = platform::Point{static_cast<double>(round), 130};
    states["main"] = main;
    return core::replace_file_atomically(data(app) / std::string(app::window_state_file_name),
                                         app::format_window_states(states));
}

Found read_window_states(AppContext& app) {
    return from_file(data(app) / std::string(app::window_state_file_name),
                     [](std::string_view text) {
                         auto states = app::parse_window_states(text);
                         if (!states.ok()) return unusable(states.error().message);
                         const auto main = states.value().find("main");
                         // The entry is tested before its position, and the position before it is
                         // dereferenced below, so a file without either is unusable and not a
                         // crash.
                         if (main == states.value().end() || !main->second.position) {
                             return unusable("no main window");
                         }
                         return read_round(static_cast<std::uint64_t>(main->second.position->x));
                     });
}

core::Result<void> write_marker(AppContext& app, std::uint64_t round) {
    // The marker holds a version, so the round becomes its middle part: round 5 is written as
    // "0.5.0" and read back as the minor number.
    return app::write_open_after_update_marker(app, "0." + std::to_string(round) + ".0");
}

Found read_marker(AppContext& app) {
    return from_file(data(app) / std::string(app::update_marker_name), [](std::string_view text) {
        const auto version = app::parse_update_version(text);
        if (!version) return unusable("the marker holds no version");
        return read_round(version->minor);
    });
}

// The Telegram order book, through its own writer and reader: every job's "seen" the round.
core::Result<void> write_telegram_orders(AppContext& app, std::uint64_t round) {
    // All 40 jobs are created up front and then filled in place, so the list has exactly the size
    // the reader asks for.
    std::vector<autopilot::Job> jobs(padding);
    for (std::uint64_t i = 0; i < padding; ++i) {
        jobs[i].order_id = "#" + std::to_string(i);
        jobs[i].buyer = "Покупатель";
        jobs[i].title = "100 звёзд";
        jobs[i].product = autopilot::StarsProduct{100};
        jobs[i].status = autopilot::JobStatus::Delivered;
        jobs[i].seen = round;
    }
    // The file is named by its record here, and the reader resolves the same record through
    // record_path.
    return core::write_data_file(app.folders(), app::telegram_orders_record,
                                 autopilot::write_job_list(jobs));
}

Found read_telegram_orders(AppContext& app) {
    return from_file(core::record_path(app.folders(), app::telegram_orders_record),
                     [](std::string_view text) {
                         auto jobs = autopilot::read_job_list(text);
                         if (!jobs.ok()) return unusable(jobs.error().message());
                         // A book with fewer or more than 40 jobs is refused even when it parses,
                         // so part of a list does not pass as a round. The check also makes
                         // front() valid.
                         if (jobs->size() != padding) return unusable("not the whole book");
                         return read_round(jobs->front().seen);
                     });
}

// The resale marks: one mark per order, the first mark's lot the round.
core::Result<void> write_resale(AppContext& app, std::uint64_t round) {
    market::ResaleMarks marks;
    for (std::uint64_t i = 0; i < padding; ++i) {
        // Only ORDER1000 carries the round; the other marks hold their own index. The reader
        // therefore looks that key up by name and does not rely on the order of the marks.
        marks["ORDER" + std::to_string(1000 + i)] = {i == 0 ? round : i, "Аккаунт Steam с рангом",
                                                     1'700'000'000};
    }
    return core::replace_file_atomically(core::record_path(app.folders(), "resale"),
                                         market::write_resale_marks(marks));
}

Found read_resale(AppContext& app) {
    return from_file(core::record_path(app.folders(), "resale"), [](std::string_view text) {
        const auto marks = market::parse_resale_marks(text);
        if (!marks) return unusable("the marks do not read");
        const auto first = marks->find("ORDER1000");
        // All 40 marks must be there, not just the one with the round.
        if (marks->size() != padding || first == marks->end()) return unusable("not every mark");
        return read_round(first->second.lotId);
    });
}

// The account-upload history: the newest batch's time is the round.
core::Result<void> write_accounts(AppContext& app, std::uint64_t round) {
    app::AccountsState state;
    // The path is set by hand on a fresh state and must stay the one read_accounts opens.
    state.path = data(app) / "accounts.json";
    accounts::ImportHistory history;
    for (std::uint64_t i = 0; i < padding; ++i) {
        // The logins differ so that each gives its own key: emplace drops repeats, and the reader
        // demands all 40 entries.
        history.known.emplace(accounts::account_fingerprint("login" + std::to_string(i)),
                              static_cast<std::int64_t>(round));
    }
    // A single batch is stored, so the first batch is also the newest. Its time is the round, and
    // its counts match the 40 known entries.
    history.batches.push_back({static_cast<std::int64_t>(round),
                               7,
                               "Steam",
                               "Аккаунты",
                               padding,
                               0,
                               {{12345, "Аккаунт Steam", padding, false}}});
    return app::save_accounts_file(state, history);
}

Found read_accounts(AppContext& app) {
    return from_file(data(app) / "accounts.json", [](std::string_view text) {
        auto history = accounts::read_import_history(text);
        if (!history.ok()) return unusable(history.error().message());
        // An empty batch list is refused before front() is used. The count of known entries shows
        // whether the rest of the file came through.
        if (history.value().batches.empty() || history.value().known.size() != padding) {
            return unusable("not the whole history");
        }
        return read_round(static_cast<std::uint64_t>(history.value().batches.front().at));
    });
}

// The translator's count of the day, in the computer's own folder: the count is the round.
core::Result<void> write_translator_usage(AppContext& app, std::uint64_t round) {
    // This path does not come from the data folder, so it can be absent. The writer then fails,
    // and the reader reports unusable, not missing.
    const auto path = app::translator_usage_path(app);
    if (!path) return core::make_internal_error_from_str("no local folder");
    // The day stays the same in every round; only the count changes.
    return core::replace_file_atomically(*path,
                                         translator::write_usage({"2026-12-18", round, false}));
}

Found read_translator_usage(AppContext& app) {
    const auto path = app::translator_usage_path(app);
    if (!path) return unusable("no local folder");
    return from_file(*path, [](std::string_view text) {
        const auto usage = translator::read_usage(text);
        return usage ? read_round(usage->used) : unusable("the count does not read");
    });
}

}  // namespace

// The roster functions take no folder, so the path is set once for the process. write_rounds does
// this itself; a caller that runs the readers on its own must call this first.
void prepare_writers(AppContext& app) {
    app::set_roster_path(data(app) / "roster.json");
}

const std::vector<DataFile>& data_files() {
    // The position in this list is the number printed on the report lines, so whoever reads them
    // must use the same order. The last entry alone sets the extra flag, and it alone lives
    // outside the data folder.
    static const std::vector<DataFile> files = {
        {"settings.json", write_settings, read_settings},
        {"roster.json", write_roster, read_roster},
        {"owner.json", write_owner, read_owner},
        {"lots.json", write_sections, read_sections},
        {"lots-cache.json", write_lots_cache, read_lots_cache},
        {"finance-cache.json", write_finance, read_finance},
        {"notices.json", write_notices, read_notices},
        {"cloud.json", write_cloud, read_cloud},
        {"catalog.json", write_catalog, read_catalog},
        {".window-state.json", write_window_states, read_window_states},
        {"open-after-update", write_marker, read_marker},
        {"telegram-orders.json", write_telegram_orders, read_telegram_orders},
        {"resale.json", write_resale, read_resale},
        {"accounts.json", write_accounts, read_accounts},
        {"translator-usage.json", write_translator_usage, read_translator_usage, true},
    };
    return files;
}

// Writes rounds from first_round on, without end when `rounds` is empty. Returns 0 after the last
// round and 1 at the first writer that fails, leaving the later files of that round unwritten.
int write_rounds(const fs::path& data_folder, std::uint64_t first_round, int report_fd,
                 std::optional<std::uint64_t> rounds) {
    core::VirtualClock clock;
    // The local folder sits beside the data folder: /a/data goes with /a/local. The clock is
    // declared first so that it outlives the context built on it.
    AppContext app(clock, core::Folders{data_folder, data_folder.parent_path() / "local"});
    prepare_writers(app);
    const auto& files = data_files();
    auto report = [report_fd](const std::string& line) {
        // write may take only part of a line, so the rest is sent again until nothing is left.
        // Going straight to the descriptor leaves no line in a buffer of this process, where a
        // sudden end would lose it. After an error the rest of the line is dropped and the rounds
        // go on.
        std::string_view rest = line;
        while (!rest.empty()) {
            const ssize_t n = ::write(report_fd, rest.data(), rest.size());
            if (n <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    };
    // With first_round 5 and 3 rounds this runs 5, 6 and 7. A count of 0 writes nothing and
    // returns 0.
    for (std::uint64_t round = first_round; !rounds || round < first_round + *rounds; ++round) {
        // Within a round the files advance one by one. Once "3 7" is reported, files 0 to 3 have
        // had round 7, while those from 4 on still wait with round 6.
        for (std::size_t index = 0; index < files.size(); ++index) {
            auto result = files[index].write(app, round);
            if (!result.ok()) {
                // A failure line starts with a word where a success line starts with the file's
                // index, so the two can be told apart.
                report("failed " + std::to_string(index) + " " + result.error().message + "\n");
                return 1;
            }
            // Sent only after the writer has returned. A process stopped between the write and
            // this line leaves the file one round ahead of its last report, so a reader may find
            // either that round or the next.
            report(std::to_string(index) + " " + std::to_string(round) + "\n");
        }
    }
    return 0;
}

}  // namespace zl::crash
