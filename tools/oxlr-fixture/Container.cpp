/*
 * Writes a Container as its parts in order, with the checksum as four big-endian bytes between
 * magic and header. Header strings are joined with one NUL after each text.
 */
#include "tools/oxlr-fixture/Container.h"

#include "backend/oxlr/core/Crc32.h"

namespace oxlr {
namespace fixture {

std::string Container::bytes() const
{
    // A checksum that is set, even a wrong one, wins over the computed CRC-32. The value
    // 0x12345678 is written as bytes 12 34 56 78.
    const uint32_t stored = checksum ? *checksum : crc32(payload);
    std::string result = magic;
    for (int shift = 24; shift >= 0; shift -= 8)
        result.push_back(static_cast<char>((stored >> shift) & 0xff));
    return result + header + payload;
}

std::string Container::headerStrings(std::initializer_list<std::string> texts)
{
    std::string header;
    for (const std::string& text : texts) {
        header += text;
        header.push_back('\0');
    }
    return header;
}

uint32_t Container::crc32(const std::string& bytes)
{
    return oxlr::core::Crc32::of(bytes.data(), bytes.size());
}

} // namespace fixture
} // namespace oxlr
