#ifndef PLATFORM_PDL_TERMINATIONREQUEST_H
#define PLATFORM_PDL_TERMINATIONREQUEST_H

#include <functional>

namespace oxplatform {

// The host's request that the program end (SIGTERM, or SIGINT from a
// terminal), taken from the first instruction of main to the last: neither
// signal ever acts by itself, whatever SDL installs or removes meanwhile, so
// the program always ends in order. A thread stuck waiting for a full output
// sees the request on a descriptor; the event loop hears of it through the
// listener.
//
// The signals are blocked in the thread that installs the watch, hence in
// every thread that it and its threads start later, and taken by a thread of
// the watch's own with sigwait: the request is handled in ordinary code, not
// in a signal handler. The signals are process-wide, hence one instance.
class TerminationRequest {
public:
    static TerminationRequest& instance();

    // Starts watching; call it before any other thread starts. Later calls do
    // nothing. False when the watch cannot be set up; the signals keep their
    // usual effect then.
    bool install();
    // Runs on the watch's thread at each request, from now on, instead of the
    // last one given; an empty one stops the calls. Returns once a call under
    // way has ended, so that what the last listener used may go.
    void setListener(std::function<void()> listener);
    // Readable from the first request on, until clear(); -1 before install().
    int fileDescriptor() const;
    bool isRequested() const;
    // Forgets the requests seen so far.
    void clear();

private:
    TerminationRequest() = default;
    TerminationRequest(const TerminationRequest&) = delete;
    TerminationRequest& operator=(const TerminationRequest&) = delete;
};

} // namespace oxplatform

#endif
