#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "autopilot/settings.hpp"
#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/cloud/cloud.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/task.hpp"
#include "desktop/context/tests/virtual_run.hpp"
#include "desktop/journal/notices.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/settings/settings.hpp"
#include "desktop/startup/setup.hpp"
#include "desktop/startup/tests/app_harness.hpp"
#include "egress/change_signal.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/server/fake_server.hpp"

namespace zl::app::testing {

// The application handle wired to the fake program server: a signed-in owner (account 42),
// an in-memory credential store, the notice feed and the settings, on a virtual clock.
struct CloudHarness {
    CloudHarness() {
        std::filesystem::create_directories(base.app.folders().data);
        base.app.set_runtime(&runtime);
        cloud = std::make_shared<CloudState>();
        cloud->set_endpoint({server.base_url(), "1.2.3", fakes::test_ca().ca_file()});
        cloud->set_session_source([this]() -> std::optional<ServerSession> {
            std::lock_guard lock(mutex);
            return session;
        });
        cloud->set_secret_store(secrets);
        hand_in_cloud_seams(*cloud);
        app().states().manage(cloud);
        app().states().manage(
            std::make_shared<NoticeState>(base.data_file("notices.json"), std::vector<Notice>{}));
        settings = std::make_shared<SettingsState>(base.data_file("settings.json"),
                                                   autopilot::default_settings());
        app().states().manage(settings);
        app().seams().general_flag = [this](std::string_view key) {
            std::lock_guard lock(mutex);
            auto found = flags.find(std::string(key));
            return found != flags.end() && found->second;
        };
        app().seams().show_notification = [this](std::string_view title, std::string_view) {
            std::lock_guard lock(mutex);
            shown.emplace_back(title);
        };
    }

    // Tasks parked on the link's wake signal or on a settings change go while the runtime
    // is still there; a parked watcher holds its state and would outlive the test.
    ~CloudHarness() {
        runtime.shutdown();
        cloud->wake_signal().drop_waiters();
        settings->drop_watchers();
    }

    AppContext& app() { return base.app; }
    core::VirtualClock& clock() { return base.clock; }
    std::vector<std::string> events() const { return base.main_window->names(); }
    std::size_t count_events(std::string_view name) const {
        std::size_t n = 0;
        for (const auto& event : events()) n += event == name;
        return n;
    }
    std::vector<std::string> shown_titles() {
        std::lock_guard lock(mutex);
        return shown;
    }
    // The server link's sign-in, and the same session held by the sign-in concern (whose
    // source decides the owner check).
    void set_session(std::optional<ServerSession> next) {
        std::optional<HeldSession> held;
        if (next) {
            held.emplace();
            held->user_id = next->account_id;
            held->stored.golden_key = next->token;
            held->stored.source = next->member ? SessionOrigin::Member : SessionOrigin::Manual;
        }
        run(hold(app().states().get<AuthState>()->slots(), std::move(held)));
        std::lock_guard lock(mutex);
        session = std::move(next);
    }
    static Task<void> hold(AuthState::Slots& slots, std::optional<HeldSession> held) {
        auto guard = co_await slots.lock.write();
        std::optional<AuthState::Slots::View> view;
        if (held) view = AuthState::Slots::View{held->stored, held->user_id};
        slots.session = std::move(held);
        slots.set_view(std::move(view));
    }

    // Runs a task to its end, moving the virtual clock whenever it sleeps.
    template <class T>
    T run(Task<T> task) {
        return run_on_virtual_clock(runtime, clock(), std::move(task),
                                    {.step = std::chrono::milliseconds(500)});
    }

    // A registered command called as the dispatcher would, with a JSON body.
    CommandResult call(CommandTable& table, std::string_view name, JsonValue args) {
        auto entry = table.find(name);
        auto ctx = std::make_shared<CommandContext>(
            std::string(name), entry.spec, CallBody{false, std::move(args), {}},
            std::vector<IpcHeader>{}, "main", app().states(), app().events());
        if (entry.light) return (*entry.light)(*ctx);
        return run((*entry.task)(*ctx));
    }

    AppHarness base;
    core::Runtime runtime{base.clock};
    fakes::FakeProgramServer server{"test-token"};
    std::shared_ptr<core::MemorySecretStore> secrets = std::make_shared<core::MemorySecretStore>();
    std::shared_ptr<CloudState> cloud;
    std::shared_ptr<SettingsState> settings;
    std::mutex mutex;
    std::optional<ServerSession> session =
        ServerSession{"test-token", 42, false, JsonValue{{"key", "golden"}}};
    std::map<std::string, bool> flags;
    std::vector<std::string> shown;
};

}  // namespace zl::app::testing
