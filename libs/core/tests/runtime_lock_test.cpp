/*
 * Checks the coroutine mutex and the reader-writer lock: arrival order, exclusion, and what
 * cancelling a waiter does to the queue. The test thread takes a lock with a try call, spawns
 * coroutines that queue behind it, and polls the lock's waiting count until they are really
 * queued. Only then does it release the lock or advance the virtual clock. Futures bring the
 * results back, so a lost wake-up shows as a get() that does not return.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "core/async_mutex.hpp"
#include "core/async_rwlock.hpp"
#include "core/clock.hpp"
#include "core/runtime.hpp"

namespace zl::core {
namespace {

using namespace std::chrono_literals;
using boost::asio::co_spawn;
using boost::asio::use_future;

// Waits (without sleeping) until the runtime's tasks have reached a state; fails
// the test instead of hanging when they never do.
void await_state(const std::function<bool()>& reached) {
    // The limit uses the real steady clock, since the virtual one stands still while the test
    // thread is waiting here.
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!reached()) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "tasks never got there";
        std::this_thread::yield();
    }
}

bool ready(std::future<void>& future) {
    return future.wait_for(0s) == std::future_status::ready;
}

class LockTest : public ::testing::Test {
  protected:
    // Declared before the runtime that is given it, so it is built first and destroyed last.
    VirtualClock clock;
    Runtime runtime{clock, Runtime::Options{4, 1}};
};

TEST_F(LockTest, MutexHandsTheLockOverInArrivalOrder) {
    AsyncMutex mutex;
    auto held = mutex.try_lock();
    ASSERT_TRUE(held);
    std::vector<int> order;  // guarded by `mutex` itself
    std::vector<std::future<void>> waiters;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes it while the coroutines are
        // still queued.
        waiters.push_back(co_spawn(
            runtime.executor(),
            [&, i]() -> Task<void> {
                auto guard = co_await mutex.lock();
                order.push_back(i);
            },
            use_future));
        // Each waiter must be queued before the next is spawned. Otherwise the worker threads
        // could reach lock() in any order and the expected sequence would mean nothing.
        await_state([&] { return mutex.waiting() == static_cast<std::size_t>(i + 1); });
    }
    EXPECT_FALSE(mutex.try_lock()) << "a newcomer overtook the queue";
    held->release();
    // After the last get() no coroutine touches the vector, so it can be read without the mutex.
    for (auto& waiter : waiters) waiter.get();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(mutex.try_lock());
}

TEST_F(LockTest, MutexLosesNoWakeUpUnderContention) {
    AsyncMutex mutex;
    int counter = 0;  // guarded by `mutex`
    // Counts the coroutines between lock and unlock. fetch_add returns the earlier value, so
    // anything but 0 means that another one was inside.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    constexpr int tasks = 16;
    constexpr int rounds = 200;
    std::vector<std::future<void>> workers;
    for (int t = 0; t < tasks; ++t) {
        workers.push_back(co_spawn(
            runtime.executor(),
            [&]() -> Task<void> {
                for (int r = 0; r < rounds; ++r) {
                    auto guard = co_await mutex.lock();
                    if (inside.fetch_add(1) != 0) overlapped = true;
                    // The read and the write of the counter are split by a reschedule. If two
                    // coroutines held the lock at once, both could read 5 and both write 6, and
                    // the total would fall short of 16 * 200 = 3200.
                    const int seen = counter;
                    // Give up the thread while holding the lock.
                    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                                               boost::asio::use_awaitable);
                    counter = seen + 1;
                    inside.fetch_sub(1);
                }
            },
            use_future));
    }
    for (auto& worker : workers) worker.get();
    EXPECT_EQ(counter, tasks * rounds);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(mutex.waiting(), 0u);
}

TEST_F(LockTest, CancelledMutexWaitLeavesTheQueueAndTheLockUsable) {
    using namespace boost::asio::experimental::awaitable_operators;
    AsyncMutex mutex;
    auto held = mutex.try_lock();
    auto outcome = co_spawn(
        runtime.executor(),
        [&]() -> Task<std::size_t> {
            // The operator finishes when one side does and cancels the other; index 0 means the
            // lock was obtained, index 1 that the sleep ended first.
            auto result = co_await (mutex.lock() || sleep_for(clock, 5s));
            co_return result.index();
        },
        use_future);
    // Both sides must be registered before the clock moves. A sleep that started after the advance
    // would count its 5 seconds from the new time and not end.
    await_state([&] { return mutex.waiting() == 1 && clock.waiter_count() == 1; });
    clock.advance(5s);
    EXPECT_EQ(outcome.get(), 1u) << "the time-out should have won";
    EXPECT_EQ(mutex.waiting(), 0u);
    held->release();
    // Had the cancelled entry stayed in the queue, release() would have passed the lock to it and
    // this attempt would fail.
    EXPECT_TRUE(mutex.try_lock()) << "the lock went to a cancelled waiter";
}

TEST_F(LockTest, ReadersShareAndAWriterExcludesEveryone) {
    AsyncRwLock lock;
    auto first = lock.try_read();
    auto second = lock.try_read();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(lock.readers(), 2u);
    EXPECT_FALSE(lock.try_write());

    std::atomic<bool> written{false};
    auto writer = co_spawn(
        runtime.executor(),
        [&]() -> Task<void> {
            auto guard = co_await lock.write();
            written = true;
        },
        use_future);
    await_state([&] { return lock.waiting() == 1; });
    first->release();
    // One of the two readers still holds the lock, so the queued writer has to wait for the second
    // release as well.
    EXPECT_FALSE(written) << "a writer got in beside a reader";
    second->release();
    writer.get();
    EXPECT_TRUE(written);

    // The writer's guard was destroyed with its coroutine, so the lock is free again by now.
    auto exclusive = lock.try_write();
    ASSERT_TRUE(exclusive);
    EXPECT_FALSE(lock.try_read());
    EXPECT_FALSE(lock.try_write());
}

TEST_F(LockTest, WaitingWriterIsNotStarvedByLaterReaders) {
    AsyncRwLock lock;
    auto early_reader = lock.try_read();
    // Keeps the writer inside the lock until the test has looked at the state around it.
    std::promise<void> writer_may_finish;
    auto writer_holds = std::make_shared<std::promise<void>>();
    auto writer = co_spawn(
        runtime.executor(),
        [&, writer_holds]() -> Task<void> {
            auto guard = co_await lock.write();
            writer_holds->set_value();
            // Waiting directly in the coroutine would block the runtime thread that runs it, so
            // the wait goes through run_blocking.
            co_await run_blocking(runtime, [&] { writer_may_finish.get_future().wait(); });
        },
        use_future);
    await_state([&] { return lock.waiting() == 1; });
    // A reader holds the lock, and another reader could share it; the refusal comes from the
    // queued writer alone.
    EXPECT_FALSE(lock.try_read()) << "a reader overtook the waiting writer";
    auto late_reader = co_spawn(
        runtime.executor(), [&]() -> Task<void> { auto guard = co_await lock.read(); }, use_future);
    await_state([&] { return lock.waiting() == 2; });

    early_reader->release();
    writer_holds->get_future().wait();
    // This is stable to check: the writer has reported that it is in and cannot leave before its
    // promise is set.
    EXPECT_TRUE(lock.writing());
    EXPECT_FALSE(ready(late_reader));
    writer_may_finish.set_value();
    writer.get();
    late_reader.get();
    EXPECT_FALSE(lock.writing());
    EXPECT_EQ(lock.readers(), 0u);
}

TEST_F(LockTest, CancelledWriterLetsTheReadersBehindItIn) {
    using namespace boost::asio::experimental::awaitable_operators;
    AsyncRwLock lock;
    auto reader = lock.try_read();
    auto writer = co_spawn(
        runtime.executor(),
        [&]() -> Task<std::size_t> {
            auto result = co_await (lock.write() || sleep_for(clock, 5s));
            co_return result.index();
        },
        use_future);
    await_state([&] { return lock.waiting() == 1 && clock.waiter_count() == 1; });
    auto late_reader = co_spawn(
        runtime.executor(), [&]() -> Task<void> { auto guard = co_await lock.read(); }, use_future);
    // The late reader queues although the lock is held for reading, because the writer is ahead of
    // it.
    await_state([&] { return lock.waiting() == 2; });

    // The first reader keeps its lock to the end of the test, so no release will wake the queue.
    // The writer's cancellation itself has to let the late reader in, or the get() below would
    // hang.
    clock.advance(5s);
    EXPECT_EQ(writer.get(), 1u);
    late_reader.get();  // got in while the first reader still holds the lock
    EXPECT_EQ(lock.readers(), 1u);
    EXPECT_EQ(lock.waiting(), 0u);
}

}  // namespace
}  // namespace zl::core
