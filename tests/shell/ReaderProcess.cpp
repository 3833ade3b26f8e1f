/*
 * Runs the reader as a child process with its standard input and output on two pipes, and keeps
 * every wait bounded. The constructor prepares the environment, argv, the executable's descriptor
 * and the pipes before fork, so the child only redirects descriptors, may switch user, and calls
 * fexecve. Output is read in chunks by p_fill into m_pending and split into complete lines in
 * m_transcript; nextLine hands these out in order through the m_taken cursor. waitForExit reaps
 * the child without blocking, records m_exit once and then drains what is left in the pipe. The
 * destructor sends SIGKILL through p_kill and reaps the child, so none outlives the object.
 */
#include "ReaderProcess.h"

#include "UnprivilegedUser.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The test's own environment, copied by mergedEnvironment as the base of the child's.
extern char** environ;

namespace oxtest {

namespace {

using Clock = std::chrono::steady_clock;

// Bound on the wait after SIGKILL before falling back to a waitpid that blocks.
const int kKillWaitMs = 5000;

// Clamped at 0 because poll treats a negative timeout as waiting forever.
int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Applies the changes in order on a copy of environ, a later change winning. For example,
// "DISPLAY=" drops every entry starting with "DISPLAY=" and adds nothing back, while
// "SDL_VIDEODRIVER=dummy" replaces any earlier value.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        result.push_back(*entry);
    for (const std::string& change : changes) {
        const size_t equals = change.find('=');
        if (equals == std::string::npos)
            throw std::invalid_argument("environment entry without '=': " + change);
        // The prefix keeps the '=' so that "PATH=" never matches an entry such as "PATHX=1".
        const std::string prefix = change.substr(0, equals + 1);
        for (auto it = result.begin(); it != result.end();) {
            if (it->compare(0, prefix.size(), prefix) == 0)
                it = result.erase(it);
            else
                ++it;
        }
        // Only a change with a value is added back; "NAME=" leaves NAME removed.
        if (equals + 1 < change.size())
            result.push_back(change);
    }
    return result;
}

} // namespace

ReaderProcess::ReaderProcess(const std::string& program, const std::vector<std::string>& environment, User user,
                             Output outputMode, const std::string& errorFile)
{
    // A child that stops reading must make send() fail, not kill the test.
    ::signal(SIGPIPE, SIG_IGN);

    // Everything the child needs is prepared before fork: it only calls
    // async-signal-safe functions afterwards.
    const std::vector<std::string> entries = mergedEnvironment(environment);
    // The pointers point into entries, which stays alive until the exec because it is a local of
    // the constructor.
    std::vector<char*> envp;
    for (const std::string& entry : entries)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};

    // The user is switched only when UnprivilegedUser says a switch is needed.
    const bool unprivileged = user == User::Unprivileged && UnprivilegedUser::isSwitchNeeded();
    // Opened before the switch: the unprivileged user may not be let through
    // the folders above the build, but may run the program itself.
    const int executable = open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (executable < 0)
        throw std::runtime_error("cannot open " + program + ": " + strerror(errno));
    int input[2];
    int output[2];
    // Every pipe end is close-on-exec; the child keeps only the copies dup2 makes on 0, 1 and 2,
    // because dup2 clears that flag on the new descriptor.
    if (pipe2(input, O_CLOEXEC) != 0) {
        close(executable);
        throw std::runtime_error(std::string("pipe: ") + strerror(errno));
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(executable);
        close(input[0]);
        close(input[1]);
        throw std::runtime_error(std::string("pipe: ") + strerror(errno));
    }
    // Only the write end, which becomes the child's standard output, is made non-blocking; the
    // test's read end keeps blocking reads and relies on poll.
    if (outputMode == Output::NonBlocking && fcntl(output[1], F_SETFL, fcntl(output[1], F_GETFL) | O_NONBLOCK) != 0) {
        close(executable);
        for (int fd : {input[0], input[1], output[0], output[1]})
            close(fd);
        throw std::runtime_error(std::string("fcntl: ") + strerror(errno));
    }
    // -1 leaves the child on the test's own standard error.
    const int errors =
        errorFile.empty() ? -1 : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!errorFile.empty() && errors < 0) {
        close(executable);
        for (int fd : {input[0], input[1], output[0], output[1]})
            close(fd);
        throw std::runtime_error("cannot create " + errorFile + ": " + strerror(errno));
    }
    // Taken before fork, so that a child whose parent already died before PR_SET_PDEATHSIG took
    // hold notices and exits.
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        ::signal(SIGPIPE, SIG_DFL);
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        if (errors >= 0)
            dup2(errors, STDERR_FILENO);
        // The switch comes after the redirections. Exit status 126 marks a failed switch and 127 a
        // failed exec or an orphaned start.
        if (unprivileged && !UnprivilegedUser::become())
            _exit(126);
        fexecve(executable, argv.data(), envp.data());
        _exit(127);
    }
    // The parent closes the child's ends. Otherwise its own copy of the write end would keep reads
    // from ever seeing the end of output, and its copy of the read end would keep the child from
    // seeing the end of input after closeInput.
    close(executable);
    close(input[0]);
    close(output[1]);
    if (errors >= 0)
        close(errors);
    // Checked only after the shared descriptors are closed, so a failed fork leaks none of them.
    if (m_pid < 0) {
        close(input[1]);
        close(output[0]);
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    }
    m_input = input[1];
    m_output = output[0];
}

