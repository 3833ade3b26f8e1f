#ifndef TESTS_PLATFORM_XVFBSERVER_H
#define TESTS_PLATFORM_XVFBSERVER_H

#include <string>
#include <sys/types.h>

namespace oxtest {

// A private X server for windowed tests. It picks a free display number itself
// (-displayfd), start() waits a bounded time for it to be ready, and the server
// is always killed: by stop(), by the destructor, and by the kernel if the test
// process dies first.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // False, with the reason in error(), when no server came up in time.
    bool start(const std::string& screen, int timeoutMs);
    void stop();
    // ":N" once started.
    const std::string& display() const;
    const std::string& error() const;

private:
    bool p_readDisplayNumber(int fd, int timeoutMs);

    pid_t m_pid = -1;
    std::string m_display;
    std::string m_error;
};

} // namespace oxtest

#endif
