#ifndef TOOLS_OXLR_FIXTURE_CONTAINER_H
#define TOOLS_OXLR_FIXTURE_CONTAINER_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace oxlr {
namespace fixture {

// The raw parts of a container file, each free to be wrong: what is written is
// magic, checksum (big-endian), header, payload, byte for byte.
struct Container {
    std::string magic = "OXLR";
    std::optional<uint32_t> checksum; // the payload's CRC-32 when unset
    std::string header;               // the header strings with their NULs
    std::string payload;

    std::string bytes() const;

    // Each text followed by one NUL.
    static std::string headerStrings(std::initializer_list<std::string> texts);
    static uint32_t crc32(const std::string& bytes);
};

} // namespace fixture
} // namespace oxlr

#endif
