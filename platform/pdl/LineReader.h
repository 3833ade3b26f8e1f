#ifndef PLATFORM_PDL_LINEREADER_H
#define PLATFORM_PDL_LINEREADER_H

#include <functional>
#include <string>
#include <thread>

namespace oxplatform {

// A thread that reads newline-terminated lines from a file descriptor and hands
// each to a callback, without the newline (and without a carriage return before
// it). A line longer than kMaxLineLength is not handed on: the callback gets
// onTooLong instead, and reading resumes after its newline. At the end of the
// input a last line without a newline is handed on as a line, then onEnd runs
// and the thread ends. A thread that is stopped ends without onEnd; stop()
// never waits on the input.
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

private:
    enum class Input { Ready, Gone, Stopped };

    void p_run();
    Input p_waitForInput();
    void p_consume(const char* data, size_t size);
    void p_finish();

    int m_fd;
    int m_stopPipe[2];
    std::thread m_thread;
    std::function<void(const std::string&)> m_onLine;
    std::function<void()> m_onTooLong;
    std::function<void()> m_onEnd;
    std::string m_pending;
    bool m_discarding;
};

} // namespace oxplatform

#endif
