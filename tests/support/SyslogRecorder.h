#ifndef TESTS_SUPPORT_SYSLOGRECORDER_H
#define TESTS_SUPPORT_SYSLOGRECORDER_H

#include <string>
#include <vector>

// Test programs that link ox_test_support replace the C library's openlog and
// vsyslog: every record the engine sends to the system log lands here instead,
// expanded exactly as the system log would expand it.
namespace oxtest {

struct SyslogRecord {
    std::string ident;  // ident of the openlog call in force
    int option = -1;    // openlog options in force
    int facility = -1;  // openlog facility in force
    int priority = -1;  // priority given to vsyslog
    std::string format; // the format handed to vsyslog (the built header)
    std::string message; // the record after the system log applied the arguments
};

class SyslogRecorder {
public:
    static void clear();
    static std::vector<SyslogRecord> records();
    static std::vector<std::string> messages();
    static int openlogCalls();
    // True when some record's message contains the text.
    static bool contains(const std::string& text);
    static size_t count(const std::string& text);
};

} // namespace oxtest

#endif
