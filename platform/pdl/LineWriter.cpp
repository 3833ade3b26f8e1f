#include "platform/pdl/LineWriter.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace oxplatform {

namespace {

// Waits until the descriptor takes bytes again, for as long as a blocking
// write would. True when a write is worth trying: an error or a hang-up of the
// reader is reported by that write.
bool waitUntilWritable(int fd)
{
    pollfd writable = {fd, POLLOUT, 0};
    for (;;) {
        if (poll(&writable, 1, -1) > 0)
            return true;
        if (errno != EINTR && errno != EAGAIN)
            return false;
    }
}

} // namespace

LineWriter::LineWriter(int fd)
    : m_fd(fd)
    , m_broken(false)
{
}

void LineWriter::setFileDescriptor(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fd = fd;
    m_broken = false;
}

bool LineWriter::writeLine(const std::string& line)
{
    const std::string text = line + '\n';
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_broken)
        return false;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(m_fd, text.data() + written, text.size() - written);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilWritable(m_fd))
            continue;
        m_broken = written > 0;
        return false;
    }
    return true;
}

} // namespace oxplatform
