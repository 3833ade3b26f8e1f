#include "oxengine/core/MemoryMappedFile.h"

#include "oxengine/util/Log.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oxengine {
namespace core {

namespace {

const size_t kLongestMode = 2;
// The steps of the constructor log under the constructor's own name.
const char* const kConstructorName = "MemoryMappedFile";

// The flags with which fopen opens a file in the given mode.
bool openFlagsForMode(const std::string& mode, int& flags)
{
    switch (mode[0]) {
    case 'r':
        flags = O_RDONLY;
        break;
    case 'w':
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        return false;
    }
    if (mode.size() == 2 && mode[1] == '+')
        flags = (flags & ~O_ACCMODE) | O_RDWR;
    return true;
}

// Opens the file as fopen would, except that it never waits: opening a named
// pipe for reading would wait for a writer, and with it the whole caller. What
// is not a regular file cannot be mapped anyway: mapping it is refused.
FILE* openWithoutWaiting(const std::string& path, const std::string& mode)
{
    int flags = 0;
    if (!openFlagsForMode(mode, flags)) {
        errno = EINVAL;
        return nullptr;
    }
    const int descriptor = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
    if (descriptor < 0)
        return nullptr;
    FILE* stream = fdopen(descriptor, mode.c_str());
    if (stream == nullptr) {
        const int reason = errno;
        close(descriptor);
        errno = reason;
    }
    return stream;
}

// A document is read whole once, at open, for its checksum. Mapped at a
// boundary of this size and marked for huge pages, the kernel reads it into
// pages of this size and maps each with one fault: some 500 faults a GiB
// instead of 260,000, which, on a virtual machine above all, cost the open
// several times the checksum itself. Smaller files gain nothing from it.
const size_t kHugePage = 2u << 20;

size_t roundedUpToPages(size_t length)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (length + page - 1) / page * page;
}

// Maps the file at a huge-page boundary inside a reservation of its length
// and one huge page, then gives back what is left of the reservation on
// either side, so that the mapping is unmapped as any other. Null when no
// room could be reserved.
void* mapAtHugePageBoundary(size_t length, int protection, int descriptor)
{
    const size_t reserved = length + kHugePage;
    void* reservation = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reservation == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(reservation);
    const uintptr_t aligned = (start + kHugePage - 1) & ~static_cast<uintptr_t>(kHugePage - 1);
    void* address =
        mmap(reinterpret_cast<void*>(aligned), length, protection, MAP_PRIVATE | MAP_FIXED, descriptor, 0);
    if (address == MAP_FAILED) {
        const int reason = errno;
        munmap(reservation, reserved);
        errno = reason;
        return MAP_FAILED;
    }
    if (aligned > start)
        munmap(reservation, aligned - start);
    const uintptr_t end = aligned + roundedUpToPages(length);
    if (start + reserved > end)
        munmap(reinterpret_cast<void*>(end), start + reserved - end);
    // Only advice: a kernel without huge pages for files maps it as ever.
    madvise(address, length, MADV_HUGEPAGE);
    return address;
}

void* mapWhole(size_t length, int protection, int descriptor)
{
    void* address = length >= kHugePage ? mapAtHugePageBoundary(length, protection, descriptor) : nullptr;
    return address != nullptr ? address : mmap(nullptr, length, protection, MAP_PRIVATE, descriptor, 0);
}

} // namespace

#define OX_LOG_CONSTRUCTION(level, ...) \
    ::oxengine::util::log(__FILE__, __LINE__, kConstructorName, (level), __VA_ARGS__)

MemoryMappedFile::MemoryMappedFile(const std::string& path, const std::string& mode)
    : m_path(path)
{
    if (mode.empty() || mode.size() > kLongestMode) {
        OX_LOG_ERROR("Mode is invalid or empty, abort memory mapping of %s", m_path.c_str());
        return;
    }
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(m_path, error);
    if (status.type() == boost::filesystem::file_not_found) {
        OX_LOG_ERROR("File %s doesn't exist so can't memory map it.", m_path.c_str());
        return;
    }
    // A path that cannot be looked at (a folder on the way that may not be
    // entered, a loop of links) may well name a file: say why it failed.
    if (status.type() == boost::filesystem::status_error) {
        OX_LOG_ERROR("Unable to check file %s error %s", m_path.c_str(), error.message().c_str());
        return;
    }
    int protection = PROT_NONE;
    if (!p_protectionForMode(mode, protection)) {
        OX_LOG_ERROR("Mode %s is invalid, abort memory mapping of %s.", mode.c_str(), m_path.c_str());
        return;
    }
    uint32_t length = 0;
    if (!p_openAndMeasure(mode, length))
        return;
    p_map(length, protection);
}

