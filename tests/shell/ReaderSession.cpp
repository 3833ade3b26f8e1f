/*
 * Runs one reader session for a test. Each ReaderSession makes a temporary directory, points the
 * reader's system log at a file there through OX_SYSLOG_FILE, and starts OX_READER_PROGRAM as a
 * ReaderProcess. call writes one tab-separated call and sorts the output lines into a CallOutcome
 * until the result line for that function arrives. SystemLog rereads the whole log file on every
 * query and keeps only records whose line has ended.
 */
#include "ReaderSession.h"

#include "UnprivilegedUser.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef OX_READER_PROGRAM
#error "OX_READER_PROGRAM must name the reader built with the system-log seam"
#endif

namespace oxtest {

namespace {

const char* const kResultPrefix = "result\t";

// Splits a line on tabs, keeping empty fields: "a\t\tb" gives "a", "", "b", and an empty line
// gives one empty field.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

} // namespace

// --- SystemLog

SystemLog::SystemLog(std::string path)
    : m_path(std::move(path))
{
}

const std::string& SystemLog::path() const
{
    return m_path;
}

std::vector<std::string> SystemLog::records() const
{
    std::ifstream in(m_path, std::ios::binary);
    std::vector<std::string> result;
    std::string line;
    // A record still being written has no line end yet: it is left for later.
    while (std::getline(in, line)) {
        // A line read up to the end of the file had no line break: for the content "x\ny", only
        // "x" is kept.
        if (in.eof())
            break;
        result.push_back(line);
    }
    return result;
}

std::vector<std::string> SystemLog::recordsContaining(const std::string& text) const
{
    std::vector<std::string> result;
    for (const std::string& record : records())
        if (record.find(text) != std::string::npos)
            result.push_back(record);
    return result;
}

size_t SystemLog::countContaining(const std::string& text) const
{
    return recordsContaining(text).size();
}

// Rereads the whole file every 20 ms until the text appears or the time runs out.
bool SystemLog::waitFor(const std::string& text, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (countContaining(text) > 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string SystemLog::text() const
{
    std::string text;
    for (const std::string& record : records())
        text += "  > " + record + "\n";
    return text.empty() ? "  (no records)\n" : text;
}

// --- ReaderSession

ReaderSession::ReaderSession(const std::vector<std::string>& environment, ReaderProcess::User user,
                             ReaderProcess::Output output, Errors errors)
    : m_log(m_directory.file("syslog.txt"))
{
    // m_log was built from m_directory in the initializer list, which works because m_directory is
    // declared first.
    std::vector<std::string> all = environment;
    all.push_back("OX_SYSLOG_FILE=" + m_log.path());
    // The directory is handed over before the child starts, so that the log file can be written
    // from the first record on.
    if (user == ReaderProcess::User::Unprivileged)
        UnprivilegedUser::giveFolder(m_directory.path());
    const std::string errorFile = errors == Errors::Kept ? p_errorPath() : std::string();
    m_process = std::make_unique<ReaderProcess>(OX_READER_PROGRAM, all, user, output, errorFile);
}

std::string ReaderSession::p_errorPath() const
{
    return m_directory.file("stderr.txt");
}

std::string ReaderSession::errorText() const
{
    // Empty when errors were shown rather than kept, since the file is then never created.
    return fileExists(p_errorPath()) ? readFile(p_errorPath()) : std::string();
}

std::vector<std::string> ReaderSession::headless()
{
    // "DISPLAY=" removes DISPLAY from the child's environment, following the rule of
    // mergedEnvironment.
    return {"SDL_VIDEODRIVER=dummy", "PAGORA_SCREEN_SIZE=320x240", "DISPLAY="};
}

TemporaryDirectory& ReaderSession::directory()
{
    return m_directory;
}

ReaderProcess& ReaderSession::process()
{
    return *m_process;
}

SystemLog& ReaderSession::log()
{
    return m_log;
}

CallOutcome ReaderSession::call(const std::vector<std::string>& fields, int timeoutMs)
{
    CallOutcome outcome;
    // Without fields there is no function name to match a result against; neither case counts as
    // answered.
    if (fields.empty() || !m_process->send(fields))
        return outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // For example, "result\topen\t" for a call of open.
    const std::string expected = kResultPrefix + fields.front() + "\t";
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A deadline already past becomes a zero wait, which still takes lines that have already
        // been read.
        const std::optional<std::string> line = m_process->nextLine(static_cast<int>(std::max<long>(0, left.count())));
        if (!line)
            return outcome;
        const std::vector<std::string> parts = splitTabs(*line);
        if (line->compare(0, expected.size(), expected) == 0) {
            outcome.answered = true;
            // Answered but false unless the line has exactly three fields and the third is "true":
            // "result\topen\tfalse" is answered and false.
            outcome.result = parts.size() == 3 && parts[2] == "true";
            return outcome;
        }
        // Replies count only when they name the same function. Call lines keep what follows
        // "call\t", and any other line is left only in the transcript.
        if (parts.size() == 3 && parts[0] == "reply" && parts[1] == fields.front())
            outcome.replies.push_back(parts[2]);
        else if (parts[0] == "call")
            outcome.calls.push_back(line->substr(5));
        else if (parts[0] == "error")
            outcome.errors.push_back(*line);
    }
}

std::optional<ReaderProcess::Exit> ReaderSession::terminate(int timeoutMs)
{
    m_process->signal(SIGTERM);
    return m_process->waitForExit(timeoutMs);
}

std::string ReaderSession::context() const
{
    return "standard output:\n" + m_process->transcriptText() + "system log:\n" + m_log.text();
}

// --- files

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Both a failed open and a failed write surface here as an exception.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path)
{
    std::error_code ignored;
    // Any filesystem error counts as the file not existing.
    return std::filesystem::exists(path, ignored);
}

} // namespace oxtest
