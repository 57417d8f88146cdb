#pragma once

// A toncenter fake behind a SOCKS5 fake that maps "toncenter.com":443 to it, and a runtime
// on a virtual clock: requests reach the fake only through the proxy, and the back-off and
// the pauses cost no real time.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/desktop/context/tests/virtual_run.hpp"
#include "core/clock.hpp"
#include "core/runtime.hpp"
#include "ton/toncenter.hpp"
#include "tools/fakes/kit/socks5_server.hpp"
#include "tools/fakes/kit/test_ca.hpp"
#include "tools/fakes/toncenter/fake_toncenter.hpp"

namespace zl::ton::testing {

// The four wallets of tenant_phrase in the scan's order.
inline constexpr const char* tenant_ton_w5 = "UQBCoy7AbL0LboTl8s3-2Oyt5swOGhM8O92eVt5_7F_jwLDc";
inline constexpr const char* tenant_ton_v4 = "UQCJ9bF956LfmnrJc2NTqxepEyoh3OuEEG4uZ0M07E6FAZbX";
inline constexpr const char* tenant_multi_w5 = "UQCWfxoZ9ni95oOlPLrecH3mFjmv5zuUUPPRPYPtH0Azxmsc";
inline constexpr const char* tenant_multi_v4 = "UQAZuxszPmAlgydVHgnJ8CF5_sQ7e4-xn-BTki1wOtjByGzE";

// When each request reached the fake, on a clock.
class RequestTimes {
  public:
    RequestTimes(fakes::FakeToncenter& ton, const core::Clock& clock) {
        ton.on_request([this, &clock](const fakes::TonRequest&) {
            std::lock_guard lock(mutex_);
            times_.push_back(clock.steady_now());
        });
    }

    // The gaps between successive requests, in milliseconds.
    std::vector<long> gaps() const {
        std::lock_guard lock(mutex_);
        std::vector<long> out;
        for (std::size_t i = 1; i < times_.size(); ++i) {
            out.push_back(static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(times_[i] - times_[i - 1])
                    .count()));
        }
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        times_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<core::Clock::SteadyTime> times_;
};

class TonFixture : public ::testing::Test {
  protected:
    TonFixture() { proxy.forward("toncenter.com", 443, ton.port()); }

    TonClientOptions options() const {
        return {fakes::test_ca().ca_file(), toncenter_request_limit};
    }

    TonClient client(std::optional<std::string> key = std::nullopt) {
        auto built = build_ton_client(key, proxy.url(), options());
        EXPECT_TRUE(built.ok());
        return std::move(*built);
    }

    template <class T>
    T run(core::Task<T> task) {
        return app::testing::run_on_virtual_clock(runtime, clock, std::move(task),
                                                  {.step = std::chrono::milliseconds(100)});
    }

    std::vector<long> gaps() const { return times_.gaps(); }

    void forget() {
        ton.reset();
        times_.clear();
    }

    core::VirtualClock clock;
    core::Runtime runtime{clock};
    fakes::FakeToncenter ton;
    fakes::Socks5Server proxy;

  private:
    RequestTimes times_{ton, clock};
};

}  // namespace zl::ton::testing
