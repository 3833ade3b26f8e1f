#ifndef TESTS_SHELL_READERSESSION_H
#define TESTS_SHELL_READERSESSION_H

#include "ReaderProcess.h"
#include "TemporaryDirectory.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace oxtest {

// Generous bounds for every wait: a pass is normally far quicker, but a
// sanitizer build drawing with a software rasteriser on a busy machine is slow.
const int kAnswerTimeoutMs = 20000;
const int kExitTimeoutMs = 20000;

// The records the reader sent to the system log, one per line, as the
// program's seam appends them to the file named by OX_SYSLOG_FILE (a line
// break inside a record reads as the two characters \n).
class SystemLog {
public:
    explicit SystemLog(std::string path);

    const std::string& path() const;
    std::vector<std::string> records() const;
    std::vector<std::string> recordsContaining(const std::string& text) const;
    size_t countContaining(const std::string& text) const;
    // Polls until some record contains text; false after timeoutMs.
    bool waitFor(const std::string& text, int timeoutMs) const;
    std::string text() const;

private:
    std::string m_path;
};

// What the JavaScript side sees of one call: the lines between the call and
// its result line, and the result.
struct CallOutcome {
    bool answered = false;
    bool result = false;
    std::vector<std::string> replies; // texts of the reply lines
    std::vector<std::string> calls;   // JavaScript calls made meanwhile, "function\targs..."
    std::vector<std::string> errors;  // error lines of the bridge
};

// One run of the reader in a temporary directory of its own, with its system
// log read from a file there.
class ReaderSession {
public:
    // environment: "NAME=value" entries on top of the test's environment.
    // An unprivileged reader gets the temporary directory handed over, so
    // that it may write its log and files there.
    // Errors::Kept keeps the reader's standard error in a file of the
    // directory (errorText) instead of the test's.
    enum class Errors { Shown, Kept };

    explicit ReaderSession(const std::vector<std::string>& environment,
                           ReaderProcess::User user = ReaderProcess::User::Test,
                           ReaderProcess::Output output = ReaderProcess::Output::Blocking,
                           Errors errors = Errors::Shown);

    // Headless: SDL's dummy video driver with a small offscreen surface.
    static std::vector<std::string> headless();

    TemporaryDirectory& directory();
    ReaderProcess& process();
    SystemLog& log();
    // What the reader wrote to its standard error, when kept.
    std::string errorText() const;

    // Sends the call and takes the output up to its result line.
    CallOutcome call(const std::vector<std::string>& fields, int timeoutMs = kAnswerTimeoutMs);
    // SIGTERM, then the bounded wait for the end.
    std::optional<ReaderProcess::Exit> terminate(int timeoutMs = kExitTimeoutMs);
    // What a failed expectation should show.
    std::string context() const;

private:
    std::string p_errorPath() const;

    TemporaryDirectory m_directory;
    SystemLog m_log;
    std::unique_ptr<ReaderProcess> m_process;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

} // namespace oxtest

#endif
