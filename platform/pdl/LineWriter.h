#ifndef PLATFORM_PDL_LINEWRITER_H
#define PLATFORM_PDL_LINEWRITER_H

#include <mutex>
#include <string>

namespace oxplatform {

// Writes whole lines to a file descriptor, straight through with no buffer in
// between, so the reader sees each line as soon as it is written; lines written
// from several threads never interleave.
//
// A full pipe is waited out, also when the reader has made the descriptor
// non-blocking: it says that the reader is behind, not that it has gone. A
// line is written whole or not at all: once a line could not be finished,
// nothing more is written, so that no line is ever glued to a broken one.
class LineWriter {
public:
    explicit LineWriter(int fd = -1);
    void setFileDescriptor(int fd);
    // False when the line could not be written whole: the reader has gone
    // (EPIPE) or the descriptor failed otherwise.
    bool writeLine(const std::string& line);

private:
    std::mutex m_mutex;
    int m_fd;
    // A line was cut short: the stream ends there.
    bool m_broken;
};

} // namespace oxplatform

#endif
