#ifndef PLATFORM_PDL_LINEWRITER_H
#define PLATFORM_PDL_LINEWRITER_H

#include <mutex>
#include <string>

namespace oxplatform {

// Writes whole lines to a file descriptor, straight through with no buffer in
// between, so the reader sees each line as soon as it is written; lines written
// from several threads never interleave.
class LineWriter {
public:
    explicit LineWriter(int fd = -1);
    void setFileDescriptor(int fd);
    bool writeLine(const std::string& line);

private:
    std::mutex m_mutex;
    int m_fd;
};

} // namespace oxplatform

#endif
