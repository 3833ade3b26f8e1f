#ifndef BACKEND_OXLR_CORE_CRC32_H
#define BACKEND_OXLR_CORE_CRC32_H

#include <cstddef>
#include <cstdint>

namespace oxlr {
namespace core {

// The checksum of a container's payload: the standard CRC-32 of ISO HDLC,
// Ethernet and zlib (reflected polynomial 0x04C11DB7, initial value and final
// XOR 0xFFFFFFFF). The reader checks documents with it and the fixture tool
// writes them with it, so the two cannot disagree.
class Crc32 {
public:
    // Any length, in one pass: a payload over 4 GiB is covered whole.
    static uint32_t of(const void* data, size_t size);
};

} // namespace core
} // namespace oxlr

#endif
