/*
 * Follows threads by their kernel id in /proc/self/task: currentThread gives the id to note, and
 * hasEnded and waitForEnd later check whether its entry has gone.
 */
#include "ThreadLifetime.h"

#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace oxtest {

pid_t ThreadLifetime::currentThread()
{
    // gettid goes through syscall and answers the id that names the thread's entry under
    // /proc/self/task.
    return static_cast<pid_t>(syscall(SYS_gettid));
}

bool ThreadLifetime::hasEnded(pid_t thread)
{
    return access(("/proc/self/task/" + std::to_string(thread)).c_str(), F_OK) != 0;
}

bool ThreadLifetime::waitForEnd(pid_t thread, std::chrono::milliseconds patience)
{
    const std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + patience;
    while (!hasEnded(thread)) {
        // Checked only after hasEnded, so even a patience of zero looks once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace oxtest
