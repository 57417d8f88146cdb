/*
 * Runs the translator commands against a fake service without the real network or the real date.
 * The constructor registers the commands and then points their shared state at the fake; call()
 * looks a command up and runs it to its end, on the virtual clock if it is a task. The daily count
 * lives both in that state and in a file, so tests can write the file, forget the state with
 * restart() and see what is read back.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/runtime.hpp"
#include "desktop/bridge/command_args.hpp"
#include "desktop/chat/translate.hpp"
#include "desktop/context/tests/virtual_run.hpp"
#include "desktop/startup/commands.hpp"
#include "desktop/startup/tests/app_harness.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/translate/fake_translate.hpp"

namespace zl::app::testing {

// The translator's commands on a virtual clock (2025-01-01 00:00 UTC), talking to the fake
// translation service.
struct TranslateHarness {
    TranslateHarness() {
        base.app.set_runtime(&runtime);
        register_translator_commands(table, base.app);
        // Set before any call, so that the first request already goes to the fake service.
        state()->service_url = service.base_url();
        state()->ca_file = fakes::test_ca().ca_file();
    }
    // Members are destroyed in reverse order, which would take the fake service away while the
    // runtime still exists. Shutting down first ends the work that may use it.
    ~TranslateHarness() { runtime.shutdown(); }

    std::shared_ptr<TranslateState> state() { return base.app.states().get<TranslateState>(); }
    std::filesystem::path usage_file() const {
        return base.app.folders().local / "translator-usage.json";
    }
    void write_usage(std::string_view text) { write_file(usage_file(), text); }
    std::string read_usage() const { return read_file(usage_file()); }
    // What a new run would see: the count is read again, translated chunks are gone.
    void restart() {
        state()->usage.reset();
        state()->chunk_cache.clear();
    }

    CommandResult call(std::string_view name, JsonValue args = JsonValue::object()) {
        auto entry = table.find(name);
        auto ctx = std::make_shared<CommandContext>(
            std::string(name), entry.spec, CallBody{false, std::move(args), {}},
            std::vector<IpcHeader>{}, "main", base.app.states(), base.app.events());
        // A light command returns its result directly; the other kind is a task that needs the
        // runtime and the clock to be driven.
        if (entry.light) return (*entry.light)(*ctx);
        return run_on_virtual_clock(runtime, base.clock, (*entry.task)(*ctx));
    }
    CommandResult translate(const std::string& text) {
        return call("translate_text", {{"text", text}});
    }
    JsonValue status() {
        auto result = call("translator_status");
        EXPECT_TRUE(result.ok());
        return result.ok() ? result.value() : JsonValue();
    }

    AppHarness base;
    // Refers to the clock inside base, so it has to be declared after it.
    core::Runtime runtime{base.clock};
    fakes::FakeTranslate service;
    CommandTable table{command_specs()};
};

}  // namespace zl::app::testing
