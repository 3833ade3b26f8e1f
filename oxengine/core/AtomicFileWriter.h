#ifndef OXENGINE_CORE_ATOMICFILEWRITER_H
#define OXENGINE_CORE_ATOMICFILEWRITER_H

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <string>

namespace oxengine {
namespace core {

// Writes a whole file so that the path names either the file that was there
// before or the complete new one, never a truncated or half-written file: the
// bytes go to a temporary file of a fresh name in the target's folder, which
// is renamed over the target once it is complete. An existing target keeps
// its permissions; a symbolic link keeps pointing at its file, which gets the
// new bytes. A target that exists but is not a regular file (a folder, a pipe,
// a device) is refused, as it cannot be replaced without destroying what it
// is.
class AtomicFileWriter {
public:
    // True once the path names the new file and both the file and its name
    // are on disk. False otherwise, with the reason in error; the path then
    // still names the former file, unless the disk failed to take the new name
    // after the rename.
    static bool write(const std::string& path, const char* data, size_t size, boost::system::error_code& error);
};

} // namespace core
} // namespace oxengine

#endif
