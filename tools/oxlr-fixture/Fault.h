#ifndef TOOLS_OXLR_FIXTURE_FAULT_H
#define TOOLS_OXLR_FIXTURE_FAULT_H

namespace oxlr {
namespace fixture {

// What a written document gets wrong on purpose.
enum class Fault {
    None,
    BadMagic,               // "OXLX" instead of "OXLR"
    BadChecksum,            // the stored CRC-32 differs from the payload's in one bit
    UnparsableToc,          // the table of contents' bytes are not a message
    TruncatedToc,           // the header names only the first half of the table of contents
    TocPastEnd,             // the table of contents reaches one byte past the end of the file
    SubstreamPastEnd,       // the first image reaches one byte past the end of the file
    SubstreamOffsetNearMax, // the first image starts 8 bytes before 2^64: offset + size wraps
};

} // namespace fixture
} // namespace oxlr

#endif
