/*
 * Runs a check without superuser rights. When the effective user is root, run forks; the child
 * switches to nobody through become, runs the action, writes its answer into a pipe and exits with
 * a status telling success, a refused switch or a throw. The parent reads the pipe up to a
 * deadline, kills a late child, reaps it, and turns any non-zero ending into an exception carrying
 * describeStatus and whatever the child wrote. Without root the action simply runs in this
 * process.
 */
#include "UnprivilegedUser.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace oxtest {

namespace {

using Clock = std::chrono::steady_clock;

// Exit statuses of the child that say why it gave no answer.
const int kCannotSwitch = 90;
const int kActionThrew = 91;

void writeAll(int fd, const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        // An interrupted write is retried; any other failure or a zero-byte write gives up quietly
        // and leaves the answer short.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += static_cast<size_t>(count);
    }
}

// Ends only through _exit, so the child runs none of the exit handlers or static destructors it
// inherited and never returns into the parent's code.
[[noreturn]] void runChild(int answerFd, const std::function<std::string()>& action)
{
    if (!UnprivilegedUser::become())
        _exit(kCannotSwitch);
    try {
        writeAll(answerFd, action());
    } catch (const std::exception& e) {
        // The message goes into the pipe before the exit status, so the parent's exception names
        // what was thrown.
        writeAll(answerFd, e.what());
        _exit(kActionThrew);
    } catch (...) {
        _exit(kActionThrew);
    }
    _exit(0);
}

// Reads the child's answer until it closes its end; false when the deadline
// passed first.
bool readAnswer(int fd, Clock::time_point deadline, std::string& answer)
{
    char buffer[4096];
    for (;;) {
        // The time left is worked out again on each pass, so many small reads still end at the one
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // A read of zero means the child has closed its end, by exiting, and the answer is
        // complete.
        if (count <= 0)
            return true;
        answer.append(buffer, static_cast<size_t>(count));
    }
}

std::string describeStatus(int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotSwitch)
        return "could not become the user nobody";
    if (WIFEXITED(status) && WEXITSTATUS(status) == kActionThrew)
        return "the check threw";
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("ended by signal ") + strsignal(WTERMSIG(status));
    return "ended in an unknown way";
}

} // namespace

bool UnprivilegedUser::isSwitchNeeded()
{
    return geteuid() == 0;
}

// chown needs the superuser, so it is tried only when a switch is needed; otherwise the folder is
// left as it is.
void UnprivilegedUser::giveFolder(const std::string& path)
{
    if (isSwitchNeeded() && chown(path.c_str(), kUserId, kGroupId) != 0)
        throw std::runtime_error("cannot hand " + path + " to the user nobody: " + strerror(errno));
}

// The groups first, while the right to change them remains; the user last.
bool UnprivilegedUser::become()
{
    // The final geteuid check confirms that no root effective id remains after setuid.
    return setgroups(0, nullptr) == 0 && setgid(kGroupId) == 0 && setuid(kUserId) == 0 && geteuid() == kUserId;
}

std::string UnprivilegedUser::run(const std::function<std::string()>& action, int timeoutMs)
{
    if (!isSwitchNeeded())
        return action();
    int answer[2];
    // O_CLOEXEC keeps the pipe out of any program the action may exec.
    if (pipe2(answer, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + strerror(errno));
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        runChild(answer[1], action);
    }
    // The parent drops its write end in both branches; while it held one, the pipe could never
    // reach end of file.
    close(answer[1]);
    if (child < 0) {
        close(answer[0]);
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    }
    std::string text;
    const bool complete = readAnswer(answer[0], Clock::now() + std::chrono::milliseconds(timeoutMs), text);
    close(answer[0]);
    // A late child is killed here and reaped below either way, so it does not linger as a zombie.
    if (!complete)
        kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete)
        throw std::runtime_error("the check as the user nobody did not end in time");
    // An action throwing "denied" exits with 91 and yields "the check as the user nobody failed:
    // the check threw denied".
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the check as the user nobody failed: " + describeStatus(status) + " " + text);
    return text;
}

} // namespace oxtest
