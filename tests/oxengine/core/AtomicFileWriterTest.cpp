#include "oxengine/core/AtomicFileWriter.h"

#include "TemporaryDirectory.h"
#include "UnprivilegedUser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

using oxengine::core::AtomicFileWriter;
using oxtest::UnprivilegedUser;

namespace {

// What one fsync of the writer reached: the file or folder synced, and what
// the target held at that moment.
struct SyncRecord {
    std::string path;
    std::string target;
};

std::mutex g_syncMutex;
std::string g_watchedTarget; // empty while nothing is recorded
std::vector<SyncRecord> g_syncs;

// While a test watches a folder, the next creation of a file in it through
// open finds a file already there under the very name asked for, as when
// another program takes the name between its choice and its creation.
std::mutex g_plantMutex;
std::string g_plantFolder; // empty while nothing is planted
int g_plantsLeft = 0;
std::vector<std::string> g_planted;

std::string plantedBytes(const std::string& path)
{
    return "planted at " + path;
}

void plantBefore(const char* path, int flags)
{
    std::lock_guard<std::mutex> lock(g_plantMutex);
    const std::string name = path ? path : "";
    if (g_plantFolder.empty() || g_plantsLeft == 0 || !(flags & O_CREAT) ||
        name.compare(0, g_plantFolder.size() + 1, g_plantFolder + "/") != 0)
        return;
    const int planted = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL, 0644));
    if (planted < 0)
        return;
    const std::string bytes = plantedBytes(name);
    const ssize_t written = ::write(planted, bytes.data(), bytes.size());
    close(planted);
    if (written == static_cast<ssize_t>(bytes.size())) {
        g_planted.push_back(name);
        --g_plantsLeft;
    }
}

std::string contentsOfFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Link-time seam: this fsync takes the place of the C library's in the test
// program. While a test watches a target, it records each call; every call
// syncs for real.
extern "C" int fsync(int descriptor)
{
    {
        std::lock_guard<std::mutex> lock(g_syncMutex);
        if (!g_watchedTarget.empty()) {
            char path[PATH_MAX] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
            const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
            g_syncs.push_back({std::string(path, length > 0 ? static_cast<size_t>(length) : 0),
                               contentsOfFile(g_watchedTarget)});
        }
    }
    return static_cast<int>(syscall(SYS_fsync, descriptor));
}

// Link-time seam: this open takes the place of the C library's in the test
// program, planting a file first where a test asks for it; every call opens
// for real.
extern "C" int open(const char* path, int flags, ...)
{
    int mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, int);
        va_end(arguments);
    }
    plantBefore(path, flags);
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace {

class AtomicFileWriterTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_directory.file(name); }
    std::string fileWith(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    static std::string contentsOf(const std::string& file) { return contentsOfFile(file); }
    static mode_t permissionsOf(const std::string& file)
    {
        struct stat status;
        return stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }
    // Every file in the folder but those named, by name, with its bytes and
    // its inode: a file replaced by one of the same bytes is another file.
    std::map<std::string, std::string> othersThan(const std::set<std::string>& excluded) const
    {
        std::map<std::string, std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(m_directory.path())) {
            const std::string name = entry.path().filename().string();
            struct stat status;
            if (excluded.count(name) || lstat(entry.path().c_str(), &status) != 0)
                continue;
            found[name] = contentsOf(entry.path()) + " (inode " + std::to_string(status.st_ino) + ")";
        }
        return found;
    }
    // Every name in the folder: no temporary file may be left behind.
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(m_directory.path()))
            found.insert(entry.path().filename().string());
        return found;
    }
    // The writer's answer; its reason stays in m_error.
    bool write(const std::string& file, const std::string& bytes)
    {
        const bool written = AtomicFileWriter::write(file, bytes.data(), bytes.size(), m_error);
        EXPECT_EQ(written, !m_error) << "the answer and its reason disagree: " << m_error.message();
        return written;
    }

    oxtest::TemporaryDirectory m_directory;
    boost::system::error_code m_error;
};

TEST_F(AtomicFileWriterTest, CreatesANewFileAsAnyNewFileIsCreated)
{
    const std::string reference = fileWith("reference", "");

    EXPECT_TRUE(write(path("new.jpg"), "new bytes")) << m_error.message();

    EXPECT_EQ(contentsOf(path("new.jpg")), "new bytes");
    EXPECT_EQ(permissionsOf(path("new.jpg")), permissionsOf(reference)) << "the umask's permissions";
    EXPECT_EQ(names(), (std::set<std::string>{"new.jpg", "reference"}));
}

