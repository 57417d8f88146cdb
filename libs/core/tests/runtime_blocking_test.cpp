/*
 * Runs blocking work from coroutines and checks where it executes and how its outcome travels
 * back. A test enters through block_on, which holds the test thread until the task ends; the task
 * awaits run_blocking, and the result or exception comes out of the co_await. A spawned task has
 * nobody waiting for it, so its exception goes to the runtime's failure handler.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "core/clock.hpp"
#include "core/runtime.hpp"

namespace zl::core {
namespace {

class BlockingTest : public ::testing::Test {
  protected:
    // Declared before runtime, which is built with it and, members being destroyed in reverse
    // order, ends first.
    VirtualClock clock;
    Runtime runtime{clock, Runtime::Options{2, 2}};
};

TEST_F(BlockingTest, RunsOffTheWorkersAndResumesOnThem) {
    struct Seen {
        int value;
        bool work_on_worker;
        bool resumed_on_worker;
        bool other_thread;
    };
    const Seen seen = block_on(runtime, [&]() -> Task<Seen> {
        // Taken on the worker that starts the task, not on the test thread, so other_thread
        // compares the blocking thread with that worker.
        const auto caller = std::this_thread::get_id();
        auto [value, on_worker, thread] = co_await run_blocking(runtime, [&] {
            return std::tuple(42, runtime.in_worker_thread(), std::this_thread::get_id());
        });
        co_return Seen{value, on_worker, runtime.in_worker_thread(), thread != caller};
    });
    EXPECT_EQ(seen.value, 42);
    EXPECT_FALSE(seen.work_on_worker);
    EXPECT_TRUE(seen.resumed_on_worker);
    EXPECT_TRUE(seen.other_thread);
}

TEST_F(BlockingTest, CarriesMoveOnlyAndVoidResults) {
    auto boxed = block_on(runtime, [&]() -> Task<std::unique_ptr<std::string>> {
        co_return co_await run_blocking(runtime,
                                        [] { return std::make_unique<std::string>("готово"); });
    });
    ASSERT_TRUE(boxed);
    EXPECT_EQ(*boxed, "готово");

    int touched = 0;
    block_on(runtime,
             [&]() -> Task<void> { co_await run_blocking(runtime, [&] { touched = 7; }); });
    EXPECT_EQ(touched, 7);
}

TEST_F(BlockingTest, ExceptionsReachTheAwaitingTaskAndTheSyncCaller) {
    const std::string caught = block_on(runtime, [&]() -> Task<std::string> {
        try {
            // The stated int keeps this a call with a result; the throwing lambda below returns
            // void.
            co_await run_blocking(runtime, []() -> int { throw std::runtime_error("disk gone"); });
        } catch (const std::runtime_error& e) {
            co_return e.what();
        }
        co_return "nothing thrown";
    });
    EXPECT_EQ(caught, "disk gone");

    EXPECT_THROW(block_on(runtime,
                          [&]() -> Task<void> {
                              co_await run_blocking(runtime,
                                                    [] { throw std::out_of_range("late"); });
                          }),
                 std::out_of_range);
}

TEST_F(BlockingTest, FailureOfASpawnedTaskGoesToTheFailureHandler) {
    // The get() at the end holds the test until the handler has reported.
    std::promise<std::string> reported;
    runtime.set_failure_handler([&](std::exception_ptr failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            reported.set_value(e.what());
        }
    });
    spawn(runtime, []() -> Task<int> {
        throw std::logic_error("lost task");
        // Not reached, but a co_return is what makes the lambda a coroutine; without it the
        // exception would leave the call itself.
        co_return 0;
    });
    EXPECT_EQ(reported.get_future().get(), "lost task");
}

TEST_F(BlockingTest, BlockOnRefusesToRunOnAWorker) {
    // The outer task already occupies a worker, so the nested block_on has to throw instead of
    // waiting there.
    const bool refused = block_on(runtime, [&]() -> Task<bool> {
        try {
            block_on(runtime, []() -> Task<void> { co_return; });
        } catch (const std::logic_error&) {
            co_return true;
        }
        co_return false;
    });
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace zl::core