ReaderProcess::~ReaderProcess()
{
    p_kill();
    if (m_input >= 0)
        close(m_input);
    if (m_output >= 0)
        close(m_output);
}

pid_t ReaderProcess::pid() const
{
    return m_pid;
}

// For example, {"open", "a.oxlr"} goes out as "open\ta.oxlr\n"; fields are joined as they are.
bool ReaderProcess::send(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += '\t';
        line += fields[i];
    }
    line += '\n';
    return write(line);
}

// Loops over partial writes and retries after EINTR. Because SIGPIPE is ignored, a child that
// closed its input makes write fail with EPIPE, and this answers false.
bool ReaderProcess::write(const std::string& bytes)
{
    if (m_input < 0)
        return false;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_input, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

void ReaderProcess::closeInput()
{
    if (m_input >= 0)
        close(m_input);
    m_input = -1;
}

void ReaderProcess::closeOutput()
{
    if (m_output >= 0)
        close(m_output);
    m_output = -1;
    // Marking the output ended makes p_fill return false at once from now on.
    m_outputEnded = true;
}

// Reads what is there (waiting at most timeoutMs for something) and splits
// complete lines into the transcript; false when nothing came.
bool ReaderProcess::p_fill(int timeoutMs)
{
    if (m_outputEnded)
        return false;
    pollfd pfd = {m_output, POLLIN, 0};
    int ready = poll(&pfd, 1, timeoutMs);
    // A poll interrupted by a signal is retried without waiting any further.
    while (ready < 0 && errno == EINTR)
        ready = poll(&pfd, 1, 0);
    if (ready <= 0)
        return false;
    char buffer[4096];
    // At most one read per call, of up to 4096 bytes.
    const ssize_t n = read(m_output, buffer, sizeof buffer);
    if (n <= 0) {
        if (n < 0 && errno == EINTR)
            return true;
        // End of output: a last line without a line break still goes into the transcript.
        m_outputEnded = true;
        if (!m_pending.empty()) {
            m_transcript.push_back(m_pending);
            m_pending.clear();
        }
        return false;
    }
    m_pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    // For example, pending "a\nb" puts "a" in the transcript and keeps "b" until its line ends.
    while ((end = m_pending.find('\n')) != std::string::npos) {
        m_transcript.push_back(m_pending.substr(0, end));
        m_pending.erase(0, end + 1);
    }
    return true;
}

std::optional<std::string> ReaderProcess::nextLine(int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_taken == m_transcript.size()) {
        const int left = millisecondsLeft(deadline);
        // The loop stops only when a fill got nothing and either the output has ended or the time
        // is up. A fill that read bytes without completing a line loops again.
        if (!p_fill(left) && (m_outputEnded || left == 0))
            break;
    }
    if (m_taken == m_transcript.size())
        return std::nullopt;
    return m_transcript[m_taken++];
}

