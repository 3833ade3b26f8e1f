#ifndef OXENGINE_CORE_MEMORYIMAGE_H
#define OXENGINE_CORE_MEMORYIMAGE_H

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <memory>

namespace Magick {
class Image;
}

namespace oxengine {
namespace core {

class MemoryImage_Impl;

// Decodes one compressed image (any format the image library recognises from
// the bytes) that already lies in memory, typically inside the read-only
// mapping of the open document. The bytes are borrowed, never copied, written
// or freed: they must stay alive and unchanged as long as this object exists.
// Decoding happens in the constructor; a failure is logged and leaves the
// object invalid, it is never thrown.
class MemoryImage : private boost::noncopyable {
public:
    MemoryImage(const void* data, int32_t size);
    ~MemoryImage();

    bool isValid() const;
    // A handle sharing the decoded pixels; it stays usable after this object
    // is gone. Empty (not valid) when decoding failed.
    Magick::Image image() const;

private:
    std::unique_ptr<MemoryImage_Impl> m_impl;
};

} // namespace core
} // namespace oxengine

#endif
