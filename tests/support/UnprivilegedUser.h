#ifndef TESTS_SUPPORT_UNPRIVILEGEDUSER_H
#define TESTS_SUPPORT_UNPRIVILEGEDUSER_H

#include <functional>
#include <string>
#include <sys/types.h>

namespace oxtest {

// Checks that a folder may not be entered or a file may not be written see
// nothing as the superuser, whom the system lets through, and CI runs as the
// superuser. There such a check runs in a child process as the user "nobody";
// anyone else is unprivileged already and runs it as it is.
class UnprivilegedUser {
public:
    static const uid_t kUserId = 65534;  // "nobody"
    static const gid_t kGroupId = 65534; // "nogroup"

    // Whether this process has to change its user to lose its privileges.
    static bool isSwitchNeeded();
    // Hands the folder to that user, so that a child running as that user
    // may create and remove files in it; nothing when no switch is needed.
    static void giveFolder(const std::string& path);
    // Becomes that user, for good; false when the system refused. Only makes
    // system calls, so a child may call it between fork and exec.
    static bool become();
    // Runs action as an unprivileged user and answers what it answered: in a
    // child process when a switch is needed, in this one otherwise. Throws
    // when the child cannot switch, dies or is still running after timeoutMs
    // (then it is killed).
    static std::string run(const std::function<std::string()>& action, int timeoutMs = 20000);
};

} // namespace oxtest

#endif
