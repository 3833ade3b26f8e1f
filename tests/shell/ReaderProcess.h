#ifndef TESTS_SHELL_READERPROCESS_H
#define TESTS_SHELL_READERPROCESS_H

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace oxtest {

// The reader running as a child process, driven as its JavaScript side drives
// it: calls written to its standard input, one line each, and its standard
// output read back line by line. Every wait is bounded. The child is killed and
// reaped by the destructor whatever happened before, and by the kernel if the
// test process dies first. Its standard error is the test's, or a file.
class ReaderProcess {
public:
    struct Exit {
        bool exited = false;  // ended by exit or a return from main
        int status = -1;      // the exit status when exited
        int signal = 0;       // the signal that ended it otherwise
    };

    // Who the child runs as: the test's own user, or an unprivileged one
    // (UnprivilegedUser) for checks that the superuser would pass.
    enum class User { Test, Unprivileged };

    // How the child's standard output behaves when the test falls behind in
    // reading it: a write waits, or fails at once (O_NONBLOCK, set by the
    // JavaScript side on the pipe they share).
    enum class Output { Blocking, NonBlocking };

    // What a wait for the end does with the output meanwhile: reads it, so
    // that a child writing a full pipe can go on to its end, or leaves it
    // unread, as a JavaScript side that stopped reading does.
    enum class OutputWhileWaiting { Read, Unread };

    // environment: "NAME=value" entries set on top of the test's own
    // environment; "NAME=" with nothing after it removes NAME. errorFile:
    // where the child's standard error goes, made anew; the test's own
    // standard error when empty.
    ReaderProcess(const std::string& program, const std::vector<std::string>& environment, User user = User::Test,
                  Output output = Output::Blocking, const std::string& errorFile = std::string());
    ~ReaderProcess();
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    pid_t pid() const;
    // Writes one call: the fields joined by tabs. False when the child no
    // longer reads.
    bool send(const std::vector<std::string>& fields);
    // Writes the bytes as they are, with no line break added.
    bool write(const std::string& bytes);
    // The JavaScript side goes: the child reads the end of its input.
    void closeInput();
    // The JavaScript side stops reading: what the child writes next fails.
    // Nothing more of its output is read.
    void closeOutput();
    // The next output line not yet taken, waiting at most timeoutMs.
    std::optional<std::string> nextLine(int timeoutMs);
    // Takes lines until one starts with prefix, and returns it; nothing when
    // none came within timeoutMs or the output ended.
    std::optional<std::string> waitForLineStartingWith(const std::string& prefix, int timeoutMs);
    // Every output line read so far, for failure messages.
    const std::vector<std::string>& transcript() const;
    std::string transcriptText() const;

    void signal(int number);
    // Waits at most timeoutMs for the child to end; nothing if it still runs.
    // Once it has ended, what it wrote last is read in either case.
    std::optional<Exit> waitForExit(int timeoutMs, OutputWhileWaiting output = OutputWhileWaiting::Read);
    // Bytes the child has written that nobody has read yet.
    size_t unreadOutputBytes() const;
    // Waits at most timeoutMs until the unread output holds at least half of
    // what its pipe takes and has taken nothing more for half a second: the
    // child then waits for room. False when it never came to that.
    bool waitUntilOutputIsFull(int timeoutMs) const;
    // Makes the pipe of the child's output hold at most this many bytes (a
    // page at least); false when the system refuses.
    bool setOutputCapacity(size_t bytes);
    bool running();

private:
    bool p_fill(int timeoutMs);
    void p_kill();

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_outputEnded = false;
    std::string m_pending;
    std::vector<std::string> m_transcript;
    size_t m_taken = 0;
    std::optional<Exit> m_exit;
};

std::string describe(const ReaderProcess::Exit& exit);

} // namespace oxtest

#endif
