#include "oxengine/core/AtomicFileWriter.h"

#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using oxengine::core::AtomicFileWriter;

namespace {

class AtomicFileWriterTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_directory.file(name); }
    std::string fileWith(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    static std::string contentsOf(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static mode_t permissionsOf(const std::string& file)
    {
        struct stat status;
        return stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }
    // Every name in the folder: no temporary file may be left behind.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(m_directory.path()))
            found.insert(entry.path().filename().string());
        return found;
    }
    static boost::system::error_code write(const std::string& file, const std::string& bytes)
    {
        return AtomicFileWriter::write(file, bytes.data(), bytes.size());
    }

    oxtest::TemporaryDirectory m_directory;
};

TEST_F(AtomicFileWriterTest, CreatesANewFileAsAnyNewFileIsCreated)
{
    const std::string reference = fileWith("reference", "");

    EXPECT_FALSE(write(path("new.jpg"), "new bytes"));

    EXPECT_EQ(contentsOf(path("new.jpg")), "new bytes");
    EXPECT_EQ(permissionsOf(path("new.jpg")), permissionsOf(reference)) << "the umask's permissions";
    EXPECT_EQ(names(), (std::set<std::string>{"new.jpg", "reference"}));
}

TEST_F(AtomicFileWriterTest, ReplacesAnExistingFileKeepingItsPermissions)
{
    const std::string existing = fileWith("thumb.jpg", std::string(100000, 'x'));
    ASSERT_EQ(chmod(existing.c_str(), 0640), 0);

    EXPECT_FALSE(write(existing, "short"));

    EXPECT_EQ(contentsOf(existing), "short");
    EXPECT_EQ(permissionsOf(existing), 0640u);
    EXPECT_EQ(names(), std::set<std::string>{"thumb.jpg"});
}

TEST_F(AtomicFileWriterTest, ARelativePathIsWrittenInTheWorkingFolder)
{
    const std::string relative = std::filesystem::relative(path("thumb.jpg"), std::filesystem::current_path());

    EXPECT_FALSE(write(relative, "bytes"));

    EXPECT_EQ(contentsOf(path("thumb.jpg")), "bytes");
}

TEST_F(AtomicFileWriterTest, ASymbolicLinkStaysAndItsFileGetsTheBytes)
{
    std::filesystem::create_directory(path("elsewhere"));
    const std::string target = fileWith("elsewhere/thumb.jpg", "old");
    std::filesystem::create_symlink(target, path("link.jpg"));

    EXPECT_FALSE(write(path("link.jpg"), "new"));

    EXPECT_TRUE(std::filesystem::is_symlink(path("link.jpg")));
    EXPECT_EQ(contentsOf(target), "new");
    EXPECT_EQ(names(), (std::set<std::string>{"elsewhere", "link.jpg"}));
}

// The bytes cannot be read part of the way through: what was there stays,
// whole, and the partial file goes.
TEST_F(AtomicFileWriterTest, AFailedWriteLeavesTheFormerFileWhole)
{
    const std::string existing = fileWith("thumb.jpg", "the former thumbnail");
    const long page = sysconf(_SC_PAGESIZE);
    char* bytes = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(bytes, MAP_FAILED);
    ASSERT_EQ(mprotect(bytes + page, page, PROT_NONE), 0);

    const boost::system::error_code error = AtomicFileWriter::write(existing, bytes, 2 * page);

    EXPECT_EQ(error.value(), EFAULT) << error.message();
    EXPECT_EQ(contentsOf(existing), "the former thumbnail");
    EXPECT_EQ(names(), std::set<std::string>{"thumb.jpg"});
    munmap(bytes, 2 * page);
}

TEST_F(AtomicFileWriterTest, AFileThatMayNotBeWrittenStays)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser may write any file";
    const std::string existing = fileWith("thumb.jpg", "read only");
    ASSERT_EQ(chmod(existing.c_str(), 0444), 0);

    EXPECT_EQ(write(existing, "new").value(), EACCES);

    EXPECT_EQ(contentsOf(existing), "read only");
    EXPECT_EQ(names(), std::set<std::string>{"thumb.jpg"});
}

struct Refusal {
    const char* name;
    // Makes what stands at the target, in the folder; answers the target.
    std::string (*make)(const std::string& directory);
};

class AtomicFileWriterRefusal : public AtomicFileWriterTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(AtomicFileWriterRefusal, RefusesAndLeavesWhatWasThere)
{
    const std::string target = GetParam().make(m_directory.path());
    const std::set<std::string> before = names();
    struct stat was;
    const bool existed = lstat(target.c_str(), &was) == 0;

    EXPECT_TRUE(write(target, "bytes"));

    EXPECT_EQ(names(), before);
    struct stat is;
    if (existed) {
        ASSERT_EQ(lstat(target.c_str(), &is), 0);
        EXPECT_EQ(is.st_mode, was.st_mode);
        EXPECT_EQ(is.st_ino, was.st_ino);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, AtomicFileWriterRefusal,
    ::testing::Values(
        Refusal{"MissingFolder", [](const std::string& directory) { return directory + "/missing/thumb.jpg"; }},
        Refusal{"Folder",
                [](const std::string& directory) {
                    std::filesystem::create_directory(directory + "/folder");
                    return directory + "/folder";
                }},
        // Opening it for writing would wait for a reader.
        Refusal{"NamedPipe",
                [](const std::string& directory) {
                    const std::string pipe = directory + "/pipe";
                    mkfifo(pipe.c_str(), 0600);
                    return pipe;
                }},
        Refusal{"LinkToANamedPipe",
                [](const std::string& directory) {
                    mkfifo((directory + "/pipe").c_str(), 0600);
                    std::filesystem::create_symlink(directory + "/pipe", directory + "/link");
                    return directory + "/link";
                }}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

} // namespace
