// Linked into the reader built for the end-to-end tests in place of the C
// library's system log: every record, expanded as the system log would expand
// it, is appended as one line to the file named by OX_SYSLOG_FILE (or written
// to standard error when it is not set), so that a test can read what the
// program logged. Inside a record a line break is written as \n and a
// backslash as \\, so each record stays one line.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <syslog.h>
#include <unistd.h>

namespace {

const char* const kFileVariable = "OX_SYSLOG_FILE";

struct Sink {
    std::mutex mutex;
    bool opened = false;
    int fd = STDERR_FILENO;
};

Sink& sink()
{
    static Sink* instance = new Sink; // still there for threads that log during exit
    return *instance;
}

std::string escaped(const std::string& text)
{
    std::string line;
    line.reserve(text.size() + 1);
    for (char c : text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\\')
            line += "\\\\";
        else
            line += c;
    }
    line += '\n';
    return line;
}

void record(const char* format, va_list arguments)
{
    va_list copy;
    va_copy(copy, arguments);
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
    const std::string line = escaped(text);

    Sink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.opened) {
        s.opened = true;
        const char* path = getenv(kFileVariable);
        if (path != nullptr && *path != '\0') {
            const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0)
                s.fd = fd;
        }
    }
    // One write per record: a reader never sees two records interleaved.
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = write(s.fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<size_t>(n);
    }
}

} // namespace

extern "C" {

void openlog(const char*, int, int)
{
}

void closelog(void)
{
}

void vsyslog(int, const char* format, va_list arguments)
{
    record(format, arguments);
}

void syslog(int, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    record(format, arguments);
    va_end(arguments);
}

// Fortified builds route the calls above through these.
void __vsyslog_chk(int, int, const char* format, va_list arguments)
{
    record(format, arguments);
}

void __syslog_chk(int, int, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    record(format, arguments);
    va_end(arguments);
}

} // extern "C"
