#include "backend/oxlr/core/Crc32.h"

#include <libdeflate.h>

namespace oxlr {
namespace core {

uint32_t Crc32::of(const void* data, size_t size)
{
    // The whole payload is read once at open time, while nothing is answered
    // or drawn: libdeflate's folding CRC runs near memory speed, some thirty
    // times faster than a byte-at-a-time table.
    return libdeflate_crc32(0, data, size);
}

} // namespace core
} // namespace oxlr
