#include "oxengine/util/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

namespace oxengine {
namespace util {

const char* const kLogDebug = "Debug:";
const char* const kLogInfo = "Info:";
const char* const kLogWarning = "Warning:";
const char* const kLogError = "Error:";
const char* const kLogIdent = "PagoraReader";

namespace {

// Room for what the header adds to its texts: two colons, a blank, the
// terminating zero and the line number with its sign (up to eleven characters;
// without the sign's byte the record of a large negative line would lose its
// last character).
const size_t kHeaderOverhead = 15;
// The longest header the precisions of kHeaderFormat allow: a 20-character
// level and three 1024-character texts.
const size_t kMaxHeaderSize = 20 + 3 * 1024 + kHeaderOverhead;
const char* const kHeaderFormat = "%.20s%.1024s:%d:%.1024s %.1024s";

size_t headerSize(const char* file, const char* function, const char* level, const char* format)
{
    size_t size = strlen(file) + strlen(function) + strlen(level) + strlen(format) + kHeaderOverhead;
    return size < kMaxHeaderSize ? size : kMaxHeaderSize;
}

} // namespace

void log(const char* file, int line, const char* function, const char* level, const char* format, ...)
{
    openlog(kLogIdent, 0, LOG_USER);

    const size_t size = headerSize(file, function, level, format);
    char* header = static_cast<char*>(malloc(size));
    if (header == nullptr)
        return;

    // The header becomes the format of the record: the caller's conversions are
    // expanded by the system log, after the header is built.
    if (snprintf(header, size, kHeaderFormat, level, file, line, function, format) > 0) {
        va_list arguments;
        va_start(arguments, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        vsyslog(LOG_INFO, header, arguments);
#pragma GCC diagnostic pop
        va_end(arguments);
    }
    free(header);
}

} // namespace util
} // namespace oxengine
