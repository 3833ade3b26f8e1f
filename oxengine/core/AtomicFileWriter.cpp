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

// Creates a file that did not exist in folder, open for writing.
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

} // namespace

boost::system::error_code AtomicFileWriter::write(const std::string& path, const char* data, size_t size)
{
    boost::system::error_code error;
    const boost::filesystem::path target = resolvedTarget(path, error);
    if (error)
        return error;
    struct stat existing;
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT)
        return lastSystemError();
    if (exists && !S_ISREG(existing.st_mode))
        return boost::system::error_code(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL,
                                         boost::system::system_category());
    // Replacing needs only the folder's permission; a file that may not be
    // written stays as it is, as it would if it were rewritten in place.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return lastSystemError();
    const boost::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";

    boost::filesystem::path temporary;
    const int descriptor = createTemporaryFile(folder, kNewFileMode, temporary, error);
    if (descriptor < 0)
        return error;
    // The new file takes the old one's permissions, as a file rewritten in
    // place would keep them; then it is complete on disk before it is named.
    if (exists && fchmod(descriptor, existing.st_mode & 07777) != 0)
        error = lastSystemError();
    if (!error)
        error = p_writeAll(descriptor, data, size);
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

boost::system::error_code AtomicFileWriter::p_writeAll(int descriptor, const char* data, size_t size)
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

} // namespace core
} // namespace oxengine
