#include "oxengine/core/AtomicFileWriter.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxengine {
namespace core {

namespace {

// A fresh name is tried again when another file took it meanwhile.
const int kTemporaryNameAttempts = 16;
const mode_t kNewFileMode = 0666; // narrowed by the umask, as for any new file
// The permissions a replaced file hands on. Set-user-ID, set-group-ID and
// sticky bits were given to the former bytes, not to whatever is written now.
const mode_t kKeptPermissions = 0777;

boost::system::error_code lastSystemError()
{
    return boost::system::error_code(errno, boost::system::system_category());
}

// The file a write to path would reach: a symbolic link is followed, so that
// the link stays and its file is replaced.
boost::filesystem::path resolvedTarget(const boost::filesystem::path& path, boost::system::error_code& error)
{
    const boost::filesystem::file_status status = boost::filesystem::symlink_status(path, error);
    if (status.type() == boost::filesystem::file_not_found) {
        error.clear();
        return path;
    }
    if (error || !boost::filesystem::is_symlink(status))
        return path;
    return boost::filesystem::canonical(path, error);
}

// What stands at the target, if anything; refuses what cannot be replaced.
bool inspectTarget(const boost::filesystem::path& target, bool& exists, struct stat& existing,
                   boost::system::error_code& error)
{
    exists = stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        error = lastSystemError();
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        error = boost::system::error_code(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL, boost::system::system_category());
        return false;
    }
    // Replacing needs only the folder's permission; a file that may not be
    // written stays as it is, as it would if it were rewritten in place.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        error = lastSystemError();
        return false;
    }
    return true;
}

// Creates a file that did not exist in folder, open for writing. A fixed name
// opened with truncation would destroy any file that happened to bear it.
int createTemporaryFile(const boost::filesystem::path& folder, mode_t mode, boost::filesystem::path& created,
                        boost::system::error_code& error)
{
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        created = folder / boost::filesystem::unique_path(".%%%%-%%%%-%%%%-%%%%.partial", error);
        if (error)
            return -1;
        const int descriptor = open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0)
            return descriptor;
        if (errno != EEXIST)
            break;
    }
    error = lastSystemError();
    return -1;
}

boost::system::error_code writeAll(int descriptor, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastSystemError();
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return boost::system::error_code();
}

// Writes the bytes to a new file in folder and renames it over target. The new
// file takes the former one's permissions (existing, when there was one), as a
// file rewritten in place would keep them, and is complete on disk before it
// is named.
boost::system::error_code replaceWithNewFile(const boost::filesystem::path& folder,
                                             const boost::filesystem::path& target, const struct stat* existing,
                                             const char* data, size_t size)
{
    boost::system::error_code error;
    boost::filesystem::path temporary;
    const int descriptor = createTemporaryFile(folder, kNewFileMode, temporary, error);
    if (descriptor < 0)
        return error;
    if (existing && fchmod(descriptor, existing->st_mode & kKeptPermissions) != 0)
        error = lastSystemError();
    if (!error)
        error = writeAll(descriptor, data, size);
    if (!error && fsync(descriptor) != 0)
        error = lastSystemError();
    if (close(descriptor) != 0 && !error)
        error = lastSystemError();
    if (!error && rename(temporary.c_str(), target.c_str()) != 0)
        error = lastSystemError();
    if (error)
        unlink(temporary.c_str());
    return error;
}

// The new name is on disk only once the folder that holds it is. A file system
// that cannot sync a folder (EINVAL) offers nothing more to wait for.
boost::system::error_code syncFolder(int folderDescriptor)
{
    if (fsync(folderDescriptor) != 0 && errno != EINVAL)
        return lastSystemError();
    return boost::system::error_code();
}

} // namespace

bool AtomicFileWriter::write(const std::string& path, const char* data, size_t size, boost::system::error_code& error)
{
    error.clear();
    const boost::filesystem::path target = resolvedTarget(path, error);
    if (error)
        return false;
    bool exists = false;
    struct stat existing;
    if (!inspectTarget(target, exists, existing, error))
        return false;
    const boost::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // Opened first: a folder that cannot be synced is refused before anything
    // in it changes.
    const int folderDescriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0) {
        error = lastSystemError();
        return false;
    }
    error = replaceWithNewFile(folder, target, exists ? &existing : nullptr, data, size);
    if (!error)
        error = syncFolder(folderDescriptor);
    close(folderDescriptor);
    return !error;
}

} // namespace core
} // namespace oxengine
