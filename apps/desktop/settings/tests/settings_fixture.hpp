/*
 * Gives the settings tests an autostart entry held in memory, a log of events and a way to run a
 * coroutine from plain test code. A save is run through run_to_end, which blocks until the task
 * ends and returns its value; the fakes then hold the calls and events it made, in order, for the
 * test to compare. "resolved" goes into the same log as the events, so their order against the end
 * of a command can be checked.
 */
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "autopilot/settings.hpp"
#include "core/runtime.hpp"
#include "desktop/context/events_sink.hpp"
#include "desktop/context/task.hpp"
#include "desktop/context/tests/events_fixture.hpp"
#include "desktop/settings/autostart.hpp"
#include "desktop/settings/settings.hpp"

namespace zl::app::testing {

// An autostart entry in memory, with a failure switch for each call and a log of calls.
class FakeAutostart final : public Autostart {
  public:
    bool present = false;
    bool query_fails = false;
    bool enable_fails = false;
    bool disable_fails = false;
    std::vector<std::string> calls;

    core::Result<bool> is_enabled() override {
        // Logged before the failure switch is read, so a call that fails still shows in `calls`.
        calls.emplace_back("query");
        if (query_fails) return core::make_internal_error_from_str("реестр недоступен");
        return present;
    }
    core::Result<void> enable() override {
        calls.emplace_back("enable");
        if (enable_fails) return core::make_internal_error_from_str("нет доступа к папке");
        present = true;
        return {};
    }
    core::Result<void> disable() override {
        calls.emplace_back("disable");
        if (disable_fails) return core::make_internal_error_from_str("файл занят");
        present = false;
        return {};
    }
};

// Events and the moment a command resolved, in one log.
class LogSink final : public EventSink {
  public:
    struct Entry {
        std::string name;  // an event, or "resolved"
        JsonValue payload;
    };

    void emit(std::string_view name, const JsonValue& payload) override {
        std::lock_guard lock(mutex_);
        log_.push_back({std::string(name), payload});
    }
    void emit_to(std::string_view, std::string_view name, const JsonValue& payload) override {
        // Must not take the lock itself, since emit() does and std::mutex cannot be locked twice
        // by one thread. The target is not kept.
        emit(name, payload);
    }
    void mark_resolved() { emit("resolved", nullptr); }
    std::vector<Entry> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::size_t count(std::string_view name) const {
        std::size_t n = 0;
        for (const Entry& entry : log()) n += entry.name == name ? 1 : 0;
        return n;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Entry> log_;
};

template <class T>
Task<void> store_result(Task<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}

// Runs a coroutine to its end on a single-threaded io_context.
template <class T>
T run_to_end(boost::asio::io_context& io, Task<T> task) {
    std::optional<T> out;
    auto future =
        boost::asio::co_spawn(io, store_result(std::move(task), out), boost::asio::use_future);
    // An io_context that has run out of work stays stopped until restart(), and tests call this
    // several times on one `io`.
    io.restart();
    io.run();
    // Rethrows what the task threw, before the empty `out` could be read.
    future.get();
    return std::move(*out);
}

}  // namespace zl::app::testing
