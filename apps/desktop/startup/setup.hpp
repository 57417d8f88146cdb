#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/context/app_context.hpp"

namespace zl::app {

// What the folders below get from the ones above them, set by the set-up step (and by tests
// that build a folder's states without it): the sign-in's owner check and the orders'
// sales-cache drop for the server link; the server's host for the link policy.
void hand_in_cloud_seams(CloudState& cloud);
void hand_in_link_host();

// The work of the set-up step that belongs to other concerns. Each hook is skipped while
// empty; its owner fills it when that concern exists.
struct SetupSeams {
    // Starts the update clean-up task (it waits 30 s before it works).
    std::function<void(AppContext&)> purge_updater_leftovers_later;
    // The update manifest address, when it is a valid one; the watch then starts.
    std::function<std::optional<std::string>(AppContext&)> update_manifest_url;
    std::function<void(AppContext&, const std::string& manifest_url)> watch_updates;
    // Fixes where the roster of known accounts lives.
    std::function<void(AppContext&, const std::filesystem::path& roster)> set_roster_path;
    // Autostart entry, main window, tray, the window's show fallback.
    std::function<core::Result<void>(AppContext&)> shell_setup;
    // Starts setting aside the credential entries that cannot be read, with a notice each,
    // in the background; once the notice feed exists, before the page can ask for them.
    std::function<void(AppContext&)> check_stored_secrets;
    // Creates the proxies' state (the stored proxy of the current account goes into the
    // forwarder); before the first announcement.
    std::function<void(AppContext&)> install_egress;
    // Reads "tg-proxy" and sets (or clears) the process-wide Telegram route.
    std::function<void(AppContext&)> load_telegram_proxy;
    // Announces the proxy state ("egress-changed"); on every start.
    std::function<void(AppContext&)> emit_egress_changed;
    std::function<void(AppContext&)> watch_proxy_block;
    // Points the new server-link state at the server and the credential store, before it
    // is managed.
    std::function<void(AppContext&, CloudState&)> prepare_cloud;
    // The sign-in state's session and its commands' store; once the server link exists.
    std::function<void(AppContext&)> install_auth;
    std::function<void(AppContext&, const std::filesystem::path& folder)> set_catalog_folder;
    std::function<void(AppContext&)> watch_cloud_changes;
    std::function<void(AppContext&)> run_cloud_sync_loop;
    // Registers the program's URL scheme for the current user.
    std::function<void(AppContext&)> register_url_scheme;
    std::function<void(AppContext&, const std::vector<std::string>& args)> handle_deep_link;
};

// The stored files the step reads, in their owners' formats.
// "cloud.json": {"userId": u64, "noticesSeen": i64}, both optional (0).
core::Result<CloudState::Seen> parse_cloud_file(std::string_view text);

// Runs once when the program's loop is ready: starts the background tasks, turns the data
// folder into the managed states that need it, builds the shell and hands the launch
// arguments on. Fails only when the data folder cannot be resolved or the shell cannot
// be built.
core::Result<void> setup_app(AppContext& app, const SetupSeams& seams);

}  // namespace zl::app
