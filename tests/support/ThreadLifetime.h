#ifndef TESTS_SUPPORT_THREADLIFETIME_H
#define TESTS_SUPPORT_THREADLIFETIME_H

#include <chrono>
#include <sys/types.h>

namespace oxtest {

// Watches a thread through the kernel, for threads the test cannot join: a
// detached thread must have run to its very end, thread-exit clean-up
// included, before the test program goes on to exit and tears down the
// libraries that thread may still be using.
class ThreadLifetime {
public:
    // The kernel's id of the calling thread.
    static pid_t currentThread();
    // True once the thread has left the process's task list.
    static bool hasEnded(pid_t thread);
    // Polls until the thread has ended or the patience runs out.
    static bool waitForEnd(pid_t thread, std::chrono::milliseconds patience);
};

} // namespace oxtest

#endif
