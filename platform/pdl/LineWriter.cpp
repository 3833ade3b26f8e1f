#include "platform/pdl/LineWriter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace oxplatform {

LineWriter::LineWriter(int fd)
    : m_fd(fd)
    , m_giveUpFd(-1)
    , m_broken(false)
    , m_givenUp(false)
{
}

void LineWriter::setFileDescriptor(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fd = fd;
    m_broken = false;
    m_givenUp = false;
}

void LineWriter::setGiveUpFileDescriptor(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_giveUpFd = fd;
    m_givenUp = false;
}

bool LineWriter::writeLine(const std::string& line)
{
    const std::string text = line + '\n';
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_broken || m_fd < 0)
        return false;
    size_t written = 0;
    while (written < text.size()) {
        if (!p_waitUntilWritable(written > 0))
            break;
        // A pipe that polls writable has room for PIPE_BUF bytes at least: a
        // write of no more never waits, even on a blocking descriptor.
        const size_t chunk = std::min<size_t>(text.size() - written, PIPE_BUF);
        const ssize_t count = write(m_fd, text.data() + written, chunk);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        break;
    }
    if (written == text.size())
        return true;
    m_broken = written > 0;
    return false;
}

// True also when the output reports an error or a hang-up: the write that
// follows tells which. False when the wait was given up: at once for a line
// not yet begun, at the end of the grace for one begun.
bool LineWriter::p_waitUntilWritable(bool lineBegun)
{
    pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_giveUpFd, POLLIN, 0}};
    for (;;) {
        int watched = m_giveUpFd < 0 ? 1 : 2;
        int timeoutMs = -1;
        if (m_givenUp) {
            watched = 1;
            timeoutMs = 0;
            if (lineBegun) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    m_graceEnds - std::chrono::steady_clock::now());
                timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
            }
        }
        const int ready = poll(fds, static_cast<nfds_t>(watched), timeoutMs);
        if (ready < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (ready < 0)
            return false;
        if (fds[0].revents != 0)
            return true;
        if (m_givenUp)
            return false;
        if (fds[1].revents != 0) {
            m_givenUp = true;
            m_graceEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveUpGraceMs);
        }
    }
}

} // namespace oxplatform
