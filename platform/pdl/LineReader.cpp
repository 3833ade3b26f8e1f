/*
 * Runs a LineReader's thread. start() opens a wake pipe and launches p_run, which waits in
 * p_waitForInput, reads up to 4096 bytes at a time and passes them to p_consume to be split into
 * lines. stop() and endOnceIdle() set a flag and write to the pipe to break the wait.
 * p_waitForInput turns what poll reports into Ready, Gone, Idle or Stopped. At Gone, p_finish
 * hands on an unterminated last line before onEnd.
 */
#include "platform/pdl/LineReader.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace oxplatform {

LineReader::LineReader()
    : m_fd(-1)
    , m_wakePipe{-1, -1}
    , m_discarding(false)
    , m_stopping(false)
    , m_endingOnceIdle(false)
{
}

LineReader::~LineReader()
{
    stop();
}

bool LineReader::start(int fd, std::function<void(const std::string&)> onLine, std::function<void()> onTooLong,
                       std::function<void()> onEnd)
{
    // A restart first ends the earlier thread and closes its pipe, so only one thread ever reads.
    stop();
    m_stopping = false;
    m_endingOnceIdle = false;
    int wakePipe[2];
    if (pipe(wakePipe) != 0) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_wakePipe[0] = wakePipe[0];
        m_wakePipe[1] = wakePipe[1];
    }
    m_fd = fd;
    m_onLine = std::move(onLine);
    m_onTooLong = std::move(onTooLong);
    m_onEnd = std::move(onEnd);
    m_pending.clear();
    m_discarding = false;
    // The thread starts last, after every field it reads has been set.
    m_thread = std::thread(&LineReader::p_run, this);
    return true;
}

void LineReader::stop()
{
    if (m_thread.joinable()) {
        // The flag is set before the wake, so the woken poll sees it and returns Stopped.
        m_stopping = true;
        p_wake();
        m_thread.join();
    }
    // The pipe is closed only after the join, once no thread polls it. The lock keeps a concurrent
    // p_wake from writing to a closed end.
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    for (int& end : m_wakePipe) {
        if (end >= 0) {
            close(end);
            end = -1;
        }
    }
}

void LineReader::endOnceIdle()
{
    // Only the first request writes to the pipe; later ones find the flag already set.
    if (!m_endingOnceIdle.exchange(true)) {
        p_wake();
    }
}

// The wake pipe is never drained: once written, every later poll sees it, and
// the flags say what was asked.
void LineReader::p_wake()
{
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    if (m_wakePipe[1] < 0) {
        return;
    }
    const char wake = 1;
    while (write(m_wakePipe[1], &wake, 1) < 0 && errno == EINTR) {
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
        if (input != Input::Ready) {
            p_finish(input);
            return;
        }
        const ssize_t count = read(m_fd, buffer, sizeof buffer);
        // EAGAIN covers a non-blocking input that polled readable but held nothing; the loop
        // simply waits again.
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // A read of 0 is the end of the input, and an error other than EINTR or EAGAIN ends it
        // too.
        if (count <= 0) {
            p_finish(Input::Gone);
            return;
        }
        p_consume(buffer, static_cast<size_t>(count));
    }
}

LineReader::Input LineReader::p_waitForInput()
{
    for (;;) {
        // Once asked to end when idle, the input is only looked at, never
        // waited on: what it holds now is all that is still read.
        const bool idleEnds = m_endingOnceIdle;
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        // When ending once idle, only the input is polled, with a zero timeout. Otherwise the loop
        // waits without limit on both the input and the wake pipe.
        const int ready = idleEnds ? poll(fds, 1, 0) : poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Input::Gone;
        }
        if (m_stopping) {
            return Input::Stopped;
        }
        // A hang-up still reads as Ready: the read then drains what is left and finally returns 0.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            return Input::Ready;
        }
        // POLLERR or POLLNVAL without data ends the input.
        if (fds[0].revents) {
            return Input::Gone;
        }
        // Nothing readable after a zero-timeout poll means the input is idle. p_finish then drops
        // a pending line, because it acts only on Gone.
        if (idleEnds) {
            return Input::Idle;
        }
    }
}

// The writer may end without a newline after its last line: that line counts.
void LineReader::p_finish(Input how)
{
    if (how == Input::Gone && !m_discarding && !m_pending.empty()) {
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
                // A CRLF ending loses its carriage return; a lone '\r' elsewhere stays in the
                // line.
                if (!m_pending.empty() && m_pending.back() == '\r') {
                    m_pending.pop_back();
                }
                m_onLine(m_pending);
            }
            m_pending.clear();
            m_discarding = false;
        } else if (!m_discarding) {
            m_pending += c;
            // A line of exactly kMaxLineLength bytes is kept; one byte more clears it. onTooLong
            // then runs once, because the rest is skipped up to the newline.
            if (m_pending.size() > kMaxLineLength) {
                m_pending.clear();
                m_discarding = true;
                m_onTooLong();
            }
        }
    }
}

} // namespace oxplatform
