#include "platform/pdl/TerminationRequest.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace oxplatform {

namespace {

const int kWatchedSignals[] = {SIGTERM, SIGINT};

// Shared with the handler, which may run on any thread. The wake pipe is made
// once and never closed: a handler running late never writes into a
// descriptor that has meanwhile been given to something else. Both ends are
// non-blocking: a wake pipe that is full is readable already.
int g_wakePipe[2] = {-1, -1};
std::atomic<bool> g_requested{false};
struct sigaction g_ours;
struct sigaction g_previous[NSIG];
// Published after g_previous[signal], which the handler reads only when set.
std::atomic<bool> g_watching[NSIG];

bool hasHandler(const struct sigaction& action)
{
    if (action.sa_flags & SA_SIGINFO)
        return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void drainWakePipe()
{
    char buffer[64];
    while (read(g_wakePipe[0], buffer, sizeof buffer) > 0) {
    }
}

void passOn(int number, siginfo_t* info, void* context)
{
    const struct sigaction& previous = g_previous[number];
    if (previous.sa_flags & SA_SIGINFO)
        previous.sa_sigaction(number, info, context);
    else
        previous.sa_handler(number);
}

// Async-signal-safe only: a flag, a write and sigaction.
void onTerminationSignal(int number, siginfo_t* info, void* context)
{
    if (!g_watching[number].load(std::memory_order_acquire))
        return;
    const int savedErrno = errno;
    g_requested = true;
    const char wake = 1;
    if (write(g_wakePipe[1], &wake, 1) < 0) {
        // Full: readable already.
    }
    errno = savedErrno;
    passOn(number, info, context);
    // SDL's handler puts itself back in place of whatever handled the signal;
    // ours goes first again, for the next request.
    if (g_watching[number].load(std::memory_order_acquire))
        sigaction(number, &g_ours, nullptr);
    errno = savedErrno;
}

} // namespace

TerminationRequest& TerminationRequest::instance()
{
    static TerminationRequest request;
    return request;
}

bool TerminationRequest::watch()
{
    unwatch();
    if (g_wakePipe[0] < 0 && pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_wakePipe[0] = g_wakePipe[1] = -1;
        return false;
    }
    drainWakePipe();
    g_requested = false;
    g_ours = {};
    g_ours.sa_sigaction = onTerminationSignal;
    g_ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&g_ours.sa_mask);
    for (int number : kWatchedSignals)
        sigaddset(&g_ours.sa_mask, number);
    for (int number : kWatchedSignals) {
        struct sigaction current;
        if (sigaction(number, nullptr, &current) != 0 || !hasHandler(current))
            continue;
        g_previous[number] = current;
        g_watching[number].store(true, std::memory_order_release);
        sigaction(number, &g_ours, nullptr);
    }
    return true;
}

void TerminationRequest::unwatch()
{
    // The handler still passes on a signal that comes meanwhile.
    for (int number : kWatchedSignals) {
        if (!g_watching[number].load(std::memory_order_acquire))
            continue;
        sigaction(number, &g_previous[number], nullptr);
        g_watching[number].store(false, std::memory_order_release);
    }
}

int TerminationRequest::fileDescriptor() const
{
    return g_wakePipe[0];
}

bool TerminationRequest::isRequested() const
{
    return g_requested;
}

} // namespace oxplatform
