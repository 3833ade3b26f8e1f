#ifndef BACKEND_OXLR_CORE_BUFFER_H
#define BACKEND_OXLR_CORE_BUFFER_H

#include <cstdint>

namespace oxlr {
namespace core {

// Bytes of a substream, in place inside the caller's block. Owns nothing: it is
// valid as long as the block is. {nullptr, 0} means nothing.
struct Buffer {
    const char* data = nullptr;
    uint64_t size = 0;
};

} // namespace core
} // namespace oxlr

#endif