TEST_F(AtomicFileWriterTest, ReplacesAnExistingFileKeepingItsPermissions)
{
    const std::string existing = fileWith("thumb.jpg", std::string(100000, 'x'));
    ASSERT_EQ(chmod(existing.c_str(), 0640), 0);

    EXPECT_TRUE(write(existing, "short")) << m_error.message();

    EXPECT_EQ(contentsOf(existing), "short");
    EXPECT_EQ(permissionsOf(existing), 0640u);
    EXPECT_EQ(names(), std::set<std::string>{"thumb.jpg"});
}

TEST_F(AtomicFileWriterTest, ARelativePathIsWrittenInTheWorkingFolder)
{
    const std::string relative = std::filesystem::relative(path("thumb.jpg"), std::filesystem::current_path());

    EXPECT_TRUE(write(relative, "bytes")) << m_error.message();

    EXPECT_EQ(contentsOf(path("thumb.jpg")), "bytes");
}

TEST_F(AtomicFileWriterTest, ASymbolicLinkStaysAndItsFileGetsTheBytes)
{
    std::filesystem::create_directory(path("elsewhere"));
    const std::string target = fileWith("elsewhere/thumb.jpg", "old");
    std::filesystem::create_symlink(target, path("link.jpg"));

    EXPECT_TRUE(write(path("link.jpg"), "new")) << m_error.message();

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

    boost::system::error_code error;
    const bool written = AtomicFileWriter::write(existing, bytes, 2 * page, error);

    EXPECT_FALSE(written);
    EXPECT_EQ(error.value(), EFAULT) << error.message();
    EXPECT_EQ(contentsOf(existing), "the former thumbnail");
    EXPECT_EQ(names(), std::set<std::string>{"thumb.jpg"});
    munmap(bytes, 2 * page);
}

// The superuser may write any file: the writer runs as a user that may
// replace files in the folder, but not write this one.
TEST_F(AtomicFileWriterTest, AFileThatMayNotBeWrittenStays)
{
    UnprivilegedUser::giveFolder(m_directory.path());
    const std::string existing = fileWith("thumb.jpg", "read only");
    ASSERT_EQ(chmod(existing.c_str(), 0444), 0);

    const std::string answer = UnprivilegedUser::run([&existing] {
        boost::system::error_code error;
        const bool written = AtomicFileWriter::write(existing, "new", 3, error);
        return std::string(written ? "written" : "refused") + ", " + std::to_string(error.value());
    });

    EXPECT_EQ(answer, "refused, " + std::to_string(EACCES));
    EXPECT_EQ(contentsOf(existing), "read only");
    EXPECT_EQ(names(), std::set<std::string>{"thumb.jpg"});
}

// A writer that wrote through a name of its own, fixed and opened with
// truncation, would destroy a file that happens to bear that name: among
// these are the names such a writer would choose.
TEST_F(AtomicFileWriterTest, OtherFilesInTheFolderAreLeftAsTheyWere)
{
    const std::string existing = fileWith("thumb.jpg", "former");
    for (const char* name : {"thumb.jpg.tmp", ".thumb.jpg.tmp", "thumb.jpg.partial", ".thumb.jpg.partial", ".partial",
                             "thumb.jpg.new", "thumb.jpg~", "new.jpg.tmp", ".new.jpg.tmp", "new.jpg.partial",
                             ".new.jpg.partial", "other.jpg"})
        fileWith(name, std::string("unrelated ") + name);
    const std::map<std::string, std::string> before = othersThan({"thumb.jpg", "new.jpg"});

    EXPECT_TRUE(write(existing, "replaced")) << m_error.message();
    EXPECT_TRUE(write(path("new.jpg"), "created")) << m_error.message();

    EXPECT_EQ(othersThan({"thumb.jpg", "new.jpg"}), before);
    EXPECT_EQ(contentsOf(existing), "replaced");
    EXPECT_EQ(contentsOf(path("new.jpg")), "created");
}

class AtomicFileWriterCreation : public AtomicFileWriterTest {
protected:
    void plantBeforeTheNextCreation()
    {
        std::lock_guard<std::mutex> lock(g_plantMutex);
        g_plantFolder = m_directory.path();
        g_plantsLeft = 1;
    }
    std::vector<std::string> planted()
    {
        std::lock_guard<std::mutex> lock(g_plantMutex);
        return g_planted;
    }
    void TearDown() override
    {
        std::lock_guard<std::mutex> lock(g_plantMutex);
        g_plantFolder.clear();
        g_plantsLeft = 0;
        g_planted.clear();
    }
};

