/*
 * Checks the memory mapping of a document file: the whole file is mapped at open, a file of a huge
 * page or more is placed on a huge-page boundary and advised so, and a refused open leaves the
 * object unmapped with exactly one error record. Each test reads the syslog records that
 * SyslogRecorder captures and matches them on the source prefix and the function name. Helpers
 * read /proc/self/maps and smaps to see how the kernel laid the mapping out. Further tests cover
 * named pipes, files too large to map, writes through the mapping, comparing a mapped file against
 * other spellings of its path, and the unmapping logged by the destructor.
 */
#include "oxengine/core/MemoryMappedFile.h"

#include "SyslogRecorder.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using oxengine::core::MemoryMappedFile;
using oxtest::SyslogRecorder;

namespace {

// Every record from the mapping code starts with its level followed by this prefix, for example
// "Error:" + kSource, so onlyRecord and the start checks below match on it.
const std::string kSource = "oxengine/core/MemoryMappedFile.cpp:";

class MemoryMappedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder is reached through static calls, so records from earlier tests would still
        // be counted unless cleared here.
        SyslogRecorder::clear();
    }

    std::string fileWith(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_directory.file(name);
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any test maps it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string contentsOf(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The one record of the given level and function, or "" when there is not exactly one.
    static std::string onlyRecord(const std::string& level, const std::string& function)
    {
        std::string found;
        int count = 0;
        for (const std::string& message : SyslogRecorder::messages())
            if (message.rfind(level + kSource, 0) == 0 && message.find(":" + function + " ") != std::string::npos) {
                // The text after ":function ". For function "MemoryMappedFile" and a message
                // "...:MemoryMappedFile Mapping file x", it skips the colon, the 16 letters and
                // the space, giving "Mapping file x". The leading colon keeps ":MemoryMappedFile "
                // from matching inside ":~MemoryMappedFile ".
                found = message.substr(message.find(":" + function + " ") + function.size() + 2);
                ++count;
            }
        // Two matching records give "" just as no record does, so a duplicated error fails the
        // comparison as surely as a missing one.
        return count == 1 ? found : "";
    }

    const oxtest::TemporaryDirectory m_directory;
};

TEST_F(MemoryMappedFileTest, MapsTheWholeFileAndLogsTheMapping)
{
    const std::string path = fileWith("doc.oxlr", "OXLR and the rest");

    MemoryMappedFile file(path, "r");

    ASSERT_TRUE(file.isLoaded());
    // 17 is the length of "OXLR and the rest".
    EXPECT_EQ(file.size(), 17u);
    EXPECT_EQ(std::string(static_cast<const char*>(file.data()), 17), "OXLR and the rest");
    const std::vector<std::string> messages = SyslogRecorder::messages();
    // A successful map logs exactly these two records: the size it is about to map, then the
    // address it got.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find(":MemoryMappedFile Mapping file " + path + " of size 17"), std::string::npos);
    EXPECT_EQ(messages[0].rfind("Info:" + kSource, 0), 0u);
    // Only the "0X" prefix is checked, because the address differs on every run.
    EXPECT_NE(messages[1].find(":MemoryMappedFile File mapping success at addr 0X"), std::string::npos);
}

// The lines of /proc/self/maps or smaps.
std::vector<std::string> procLines(const char* name)
{
    std::ifstream in(std::string("/proc/self/") + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether a region reserved without access and without a file, as the
// search for a huge-page boundary reserves one, ends at address or starts
// there: what that search would leave behind beside the mapping.
bool reservationTouches(uintptr_t address)
{
    for (const std::string& line : procLines("maps")) {
        unsigned long long start = 0, end = 0, offset = 0, inode = 0;
        char permissions[5] = {};
        unsigned device = 0, minor = 0;
        // Parses "start-end perms offset major:minor inode". Lines that do not yield all seven
        // fields are skipped.
        if (sscanf(line.c_str(), "%llx-%llx %4s %llx %x:%x %llu", &start, &end, permissions, &offset, &device, &minor,
                   &inode) == 7
            && std::string(permissions) == "---p" && inode == 0 && (start == address || end == address))
            return true;
    }
    return false;
}

// The flags smaps gives the region that starts at address.
std::string vmFlagsAt(const void* address)
{
    char start[32];
    // An smaps entry header begins with the start address in lower-case hex followed by '-'. The
    // dash keeps one address from matching a longer address that shares its leading digits.
    snprintf(start, sizeof(start), "%lx-", reinterpret_cast<unsigned long>(address));
    bool inRegion = false;
    for (const std::string& line : procLines("smaps")) {
        if (line.rfind(start, 0) == 0)
            inRegion = true;
        else if (inRegion && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

size_t linesNaming(const std::string& path)
{
    size_t count = 0;
    for (const std::string& line : procLines("maps"))
        count += line.find(path) != std::string::npos ? 1 : 0;
    return count;
}

// A document is read whole at open: mapped by huge pages, that read takes one
// page fault every 2 MiB. The reservation that finds the boundary is given
// back whole, on both sides.
TEST_F(MemoryMappedFileTest, AFileOfAHugePageOrMoreIsMappedAtAHugePageBoundaryAndAdvisedSo)
{
    // 2u << 20 is 2 MiB.
    const size_t kHugePage = 2u << 20;
    // One file of exactly one huge page, and one of three huge pages plus 5 bytes. The second ends
    // partway into a page, which makes the rounding of the end below matter.
    for (const size_t size : {kHugePage, 3 * kHugePage + 5}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + i / 4096);
        const std::string path = fileWith("large.oxlr", bytes);
        {
            MemoryMappedFile file(path, "r");
            ASSERT_TRUE(file.isLoaded()) << size;
            const uintptr_t start = reinterpret_cast<uintptr_t>(file.data());
            // The mapping ends at the size rounded up to a whole page. With 4096-byte pages,
            // 6291461 bytes round up to 6295552.
            const uintptr_t end = start + (size + getpagesize() - 1) / getpagesize() * getpagesize();
            EXPECT_EQ(start % kHugePage, 0u) << size;
            // "hg" in VmFlags marks a region advised for transparent huge pages.
            EXPECT_NE(vmFlagsAt(file.data()).find(" hg"), std::string::npos) << vmFlagsAt(file.data());
            EXPECT_TRUE(memcmp(file.data(), bytes.data(), size) == 0) << size;
            // Exactly one line means the file is mapped as a single region and not in pieces.
            EXPECT_EQ(linesNaming(path), 1u) << size;
            EXPECT_FALSE(reservationTouches(start)) << "reserved space left before the mapping, size " << size;
            EXPECT_FALSE(reservationTouches(end)) << "reserved space left after the mapping, size " << size;
        }
        // Once the object is destroyed, no region names the file any more.
        EXPECT_EQ(linesNaming(path), 0u) << size;
    }
}

TEST_F(MemoryMappedFileTest, RefusesWithOneErrorAndStaysUnmapped)
{
    const std::string existing = fileWith("doc.oxlr", "bytes");
    const std::string empty = fileWith("empty.oxlr", "");
    const std::string missing = m_directory.file("missing.oxlr");
    // A link to itself: the path cannot be looked at, which says nothing of
    // whether a file is there.
    const std::string loop = m_directory.file("loop");
    // A relative link named "loop" that points at itself.
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);
    // Resolving a path through the loop fails with ELOOP, so the file's existence cannot be
    // checked at all.
    const std::string unresolvable = loop + "/doc.oxlr";
    // Each case must log exactly one error with this text. The cases also pin the order of the
    // checks: a missing or wrongly sized mode is rejected before the path is looked at, unknown
    // mode letters after it, a directory at fopen, and an empty file at mmap, where a zero length
    // gives EINVAL.
    const struct {
        std::string path;
        std::string mode;
        std::string text;
    } cases[] = {
        // The mode is judged before the path is looked at.
        {missing, "", "Mode is invalid or empty, abort memory mapping of " + missing},
        {missing, "rrr", "Mode is invalid or empty, abort memory mapping of " + missing},
        {missing, "r", "File " + missing + " doesn't exist so can't memory map it."},
        {unresolvable, "r", "Unable to check file " + unresolvable + " error Too many levels of symbolic links"},
        {existing, "x", "Mode x is invalid, abort memory mapping of " + existing + "."},
        {existing, "xr", "Mode xr is invalid, abort memory mapping of " + existing + "."},
        {m_directory.path(), "r+", "fopen failed with file " + m_directory.path() + ", mode r+ error Is a directory."},
        {empty, "r", "mmap failed for file " + empty + " error Invalid argument"},
    };
    for (const auto& c : cases) {
        // Cleared per case so that onlyRecord sees only this case's records.
        SyslogRecorder::clear();
        {
            MemoryMappedFile file(c.path, c.mode);
            EXPECT_FALSE(file.isLoaded()) << c.text;
            EXPECT_EQ(onlyRecord("Error:", "MemoryMappedFile"), c.text);
        }
        // The destructor logs its debug line even when nothing was mapped.
        EXPECT_EQ(onlyRecord("Debug:", "~MemoryMappedFile"), "~MemoryMappedFile") << c.text;
        // No success record for unmapping appears when nothing was mapped.
        EXPECT_FALSE(SyslogRecorder::contains("Successfully unmaped")) << c.text;
    }
    EXPECT_EQ(contentsOf(existing), "bytes");
}

// Opening a named pipe for reading waits for a writer; the mapping must not.
TEST_F(MemoryMappedFileTest, RefusesANamedPipeWithoutWaitingForAWriter)
{
    const std::string pipe = m_directory.file("pipe.oxlr");
    // A FIFO that only the owner can read and write.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);

    std::future<bool> mapped =
        std::async(std::launch::async, [&pipe] { return MemoryMappedFile(pipe, "r").isLoaded(); });

    const bool returned = mapped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        // A writer lets the waiting open go, so that the test ends.
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
    }
    // The result is taken before the assertions, because an ASSERT failure returns from the test
    // straight away.
    const bool loaded = mapped.get();
    ASSERT_TRUE(returned) << "the mapping waited for a writer";
    EXPECT_FALSE(loaded);
    // Only the start of the text is checked, because the errno text after "error " is left open.
    EXPECT_EQ(onlyRecord("Error:", "MemoryMappedFile").rfind("mmap failed for file " + pipe + " error ", 0), 0u);
}

struct Spelling {
    const char* name;
    // Another name for the file at path, made in directory.
    std::function<std::string(const std::string& directory, const std::string& path)> make;
};

// The same fixture, run once for each way of naming the file.
class MemoryMappedFileSpelling : public MemoryMappedFileTest, public ::testing::WithParamInterface<Spelling> {};

TEST_P(MemoryMappedFileSpelling, NamesTheMappedFileWhateverItsSpelling)
{
    const std::string path = fileWith("doc.oxlr", "OXLR");
    const std::string copy = fileWith("copy.oxlr", "OXLR");
    MemoryMappedFile file(path, "r");
    ASSERT_TRUE(file.isLoaded());

    // The answer must come from which file is meant, not from the text of the path.
    EXPECT_TRUE(file.isSameFileAs(GetParam().make(m_directory.path(), path)));
    // Equal bytes in a different file must not count as the same file.
    EXPECT_FALSE(file.isSameFileAs(copy)) << "a file with the same bytes";
    // A path that does not exist gives false.
    EXPECT_FALSE(file.isSameFileAs(m_directory.file("missing.oxlr")));
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, MemoryMappedFileSpelling,
    ::testing::Values(
        Spelling{"SamePath", [](const std::string&, const std::string& path) { return path; }},
        Spelling{"Relative",
                 [](const std::string&, const std::string& path) {
                     // The path relative to the current working directory, so it shares no text
                     // with the absolute path.
                     return std::filesystem::relative(path, std::filesystem::current_path()).string();
                 }},
        Spelling{"ThroughTheFolder",
                 [](const std::string& directory, const std::string&) {
                     // "sub" must exist, because resolving "sub/.." walks through it.
                     std::filesystem::create_directory(directory + "/sub");
                     return directory + "/./sub/../doc.oxlr";
                 }},
        Spelling{"SymbolicLink",
                 [](const std::string& directory, const std::string& path) {
                     const std::string link = directory + "/link.oxlr";
                     // A symbolic link whose target is the absolute path.
                     std::filesystem::create_symlink(path, link);
                     return link;
                 }},
        Spelling{"HardLink",
                 [](const std::string& directory, const std::string& path) {
                     const std::string link = directory + "/hard.oxlr";
                     // A second directory entry for the same inode, which no amount of path
                     // cleaning would reduce to the first name.
                     std::filesystem::create_hard_link(path, link);
                     return link;
                 }}),
    [](const ::testing::TestParamInfo<Spelling>& info) { return info.param.name; });

TEST_F(MemoryMappedFileTest, AnUnmappedFileIsNoFile)
{
    const std::string empty = fileWith("empty.oxlr", "");

    MemoryMappedFile file(empty, "r");

    ASSERT_FALSE(file.isLoaded());
    // An object that mapped nothing matches no path, not even the one it was opened with.
    EXPECT_FALSE(file.isSameFileAs(empty));
}

TEST_F(MemoryMappedFileTest, RefusesAFileTooLargeForItsLength)
{
    // Sparse: no disk space is used.
    const std::string path = fileWith("huge.oxlr", "");
    // Extends the file to 2^32 + 16 = 4294967312 bytes. The test expects "File too large",
    // reported at the mmap step.
    ASSERT_EQ(truncate(path.c_str(), (off_t(1) << 32) + 16), 0);

    MemoryMappedFile file(path, "r");

    EXPECT_FALSE(file.isLoaded());
    EXPECT_EQ(onlyRecord("Error:", "MemoryMappedFile"), "mmap failed for file " + path + " error File too large");
}

TEST_F(MemoryMappedFileTest, WritesThroughTheMappingNeverReachTheFile)
{
    const std::string path = fileWith("doc.oxlr", "original");
    {
        MemoryMappedFile file(path, "r+");
        ASSERT_TRUE(file.isLoaded());
        // With "r+" the mapping can be written, and the process sees its own change.
        memcpy(file.data(), "CHANGED!", 8);
        EXPECT_EQ(std::string(static_cast<const char*>(file.data()), 8), "CHANGED!");
    }
    // The file keeps its original bytes after unmapping, so the writes never reached disk.
    EXPECT_EQ(contentsOf(path), "original");
}

TEST_F(MemoryMappedFileTest, DestroyingUnmapsAndSaysSo)
{
    const std::string path = fileWith("doc.oxlr", "OXLR");
    {
        MemoryMappedFile file(path, "r");
        ASSERT_TRUE(file.isLoaded());
        // Cleared after construction so that only the destructor's records remain.
        SyslogRecorder::clear();
    }
    const std::vector<std::string> messages = SyslogRecorder::messages();
    // Two records: the destructor's debug line first, then the unmapping info.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("Debug:" + kSource, 0), 0u);
    EXPECT_EQ(onlyRecord("Debug:", "~MemoryMappedFile"), "~MemoryMappedFile");
    EXPECT_EQ(onlyRecord("Info:", "~MemoryMappedFile"), "Successfully unmaped file " + path);
}

} // namespace
