#ifndef TESTS_SUPPORT_PROCESSTHREADS_H
#define TESTS_SUPPORT_PROCESSTHREADS_H

#include <dirent.h>

#include <cstddef>

namespace oxtest {

// The threads this process has now, as the kernel lists them; 0 when the
// list cannot be read.
inline size_t threadsOfThisProcess()
{
    size_t count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count;
}

} // namespace oxtest

#endif
