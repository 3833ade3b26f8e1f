#ifndef PLATFORM_PDL_TERMINATIONREQUEST_H
#define PLATFORM_PDL_TERMINATIONREQUEST_H

namespace oxplatform {

// The host's request that the program end (SIGTERM, or SIGINT from a
// terminal), made visible to threads that wait on descriptors: a thread stuck
// waiting for a full output would otherwise never get back to the event loop
// that the request reaches.
//
// Only a signal that already has a handler is watched (SDL's, which turns it
// into a quit event): that handler still runs, after the wake. A signal left
// to its default ends the process anyway, and one that is ignored stays so.
// The handlers are process-wide, hence one instance.
class TerminationRequest {
public:
    static TerminationRequest& instance();

    // Starts watching, with no request seen yet. False when the wake cannot
    // be made; nothing is watched then.
    bool watch();
    // Gives the signals back to the handlers that had them.
    void unwatch();
    // Readable from the first request on, until the next watch(); -1 before
    // the first watch().
    int fileDescriptor() const;
    bool isRequested() const;

private:
    TerminationRequest() = default;
    TerminationRequest(const TerminationRequest&) = delete;
    TerminationRequest& operator=(const TerminationRequest&) = delete;
};

} // namespace oxplatform

#endif
