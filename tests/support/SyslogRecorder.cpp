/*
 * Captures what the program sends to the system log by defining openlog, syslog, vsyslog and their
 * fortified forms itself, so those calls land in one shared State. Each logging call formats its
 * message on the calling thread, then takes the mutex and stores it with the ident, options and
 * facility of the last openlog. The SyslogRecorder methods read or reset that State under the same
 * mutex, so a test calls clear before acting and reads records, messages or count after.
 */
#include "SyslogRecorder.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace oxtest {
namespace {

struct State {
    std::mutex mutex;
    std::string ident;
    int option = -1;
    int facility = -1;
    int openlogCalls = 0;
    std::vector<SyslogRecord> records;
};

State& state()
{
    // Built on first use, so a log call made from a static initializer still finds it.
    static State* instance = new State; // outlives every thread that still logs at exit
    return *instance;
}

std::string expand(const char* format, va_list arguments)
{
    va_list copy;
    // The first vsnprintf consumes the list it is given, so the length is measured on a copy and
    // the original is kept for the real write.
    va_copy(copy, arguments);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0)
        return std::string();
    // One byte more for the terminating null that vsnprintf writes, dropped again by the resize:
    // "%d pages" with 12 measures 8, fills 9 and keeps 8.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
    return text;
}

void record(int priority, const char* format, va_list arguments)
{
    SyslogRecord entry;
    entry.priority = priority;
    entry.format = format;
    // Formatted before the lock is taken, so a long expansion holds up no other logging thread.
    entry.message = expand(format, arguments);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The openlog settings are copied at the time of the call, so a later openlog leaves records
    // already stored as they were.
    entry.ident = s.ident;
    entry.option = s.option;
    entry.facility = s.facility;
    s.records.push_back(entry);
}

} // namespace

void SyslogRecorder::clear()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.records.clear();
    // Resets the openlog count as well, so openlogCalls counts only the calls since the last
    // clear.
    s.openlogCalls = 0;
}

std::vector<SyslogRecord> SyslogRecorder::records()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Answers a copy, so messages and count walk it without holding the mutex.
    return s.records;
}

std::vector<std::string> SyslogRecorder::messages()
{
    std::vector<std::string> result;
    for (const SyslogRecord& r : records())
        result.push_back(r.message);
    return result;
}

int SyslogRecorder::openlogCalls()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.openlogCalls;
}

bool SyslogRecorder::contains(const std::string& text)
{
    return count(text) > 0;
}

size_t SyslogRecorder::count(const std::string& text)
{
    size_t n = 0;
    for (const SyslogRecord& r : records())
        if (r.message.find(text) != std::string::npos)
            ++n;
    return n;
}

} // namespace oxtest

// The seam: these definitions take precedence over the C library's.
extern "C" {

void openlog(const char* ident, int option, int facility)
{
    oxtest::State& s = oxtest::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A null ident is stored as an empty string.
    s.ident = ident ? ident : "";
    s.option = option;
    s.facility = facility;
    ++s.openlogCalls;
}

void vsyslog(int priority, const char* format, va_list arguments)
{
    oxtest::record(priority, format, arguments);
}

void syslog(int priority, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    oxtest::record(priority, format, arguments);
    va_end(arguments);
}

// Fortified builds route the calls above through these.
void __vsyslog_chk(int priority, int, const char* format, va_list arguments)
{
    // The int after the priority is the fortify flag and plays no part in the record.
    oxtest::record(priority, format, arguments);
}

void __syslog_chk(int priority, int, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    oxtest::record(priority, format, arguments);
    va_end(arguments);
}

} // extern "C"