// Lines that do not match are taken and passed over, though they stay in the transcript; timeoutMs
// bounds the whole search, not each line.
std::optional<std::string> ReaderProcess::waitForLineStartingWith(const std::string& prefix, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::optional<std::string> line = nextLine(millisecondsLeft(deadline));
        if (!line)
            return std::nullopt;
        if (line->compare(0, prefix.size(), prefix) == 0)
            return line;
    }
}

const std::vector<std::string>& ReaderProcess::transcript() const
{
    return m_transcript;
}

std::string ReaderProcess::transcriptText() const
{
    std::string text;
    for (const std::string& line : m_transcript)
        text += "  | " + line + "\n";
    return text.empty() ? "  (no output)\n" : text;
}

void ReaderProcess::signal(int number)
{
    // No signal is sent once the child has been reaped, since its pid may then belong to another
    // process.
    if (m_pid > 0 && !m_exit)
        kill(m_pid, number);
}

std::optional<ReaderProcess::Exit> ReaderProcess::waitForExit(int timeoutMs, OutputWhileWaiting output)
{
    // Answers the recorded end again, or nothing when no child was started.
    if (m_exit || m_pid <= 0)
        return m_exit;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            Exit exit;
            exit.exited = WIFEXITED(status);
            // status stays -1 and signal holds the number when a signal ended the child.
            exit.status = exit.exited ? WEXITSTATUS(status) : -1;
            exit.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            m_exit = exit;
            // What the child wrote last is still in the pipe: the transcript
            // takes it, up to the end of the output.
            while (p_fill(std::max(1, millisecondsLeft(deadline)))) {
            }
            return m_exit;
        }
        // A waitpid failure other than EINTR is answered as nothing, the same as a child that
        // still runs.
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (millisecondsLeft(deadline) == 0)
            return std::nullopt;
        // Keep the pipe drained meanwhile, unless asked not to: a child
        // blocked writing a full pipe would never get to its end.
        if (output == OutputWhileWaiting::Unread || !p_fill(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

size_t ReaderProcess::unreadOutputBytes() const
{
    int count = 0;
    // FIONREAD gives the bytes waiting in the pipe; any failure reads as 0.
    if (m_output < 0 || ioctl(m_output, FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<size_t>(count);
}

bool ReaderProcess::waitUntilOutputIsFull(int timeoutMs) const
{
    const int capacity = m_output >= 0 ? fcntl(m_output, F_GETPIPE_SZ) : -1;
    // F_GETPIPE_SZ is Linux-specific; a closed output or a failing call answers false.
    if (capacity <= 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t unread = unreadOutputBytes();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const size_t before = unread;
        unread = unreadOutputBytes();
        // For example, with a 65536-byte pipe the output counts as full once 32768 or more bytes
        // are unread and the count stayed the same across a 500 ms sleep.
        if (unread >= static_cast<size_t>(capacity) / 2 && unread == before)
            return true;
    }
    return false;
}

bool ReaderProcess::setOutputCapacity(size_t bytes)
{
    // F_SETPIPE_SZ answers the size the kernel actually set, which it may round up, so a request
    // it rounds answers false.
    return m_output >= 0 && fcntl(m_output, F_SETPIPE_SZ, static_cast<int>(bytes)) == static_cast<int>(bytes);
}

bool ReaderProcess::running()
{
    // A zero wait reaps a child that has already ended, so later calls keep answering false.
    return !waitForExit(0);
}

void ReaderProcess::p_kill()
{
    if (m_pid <= 0 || m_exit)
        return;
    kill(m_pid, SIGKILL);
    // After the bounded wait, a waitpid that blocks leaves no zombie behind.
    if (!waitForExit(kKillWaitMs))
        waitpid(m_pid, nullptr, 0);
}

std::string describe(const ReaderProcess::Exit& exit)
{
    // For example, a child that called exit(3) is described as "exit status 3".
    if (exit.exited)
        return "exit status " + std::to_string(exit.status);
    return "ended by signal " + std::to_string(exit.signal) + " (" + strsignal(exit.signal) + ")";
}

} // namespace oxtest
