#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/context/task.hpp"
#include "desktop/context/tests/virtual_run.hpp"
#include "desktop/journal/journal.hpp"
#include "desktop/lots/lots.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/session/tests/auth_fixture.hpp"
#include "tools/fakes/market/pages_lots.hpp"
#include "zuvelo/catalog.hpp"
#include "zuvelo/pacer.hpp"

namespace zl::app::testing {

// The sign-in harness with the lots commands, their state (its own catalogue, so no test
// sees another's) and the seller's offers on the fake marketplace.
struct LotsHarness : AuthHarness {
    LotsHarness() {
        catalog->set_folder(app().folders().data);
        lots =
            std::make_shared<LotsState>(app().folders().data, std::set<std::uint64_t>{}, catalog);
        app().states().manage(lots);
        register_lots_commands(table, app());
    }

    void sign_in() {
        auto signed_in = AuthHarness::call("auth_login_with_key", {{"key", key()}});
        ASSERT_TRUE(signed_in.ok()) << signed_in.error().message;
        seen = base.main_window->received().size();
        market.clear_log();
    }

    // A command run on the virtual clock moving by `steps`.
    CommandResult call(std::string_view name, JsonValue args = JsonValue::object(),
                       VirtualSteps steps = {.step = std::chrono::milliseconds(100)}) {
        auto entry = table.find(name);
        auto ctx = std::make_shared<CommandContext>(
            std::string(name), entry.spec, CallBody{false, std::move(args), {}},
            std::vector<IpcHeader>{}, "main", app().states(), app().events());
        if (entry.light) return (*entry.light)(*ctx);
        return run_on_virtual_clock(runtime, clock(), (*entry.task)(*ctx), steps);
    }

    // A command started on the runtime beside whatever runs; the caller waits for it.
    std::future<std::optional<CommandResult>> start(std::string_view name, JsonValue args) {
        auto entry = table.find(name);
        auto ctx = std::make_shared<CommandContext>(
            std::string(name), entry.spec, CallBody{false, std::move(args), {}},
            std::vector<IpcHeader>{}, "main", app().states(), app().events());
        auto task = [](std::shared_ptr<CommandContext> held,
                       const TaskHandler* handler) -> Task<std::optional<CommandResult>> {
            co_return co_await (*handler)(*held);
        };
        return boost::asio::co_spawn(runtime.executor(), task(ctx, entry.task),
                                     boost::asio::use_future);
    }

    // A command that takes the raw body, with its headers.
    CommandResult call_bytes(std::string_view name, std::string bytes,
                             std::vector<IpcHeader> headers) {
        auto entry = table.find(name);
        auto ctx = std::make_shared<CommandContext>(
            std::string(name), entry.spec, CallBody{true, {}, std::move(bytes)}, std::move(headers),
            "main", app().states(), app().events());
        return run_on_virtual_clock(runtime, clock(), (*entry.task)(*ctx),
                                    {.step = std::chrono::milliseconds(100)});
    }

    // Requests to the fake marketplace whose path is `path`, as sent (path and query).
    std::vector<std::string> targets(std::string_view path) const {
        std::vector<std::string> out;
        for (const auto& request : market.log()) {
            if (request.path == path) out.push_back(request.target);
        }
        return out;
    }

    std::vector<JournalEntry> journal() {
        return app().states().get<Automation>()->local_entries();
    }

    // Remote commands the fake server has received so far, by their posted body.
    std::vector<nlohmann::json> remote_calls() const {
        return server.bodies("POST", "/api/v1/cloud/command");
    }
    // Waits (briefly, in real time) for background work to reach the fake server.
    bool await_remote_calls(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (remote_calls().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    // The same, noting the instant of every request slot the program's pacer hands out
    // (each slot is at least one step after the previous one, so none is missed).
    CommandResult call_noting_slots(std::string_view name, JsonValue args,
                                    std::vector<core::Clock::SteadyTime>& slots,
                                    VirtualSteps steps) {
        auto entry = table.find(name);
        auto ctx = std::make_shared<CommandContext>(
            std::string(name), entry.spec, CallBody{false, std::move(args), {}},
            std::vector<IpcHeader>{}, "main", app().states(), app().events());
        market::RequestPacer& pacer = app().states().get<Automation>()->pacer();
        auto last = pacer.snapshot().last_request;
        auto note = [&] {
            const auto now = pacer.snapshot().last_request;
            if (now && now != last) slots.push_back(*now);
            last = now;
        };
        auto future = boost::asio::co_spawn(runtime.executor(), boxed((*entry.task)(*ctx)),
                                            boost::asio::use_future);
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            note();
            if (!clock().wait_for_waiters(1, std::chrono::milliseconds(5))) continue;
            if (future.wait_for(steps.grace) == std::future_status::ready) break;
            note();
            clock().advance(steps.step);
        }
        note();
        return *future.get();
    }

    // The events received so far, by name and compact payload.
    std::vector<RecordingListener::Received> received() const {
        auto all = base.main_window->received();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(seen));
        return all;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& event : received()) out.push_back(event.name);
        return out;
    }
    std::vector<JsonValue> payloads(std::string_view name) const {
        std::vector<JsonValue> out;
        for (const auto& event : received()) {
            if (event.name == name) out.push_back(JsonValue::parse(event.payload));
        }
        return out;
    }
    // Own-offer pages read, in order of arrival.
    std::vector<std::string> trade_reads() const {
        std::vector<std::string> out;
        for (const auto& request : market.log()) {
            if (request.path.ends_with("/trade")) out.push_back(request.path);
        }
        return out;
    }

    std::shared_ptr<market::CatalogCache> catalog = std::make_shared<market::CatalogCache>();
    std::shared_ptr<LotsState> lots;
    fakes::FakeLotStore store{market};
    std::size_t seen = 0;  // events before this one belong to the sign-in
};

// Offer rows for the fake: ids from `first`, prices 10, 20, ...
// A JSON answer of the marketplace's AJAX endpoints.
inline fakes::Response json_answer(std::string body) {
    return fakes::Response::text(200, std::move(body), "application/json; charset=utf-8");
}

inline std::vector<fakes::FakeOffer> offers(std::uint64_t first, std::size_t count) {
    std::vector<fakes::FakeOffer> out;
    for (std::size_t i = 0; i < count; ++i) {
        fakes::FakeOffer offer;
        offer.id = first + i;
        offer.title = "Лот " + std::to_string(first + i);
        offer.price = 10.0 * static_cast<double>(i + 1);
        out.push_back(offer);
    }
    return out;
}

}  // namespace zl::app::testing
