#ifndef PLATFORM_PDL_LINEWRITER_H
#define PLATFORM_PDL_LINEWRITER_H

#include <chrono>
#include <mutex>
#include <string>

namespace oxplatform {

// Writes whole lines to a file descriptor, straight through with no buffer in
// between, so the reader sees each line as soon as it is written; lines written
// from several threads never interleave.
//
// A full pipe is waited out, whether or not the reader has made the descriptor
// non-blocking: it says that the reader is behind, not that it has gone.
//
// The wait ends once the give-up descriptor, if there is one, becomes
// readable (the program has been asked to end): from then on a line that the
// output does not start to take at once is dropped, and a line that it has
// begun to take (only a line longer than PIPE_BUF, 4 KiB, can be begun and
// not finished) goes on for kGiveUpGraceMs more, as fast as the output takes
// it. A line is therefore written whole or not at all, but for one: a line
// longer than 4 KiB that the output has not taken to its end within
// kGiveUpGraceMs of the give-up is cut there, and nothing more is written, so
// that no line is ever glued to a broken one. A broken stream also ends the
// same way when the descriptor fails midway.
//
// The writer never waits inside a write, so nothing else can hold it: a
// blocking pipe is only written once it has room, and at most what that room
// is sure to take.
class LineWriter {
public:
    static const int kGiveUpGraceMs = 500;

    explicit LineWriter(int fd = -1);
    void setFileDescriptor(int fd);
    // -1: a full output is waited out for as long as it stays full.
    void setGiveUpFileDescriptor(int fd);
    // False when the line could not be written whole: the reader has gone
    // (EPIPE), the descriptor failed otherwise, or the wait was given up.
    bool writeLine(const std::string& line);

private:
    bool p_waitUntilWritable(bool lineBegun);

    std::mutex m_mutex;
    int m_fd;
    int m_giveUpFd;
    // A line was cut short: the stream ends there.
    bool m_broken;
    // The give-up was seen, and until when a line begun may still go on.
    bool m_givenUp;
    std::chrono::steady_clock::time_point m_graceEnds;
};

} // namespace oxplatform

#endif