// Whatever name the writer picks, a file may bear it by the time the writer
// creates its own: the creation must fail then, never open that file, and
// the writer go on with another name.
TEST_F(AtomicFileWriterCreation, AFileThatTookTheTemporarysNameIsLeftAsItWas)
{
    const std::string existing = fileWith("thumb.jpg", "former");

    plantBeforeTheNextCreation();
    EXPECT_TRUE(write(existing, "replaced")) << m_error.message();
    plantBeforeTheNextCreation();
    EXPECT_TRUE(write(path("new.jpg"), "created")) << m_error.message();

    const std::vector<std::string> files = planted();
    ASSERT_EQ(files.size(), 2u) << "the writer created no file of its own through open";
    for (const std::string& file : files)
        EXPECT_EQ(contentsOf(file), plantedBytes(file)) << file;
    EXPECT_EQ(contentsOf(existing), "replaced");
    EXPECT_EQ(contentsOf(path("new.jpg")), "created");
}

struct PermissionBits {
    const char* name;
    mode_t former;
    mode_t kept;
};

class AtomicFileWriterPermissions : public AtomicFileWriterTest,
                                    public ::testing::WithParamInterface<PermissionBits> {};

// Those bits were given to the former bytes: a program set to run with its
// owner's rights must not hand them on to a thumbnail.
TEST_P(AtomicFileWriterPermissions, OnlyReadWriteAndExecuteBitsPassToTheNewFile)
{
    const std::string existing = fileWith("thumb.jpg", "a program");
    ASSERT_EQ(chmod(existing.c_str(), GetParam().former), 0);
    ASSERT_EQ(permissionsOf(existing), GetParam().former) << "the system did not set the bits";

    EXPECT_TRUE(write(existing, "thumbnail bytes")) << m_error.message();

    EXPECT_EQ(contentsOf(existing), "thumbnail bytes");
    EXPECT_EQ(permissionsOf(existing), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Bits, AtomicFileWriterPermissions,
                         ::testing::Values(PermissionBits{"SetUserId", 04755, 0755},
                                           PermissionBits{"SetGroupId", 02750, 0750},
                                           PermissionBits{"Sticky", 01644, 0644},
                                           PermissionBits{"AllOfThem", 07777, 0777}),
                         [](const ::testing::TestParamInfo<PermissionBits>& info) { return info.param.name; });

struct SyncedSave {
    const char* name;
    // Makes the target in the directory; answers the target and, through
    // folder, the folder where its file's name lives.
    std::string (*make)(const std::string& directory, std::string& folder);
};

class AtomicFileWriterSync : public AtomicFileWriterTest, public ::testing::WithParamInterface<SyncedSave> {
protected:
    void TearDown() override
    {
        std::lock_guard<std::mutex> lock(g_syncMutex);
        g_watchedTarget.clear();
        g_syncs.clear();
    }
};

// A crash right after the answer must not lose the new file: its bytes are
// synced before it takes the name, and the folder after, so that the name
// holds.
TEST_P(AtomicFileWriterSync, TheFileIsSyncedBeforeItTakesTheNameAndTheFolderAfter)
{
    std::string folder;
    const std::string target = GetParam().make(m_directory.path(), folder);
    {
        std::lock_guard<std::mutex> lock(g_syncMutex);
        g_watchedTarget = target;
    }

    ASSERT_TRUE(write(target, "new")) << m_error.message();

    std::lock_guard<std::mutex> lock(g_syncMutex);
    ASSERT_EQ(g_syncs.size(), 2u);
    EXPECT_EQ(std::filesystem::path(g_syncs[0].path).parent_path(), std::filesystem::canonical(folder));
    EXPECT_EQ(g_syncs[0].target, "old") << "the new file took the name before it was synced";
    EXPECT_EQ(g_syncs[1].path, std::filesystem::canonical(folder).string());
    EXPECT_EQ(g_syncs[1].target, "new") << "the folder was synced before the new file took the name";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, AtomicFileWriterSync,
    ::testing::Values(SyncedSave{"File",
                                 [](const std::string& directory, std::string& folder) {
                                     folder = directory;
                                     std::ofstream(directory + "/thumb.jpg") << "old";
                                     return directory + "/thumb.jpg";
                                 }},
                      SyncedSave{"LinkToAFileElsewhere",
                                 [](const std::string& directory, std::string& folder) {
                                     folder = directory + "/elsewhere";
                                     std::filesystem::create_directory(folder);
                                     std::ofstream(folder + "/thumb.jpg") << "old";
                                     std::filesystem::create_symlink(folder + "/thumb.jpg", directory + "/link.jpg");
                                     return directory + "/link.jpg";
                                 }}),
    [](const ::testing::TestParamInfo<SyncedSave>& info) { return info.param.name; });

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

    EXPECT_FALSE(write(target, "bytes"));
    EXPECT_TRUE(m_error);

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
