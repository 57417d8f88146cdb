#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/market/fake_market.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/market_url.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::market::testing {

// Waits (yielding, never sleeping) until the runtime's tasks reach a state; fails the
// test instead of hanging when they never do.
inline void await_state(const std::function<bool()>& reached) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!reached()) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "tasks never got there";
        std::this_thread::yield();
    }
}

// Starts a task and gives its result as a future. (co_spawn cannot hand over a value
// that has no default constructor, such as a Result.)
template <class T>
std::future<T> start_task(core::Runtime& runtime, core::Task<T> task) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    auto body = [promise, task = std::move(task)]() mutable -> core::Task<void> {
        try {
            auto value = co_await std::move(task);
            promise->set_value(std::move(value));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    };
    core::spawn(runtime, std::move(body));
    return future;
}

// The site of a loopback fake: its address as the marketplace, its CA trusted.
inline std::shared_ptr<const MarketSite> site_of(const std::string& base_url) {
    auto site = make_market_site(base_url, fakes::test_ca().ca_file());
    if (!site) throw std::runtime_error("bad fake address " + base_url);
    return std::make_shared<const MarketSite>(std::move(*site));
}

// A runtime on the virtual clock and the fake marketplace, with clients that never
// consult the environment's proxy settings.
class MarketFixture : public ::testing::Test {
  protected:
    core::VirtualClock clock;
    core::Runtime runtime{clock, core::Runtime::Options{2, 8}};
    fakes::FakeMarket market;
    std::shared_ptr<const MarketSite> site = site_of(market.base_url());

    ClientSetup setup() { return ClientSetup{runtime, site, ProxySetting::direct()}; }

    MarketClient session_client(const std::string& user_agent = browser_user_agent()) {
        auto client = new_session_client(setup(), market.account().golden_key, user_agent);
        if (!client) throw std::runtime_error(format_market_error(client.error()));
        return std::move(client).value();
    }

    template <class T>
    T run(core::Task<T> task) {
        if constexpr (std::is_void_v<T>) {
            core::block_on(runtime, std::move(task));
        } else {
            return start_task(runtime, std::move(task)).get();
        }
    }

    core::Result<std::string, MarketError> page(const MarketClient& client, std::string path) {
        return run(get_page(client, std::move(path)));
    }
};

}  // namespace zl::market::testing
