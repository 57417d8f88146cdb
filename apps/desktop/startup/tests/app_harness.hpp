#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/folders.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/tests/events_fixture.hpp"
#include "desktop/startup/startup.hpp"

namespace zl::app::testing {

// An application handle on a virtual clock with its own folders and a recording "main"
// window attached.
struct AppHarness {
    AppHarness() : app(clock, core::Folders::under(dir.path())) {
        manage_startup_states(app);
        app.event_hub().attach("main", main_window);
    }

    std::filesystem::path data_file(std::string_view name) const {
        return app.folders().data / std::string(name);
    }

    TempDir dir;
    core::VirtualClock clock;
    AppContext app;
    std::shared_ptr<RecordingListener> main_window = std::make_shared<RecordingListener>();
};

}  // namespace zl::app::testing
