#include "platform/pdl/LineWriter.h"

#include <cerrno>
#include <unistd.h>

namespace oxplatform {

LineWriter::LineWriter(int fd)
    : m_fd(fd)
{
}

void LineWriter::setFileDescriptor(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fd = fd;
}

bool LineWriter::writeLine(const std::string& line)
{
    const std::string text = line + '\n';
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(m_fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

} // namespace oxplatform
