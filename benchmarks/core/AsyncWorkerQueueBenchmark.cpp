// The worker queue's hand-off: how long a task waits between being queued and
// starting on the worker thread, and the whole round trip until its future is
// ready on the queuing thread.
#include "oxengine/core/AsyncWorkerQueue.h"

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>

namespace {

typedef oxengine::core::AsyncWorkerQueue<void, 1> Queue;
typedef std::chrono::steady_clock Clock;

void queueToStart(benchmark::State& state)
{
    Queue queue;
    std::atomic<Clock::rep> startedAt(0);
    for (auto _ : state) {
        Queue::TaskPtr task =
            boost::make_shared<Queue::Task>([&startedAt] { startedAt = Clock::now().time_since_epoch().count(); });
        const Clock::time_point queuedAt = Clock::now();
        boost::unique_future<void> done = queue.queue(task, boost::posix_time::microseconds(0));
        done.wait();
        const Clock::duration waited = Clock::duration(startedAt.load()) - queuedAt.time_since_epoch();
        state.SetIterationTime(std::chrono::duration<double>(waited).count());
    }
}
BENCHMARK(queueToStart)->UseManualTime()->MinTime(1.0);

void roundTrip(benchmark::State& state)
{
    Queue queue;
    for (auto _ : state) {
        boost::unique_future<void> done =
            queue.queue(boost::make_shared<Queue::Task>([] {}), boost::posix_time::microseconds(0));
        done.wait();
    }
}
BENCHMARK(roundTrip)->MinTime(1.0);

} // namespace
