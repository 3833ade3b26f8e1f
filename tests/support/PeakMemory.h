#ifndef TESTS_SUPPORT_PEAKMEMORY_H
#define TESTS_SUPPORT_PEAKMEMORY_H

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace oxtest {

// The most resident memory a process has had (VmHWM), in bytes; 0 when it
// cannot be read.
inline uint64_t peakResidentBytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

inline uint64_t peakResidentBytes()
{
    return peakResidentBytes(getpid());
}

// How far this process's peak rose above an earlier reading of it. The kernel
// counts resident pages per thread and folds the counts in now and then, so
// a later reading may come out a few pages lower: that is no growth.
inline uint64_t peakGrowthSince(uint64_t before)
{
    const uint64_t now = peakResidentBytes();
    return now > before ? now - before : 0;
}

// Brings this process's peak down to what it holds now, so that a test sees
// its own peak and not that of the tests run before it in the same program.
inline bool resetPeakResidentBytes()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

} // namespace oxtest

#endif
