/*
 * Runs Xvfb as a child process and learns its display through a pipe. The child asks to be killed
 * when its parent dies and execs Xvfb with -displayfd naming the pipe's write end. The parent
 * reads digits until a newline or the deadline. stop, called on a failed start and by the
 * destructor, sends SIGTERM, waits up to five seconds, then sends SIGKILL and reaps the child.
 */
#include "XvfbServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace oxtest {

namespace {

const int kStopTimeoutMs = 5000;

bool waitForExit(pid_t pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(pid, nullptr, WNOHANG);
        // Any error other than EINTR, such as no child left to wait for, counts as gone.
        if (done == pid || (done < 0 && errno != EINTR)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::start(const std::string& screen, int timeoutMs)
{
    int fds[2];
    if (pipe(fds) != 0) {
        m_error = "pipe failed";
        return false;
    }
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the atexit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // With the parent's write end closed, read sees end of file once Xvfb exits rather than
    // blocking until the deadline.
    close(fds[1]);
    const bool ready = m_pid > 0 && p_readDisplayNumber(fds[0], timeoutMs);
    close(fds[0]);
    if (!ready) {
        // A failed fork never calls p_readDisplayNumber, so nothing has set the reason yet.
        if (m_error.empty()) {
            m_error = "fork failed";
        }
        stop();
    }
    return ready;
}

void XvfbServer::stop()
{
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    if (!waitForExit(m_pid, kStopTimeoutMs)) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    // -1 makes a later stop, such as the destructor's after an explicit stop, return at once.
    m_pid = -1;
}

const std::string& XvfbServer::display() const
{
    return m_display;
}

const std::string& XvfbServer::error() const
{
    return m_error;
}

// Xvfb writes its display number, then a newline, once it accepts connections.
bool XvfbServer::p_readDisplayNumber(int fd, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string number;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd = {fd, POLLIN, 0};
        // A spent deadline counts as a timeout without calling poll.
        const int ready = left.count() > 0 ? poll(&pfd, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready == 0) {
            m_error = "Xvfb did not report a display within " + std::to_string(timeoutMs) + " ms";
            return false;
        }
        char c = 0;
        const ssize_t count = read(fd, &c, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            m_error = "Xvfb exited before it was ready (is it installed?)";
            return false;
        }
        if (c == '\n') {
            m_display = ":" + number;
            // A bare newline gives no number and fails, leaving m_display as ":".
            return !number.empty();
        }
        number += c;
    }
}

} // namespace oxtest
