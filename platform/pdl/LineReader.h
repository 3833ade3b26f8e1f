#ifndef PLATFORM_PDL_LINEREADER_H
#define PLATFORM_PDL_LINEREADER_H

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace oxplatform {

// A thread that reads newline-terminated lines from a file descriptor and hands
// each to a callback, without the newline (and without a carriage return before
// it). A line longer than kMaxLineLength is not handed on: the callback gets
// onTooLong instead, and reading resumes after its newline. At the end of the
// input a last line without a newline is handed on as a line, then onEnd runs
// and the thread ends. A thread that is stopped ends without onEnd; stop()
// never waits on the input. A thread asked to end once idle reads on while
// the input holds data and then ends as at the end of the input, dropping a
// last line that has no newline yet: it was not finished when the input went
// quiet.
class LineReader {
public:
    static const size_t kMaxLineLength = 64 * 1024;

    LineReader();
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool start(int fd, std::function<void(const std::string&)> onLine, std::function<void()> onTooLong,
               std::function<void()> onEnd);
    void stop();
    // May be called from any thread, before or after the end of the input.
    void endOnceIdle();

private:
    enum class Input { Ready, Gone, Idle, Stopped };

    void p_wake();
    void p_run();
    Input p_waitForInput();
    void p_consume(const char* data, size_t size);
    void p_finish(Input how);

    int m_fd;
    // Guards the write end of the wake pipe against its closing: a wake may
    // come from any thread.
    std::mutex m_wakeMutex;
    int m_wakePipe[2];
    std::thread m_thread;
    std::function<void(const std::string&)> m_onLine;
    std::function<void()> m_onTooLong;
    std::function<void()> m_onEnd;
    std::string m_pending;
    bool m_discarding;
    std::atomic<bool> m_stopping;
    std::atomic<bool> m_endingOnceIdle;
};

} // namespace oxplatform

#endif
