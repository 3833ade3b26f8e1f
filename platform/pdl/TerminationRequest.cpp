#include "platform/pdl/TerminationRequest.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace oxplatform {

namespace {

// The wake pipe is made once and never closed: the watch's thread lives until
// the process ends. Both ends are non-blocking: a wake pipe that is full is
// readable already.
int g_wakePipe[2] = {-1, -1};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_requested{false};

// Never destroyed: the watch's thread may still use them while the process
// exits.
struct Listener {
    std::mutex mutex;
    std::function<void()> call;
};

Listener& listener()
{
    static Listener* instance = new Listener;
    return *instance;
}

sigset_t watchedSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

void drainWakePipe()
{
    char buffer[64];
    while (read(g_wakePipe[0], buffer, sizeof buffer) > 0) {
    }
}

void watch()
{
    const sigset_t signals = watchedSignals();
    for (;;) {
        int number = 0;
        if (sigwait(&signals, &number) != 0)
            continue;
        g_requested = true;
        const char wake = 1;
        if (write(g_wakePipe[1], &wake, 1) < 0) {
            // Full: readable already.
        }
        Listener& current = listener();
        std::lock_guard<std::mutex> lock(current.mutex);
        if (current.call)
            current.call();
    }
}

} // namespace

TerminationRequest& TerminationRequest::instance()
{
    static TerminationRequest request;
    return request;
}

bool TerminationRequest::install()
{
    if (g_installed)
        return true;
    if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_wakePipe[0] = g_wakePipe[1] = -1;
        return false;
    }
    const sigset_t signals = watchedSignals();
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &signals, &previous) != 0)
        return false;
    try {
        std::thread(watch).detach();
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    g_installed = true;
    return true;
}

void TerminationRequest::setListener(std::function<void()> call)
{
    Listener& current = listener();
    std::lock_guard<std::mutex> lock(current.mutex);
    current.call = std::move(call);
}

int TerminationRequest::fileDescriptor() const
{
    return g_wakePipe[0];
}

bool TerminationRequest::isRequested() const
{
    return g_requested;
}

void TerminationRequest::clear()
{
    g_requested = false;
    if (g_wakePipe[0] >= 0)
        drainWakePipe();
}

} // namespace oxplatform
