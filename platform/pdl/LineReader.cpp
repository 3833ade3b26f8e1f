#include "platform/pdl/LineReader.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace oxplatform {

LineReader::LineReader()
    : m_fd(-1)
    , m_stopPipe{-1, -1}
    , m_discarding(false)
{
}

LineReader::~LineReader()
{
    stop();
}

bool LineReader::start(int fd, std::function<void(const std::string&)> onLine, std::function<void()> onTooLong,
                       std::function<void()> onEnd)
{
    stop();
    if (pipe(m_stopPipe) != 0) {
        m_stopPipe[0] = m_stopPipe[1] = -1;
        return false;
    }
    m_fd = fd;
    m_onLine = std::move(onLine);
    m_onTooLong = std::move(onTooLong);
    m_onEnd = std::move(onEnd);
    m_pending.clear();
    m_discarding = false;
    m_thread = std::thread(&LineReader::p_run, this);
    return true;
}

void LineReader::stop()
{
    if (m_thread.joinable()) {
        const char wake = 1;
        while (write(m_stopPipe[1], &wake, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    for (int& end : m_stopPipe) {
        if (end >= 0) {
            close(end);
            end = -1;
        }
    }
}

void LineReader::p_run()
{
    char buffer[4096];
    for (;;) {
        const Input input = p_waitForInput();
        if (input == Input::Stopped) {
            return;
        }
        if (input == Input::Gone) {
            break;
        }
        const ssize_t count = read(m_fd, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        p_consume(buffer, static_cast<size_t>(count));
    }
    p_finish();
}

LineReader::Input LineReader::p_waitForInput()
{
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Input::Gone;
        }
        if (fds[1].revents) {
            return Input::Stopped;
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            return Input::Ready;
        }
        if (fds[0].revents) {
            return Input::Gone;
        }
    }
}

// The writer may end without a newline after its last line: that line counts.
void LineReader::p_finish()
{
    if (!m_discarding && !m_pending.empty()) {
        p_consume("\n", 1);
    }
    m_onEnd();
}

void LineReader::p_consume(const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n') {
            if (!m_discarding) {
                if (!m_pending.empty() && m_pending.back() == '\r') {
                    m_pending.pop_back();
                }
                m_onLine(m_pending);
            }
            m_pending.clear();
            m_discarding = false;
        } else if (!m_discarding) {
            m_pending += c;
            if (m_pending.size() > kMaxLineLength) {
                m_pending.clear();
                m_discarding = true;
                m_onTooLong();
            }
        }
    }
}

} // namespace oxplatform
