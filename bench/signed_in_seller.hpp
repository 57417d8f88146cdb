// A seller signed in to the fake marketplace on a virtual clock, with the lots state in
// place: the setting the lots benchmarks share. Sections go into `store` before sign-in.
#pragma once

#include <unistd.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/clock.hpp"
#include "core/folders.hpp"
#include "core/runtime.hpp"
#include "core/secret_store.hpp"
#include "desktop/context/app_context.hpp"
#include "desktop/context/tests/virtual_run.hpp"
#include "desktop/lots/lots_state.hpp"
#include "desktop/session/auth.hpp"
#include "desktop/startup/startup.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/pages_lots.hpp"
#include "zuvelo/catalog.hpp"

namespace zl::bench {

// Builds a complete session in its constructor: a temporary folder, the app context, a runtime on
// the virtual clock, and then a sign-in to the fake marketplace with its account's golden key. The
// outcome is left in `ok`, which a benchmark has to check before it measures anything.
struct SignedInSeller {
    SignedInSeller(const std::string& name, const std::function<void(fakes::FakeLotStore&)>& stock)
        : folder(std::filesystem::temp_directory_path() /
                 ("zl-" + name + "-" + std::to_string(::getpid()))),
          app(clock, core::Folders::under(folder)),
          runtime(clock) {
        std::filesystem::create_directories(app.folders().data);
        app.set_runtime(&runtime);
        app::manage_startup_states(app);
        stock(store);
        // AuthState must already be managed here; its site and proxy are filled in before the
        // sign-in below runs.
        auto& slots = app.states().get<app::AuthState>()->slots();
        slots.site = std::make_shared<const market::MarketSite>(
            *market::make_market_site(market.base_url(), fakes::test_ca().ca_file()));
        slots.proxy = market::ProxySetting::direct();
        app::install_auth(app, secrets);
        catalog->set_folder(app.folders().data);
        lots = std::make_shared<app::LotsState>(app.folders().data, std::set<std::uint64_t>{},
                                                catalog);
        app.states().manage(lots);
        const auto signed_in = app::testing::run_on_virtual_clock(
            runtime, clock, boxed(app::sign_in_with(app, {market.account().golden_key, "bench"})));
        // Stays false both when the run yields no result and when the sign-in itself returns an
        // error.
        ok = signed_in && signed_in->ok();
    }
    ~SignedInSeller() {
        // The runtime stops before the folder is deleted and before any member is destroyed.
        runtime.shutdown();
        // The error_code overload reports a failed removal instead of throwing, which would end
        // the process from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    SignedInSeller(const SignedInSeller&) = delete;
    SignedInSeller& operator=(const SignedInSeller&) = delete;

    template <class T>
    static core::Task<std::optional<T>> boxed(core::Task<T> task) {
        co_return co_await std::move(task);
    }

    // The process id keeps parallel runs apart: name "lots" in process 41 gives zl-lots-41.
    // Sellers alive together in one process need different names.
    std::filesystem::path folder;
    // Declaration order matters from here: `app` and `runtime` are constructed from the clock, and
    // `store` from `market`.
    core::VirtualClock clock;
    app::AppContext app;
    core::Runtime runtime;
    fakes::FakeMarket market;
    fakes::FakeLotStore store{market};
    std::shared_ptr<core::MemorySecretStore> secrets = std::make_shared<core::MemorySecretStore>();
    std::shared_ptr<market::CatalogCache> catalog = std::make_shared<market::CatalogCache>();
    std::shared_ptr<app::LotsState> lots;
    bool ok = false;
};

}  // namespace zl::bench