MemoryMappedFile::~MemoryMappedFile()
{
    OX_LOG_DEBUG("~MemoryMappedFile");
    if (!m_mapped)
        return;
    m_mapped = false;
    if (munmap(m_data, m_size) != 0) {
        OX_LOG_ERROR("Unable to unmap file %s error is %s", m_path.c_str(), strerror(errno));
    } else {
        m_data = nullptr;
        OX_LOG_INFO("Successfully unmaped file %s", m_path.c_str());
    }
    p_closeStream();
}

bool MemoryMappedFile::isLoaded() const
{
    return m_mapped;
}

void* MemoryMappedFile::data() const
{
    return m_data;
}

uint32_t MemoryMappedFile::size() const
{
    return m_size;
}

bool MemoryMappedFile::isSameFileAs(const std::string& path) const
{
    if (m_stream == nullptr)
        return false;
    struct stat mapped;
    struct stat named;
    if (fstat(m_descriptor, &mapped) != 0 || stat(path.c_str(), &named) != 0)
        return false;
    return mapped.st_dev == named.st_dev && mapped.st_ino == named.st_ino;
}

bool MemoryMappedFile::p_protectionForMode(const std::string& mode, int& protection) const
{
    if (mode.size() == 2 && mode[1] == '+') {
        protection = PROT_READ | PROT_WRITE;
        return true;
    }
    switch (mode[0]) {
    case 'w':
    case 'a':
        protection = PROT_WRITE;
        return true;
    case 'r':
        protection = PROT_READ;
        return true;
    default:
        return false;
    }
}

bool MemoryMappedFile::p_openAndMeasure(const std::string& mode, uint32_t& length)
{
    m_stream = openWithoutWaiting(m_path, mode);
    if (m_stream == nullptr) {
        OX_LOG_CONSTRUCTION(::oxengine::util::kLogError, "fopen failed with file %s, mode %s error %s.", m_path.c_str(), mode.c_str(),
                     strerror(errno));
        return false;
    }
    m_descriptor = fileno(m_stream);
    struct stat status;
    if (fstat(m_descriptor, &status) != 0) {
        OX_LOG_CONSTRUCTION(::oxengine::util::kLogError, "Unable to stat file %s error %s", m_path.c_str(), strerror(errno));
        p_closeStream();
        return false;
    }
    OX_LOG_CONSTRUCTION(::oxengine::util::kLogInfo, "Mapping file %s of size %d", m_path.c_str(), static_cast<int>(status.st_size));
    // The mapped length is 32 bits wide: a larger file would be mapped cut short
    // and read as if it ended early, so it is refused instead.
    if (status.st_size > std::numeric_limits<uint32_t>::max()) {
        OX_LOG_CONSTRUCTION(::oxengine::util::kLogError, "mmap failed for file %s error %s", m_path.c_str(), strerror(EFBIG));
        p_closeStream();
        return false;
    }
    length = static_cast<uint32_t>(status.st_size);
    m_size = length;
    return true;
}

void MemoryMappedFile::p_map(uint32_t length, int protection)
{
    void* address = mapWhole(length, protection, m_descriptor);
    if (address == MAP_FAILED) {
        OX_LOG_CONSTRUCTION(::oxengine::util::kLogError, "mmap failed for file %s error %s", m_path.c_str(), strerror(errno));
        p_closeStream();
        return;
    }
    m_data = address;
    // The record keeps its historical 32-bit form; it shows the address's low half.
    OX_LOG_CONSTRUCTION(::oxengine::util::kLogInfo, "File mapping success at addr %#X",
                static_cast<unsigned int>(reinterpret_cast<uintptr_t>(address)));
    m_mapped = true;
}

void MemoryMappedFile::p_closeStream()
{
    if (m_stream != nullptr)
        fclose(m_stream);
    m_stream = nullptr;
    m_descriptor = -1;
}

} // namespace core
} // namespace oxengine
