#include "desktop/startup/setup.hpp"

#include <limits>
#include <set>

#include "core/data_files.hpp"
#include "core/json_reader.hpp"
#include "desktop/accounts/accounts_history.hpp"
#include "desktop/accounts/accounts_state.hpp"
#include "desktop/cloud/server_road.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/links/links.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/money/orders_state.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/updates/updates.hpp"

namespace zl::app {

namespace {

using Json = nlohmann::ordered_json;

core::AppError parse_error(core::JsonReader& reader) {
    return core::make_app_error_kept(core::ErrorKind::Parse, reader.take_error().message());
}

// Walks the members of the top-level object; `member` reads the value of each key and
// returns false on a fault. Duplicate keys and anything after the object are faults.
template <class Member>
bool read_object(core::JsonReader& reader, Member&& member) {
    if (reader.peek() != '{') return reader.invalid_type("a map");
    if (!reader.enter()) return false;
    std::set<std::string, std::less<>> seen;
    bool first = true;
    for (;;) {
        bool has = false;
        std::string_view key_view;
        if (!reader.next_key(first, has, key_view)) return false;
        if (!has) break;
        std::string key(key_view);
        if (!reader.colon()) return false;
        if (!seen.insert(key).second) return reader.fail("duplicate field `" + key + "`");
        if (!member(key)) return false;
    }
    reader.leave();
    return reader.end_object() && reader.finish();
}

template <class T, class Parse>
std::optional<T> load_or_report(AppContext& app, const std::filesystem::path& file, Parse parse) {
    auto loaded = core::load_stored_file<T>(file, parse);
    if (loaded.bad) report_bad_file(app, core::bad_file_notice(*loaded.bad));
    return std::move(loaded.value);
}

// The twins of this program's own files: the record files (".json") and the update marker,
// in the data folder, the accounts' folders under it and the local folder.
void remove_leftover_twins(const core::Folders& folders) {
    const auto is_target = [](std::string_view name) {
        return name.ends_with(".json") || name == update_marker_name;
    };
    if (auto data = folders.data_folder(); data.ok()) {
        core::remove_temp_twins(data.value(), is_target);
        std::error_code ec;
        const std::filesystem::path accounts = data.value() / "accounts";
        for (std::filesystem::directory_iterator it(accounts, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code kind_ec;
            if (it->is_directory(kind_ec) && !it->is_symlink(kind_ec)) {
                core::remove_temp_twins(it->path(), is_target);
            }
        }
    }
    if (auto local = folders.local_folder(); local.ok()) {
        core::remove_temp_twins(local.value(), is_target);
    }
}

}  // namespace

core::Result<CloudState::Seen> parse_cloud_file(std::string_view text) {
    core::JsonReader reader(text);
    CloudState::Seen seen;
    const bool ok = read_object(reader, [&](const std::string& key) {
        if (key == "userId") {
            return reader.read_unsigned(seen.user_id, std::numeric_limits<std::uint64_t>::max(),
                                        "u64");
        }
        if (key == "noticesSeen") {
            return reader.read_signed(seen.notices_seen, std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max(), "i64");
        }
        return reader.skip_value();
    });
    if (!ok) return parse_error(reader);
    return seen;
}

void hand_in_cloud_seams(CloudState& cloud) {
    cloud.set_owner_check([](AppContext& app) { return require_account_owner(app); });
    cloud.set_sales_cache_drop([](AppContext& app) {
        // Only when free at once: the server link never waits behind a sales read.
        if (auto orders = app.states().get<OrdersState>()) try_empty_sales(*orders);
    });
}

void hand_in_link_host() {
    set_server_host_source([] {
        // The same setting the server link takes its address from.
        auto parsed = platform::parse_url(server_endpoint_from_env("").base_url);
        return parsed ? parsed->host : std::string();
    });
}

core::Result<void> setup_app(AppContext& app, const SetupSeams& seams) {
    ManagedStates& states = app.states();
    const core::Folders& folders = app.folders();

    hand_in_link_host();
    // What a killed write left behind goes before anything reads or writes the folders.
    remove_leftover_twins(folders);

    // 1-2. Updates: the clean-up, then the watch when an update source is configured.
    if (seams.purge_updater_leftovers_later) seams.purge_updater_leftovers_later(app);
    if (seams.update_manifest_url && seams.watch_updates) {
        if (auto url = seams.update_manifest_url(app)) seams.watch_updates(app, *url);
    }

    // 3. Roster path (the roster itself is read on demand).
    if (auto data = folders.data_folder(); data.ok() && seams.set_roster_path) {
        seams.set_roster_path(app, data.value() / "roster.json");
    }

    // 4. Settings.
    auto data = folders.data_folder();
    if (!data.ok()) return data.error();
    const std::filesystem::path data_dir = data.value();
    const std::filesystem::path settings_path = data_dir / std::string(settings_file_name);
    std::error_code ec;
    const bool had_settings = std::filesystem::exists(settings_path, ec);
    setup_settings(app, settings_path);
    // An unreadable file was moved aside and the defaults apply: the server's copy must
    // win over them at the first sync.
    const bool settings_reset = had_settings && !std::filesystem::exists(settings_path, ec);

    // 5. Lots: the remembered sections; the cache is read on demand.
    auto known = load_or_report<std::set<std::uint64_t>>(
        app, data_dir / std::string(market::known_sections_file_name), parse_known_sections_file);
    states.manage(std::make_shared<LotsState>(data_dir, known.value_or(std::set<std::uint64_t>{})));

    // 6. Account-upload history.
    auto accounts = std::make_shared<AccountsState>();
    accounts->path = data_dir / "accounts.json";
    // An unusable file is set aside with a notice, never overwritten by the next upload:
    // its known accounts would be lost and sold twice.
    accounts->history = load_accounts_file(app, accounts->path);
    states.manage(std::move(accounts));
    // The dashboard's sales slot, unless its first use came earlier.
    orders_state(app);

    // 7. Notices; then the reports of files set aside so far, this one included.
    NoticesFile notices = load_notices_file(data_dir / std::string(notices_file_name));
    states.manage(std::make_shared<NoticeState>(data_dir / std::string(notices_file_name),
                                                std::move(notices.notices)));
    if (notices.bad_file) app.hold_bad_file_report(std::move(*notices.bad_file));
    for (std::string& report : app.take_bad_file_reports()) report_bad_file(app, std::move(report));
    if (seams.check_stored_secrets) seams.check_stored_secrets(app);

    // 8. Shell.
    if (seams.shell_setup) {
        if (auto shell = seams.shell_setup(app); !shell.ok()) return shell.error();
    }

    // 9-10. Telegram route, the proxy state announcement and the proxy watcher.
    if (seams.install_egress) seams.install_egress(app);
    if (seams.load_telegram_proxy) seams.load_telegram_proxy(app);
    if (seams.emit_egress_changed) seams.emit_egress_changed(app);
    if (seams.watch_proxy_block) seams.watch_proxy_block(app);

    // 11-12. Server link state and "cloud.json".
    auto cloud = std::make_shared<CloudState>();
    hand_in_cloud_seams(*cloud);
    if (auto seen =
            load_or_report<CloudState::Seen>(app, data_dir / "cloud.json", parse_cloud_file)) {
        cloud->set_seen(*seen);
    }
    cloud->settings_reset.store(settings_reset);
    if (seams.prepare_cloud) seams.prepare_cloud(app, *cloud);
    states.manage(std::move(cloud));
    if (seams.install_auth) seams.install_auth(app);

    // 13. Catalogue folder.
    if (seams.set_catalog_folder) seams.set_catalog_folder(app, data_dir);

    // 14. Server-link tasks.
    if (seams.watch_cloud_changes) seams.watch_cloud_changes(app);
    if (seams.run_cloud_sync_loop) seams.run_cloud_sync_loop(app);

    // 15-16. URL scheme, then the launch arguments to the deep-link handler.
    if (seams.register_url_scheme) seams.register_url_scheme(app);
    if (seams.handle_deep_link) seams.handle_deep_link(app, app.launch_args());
    return {};
}

}  // namespace zl::app
