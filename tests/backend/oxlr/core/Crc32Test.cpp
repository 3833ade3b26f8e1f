/*
 * Checks Crc32::of against Boost's crc_32_type on several kinds of input: fixed inputs with their
 * expected values, every length up to 600 and lengths around 1024, 2048 and 4096 from several
 * start offsets, a buffer of over five mebibytes, and the fixture tool's own checksum. randomBytes
 * feeds the comparisons with seeded bytes, so a failure comes back the same on every rerun.
 */
#include "backend/oxlr/core/Crc32.h"

#include "tools/oxlr-fixture/Container.h"

#include <boost/crc.hpp>
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

using oxlr::core::Crc32;

namespace {

// The reference value: Boost's crc_32_type, fed every byte in one call.
uint32_t boostCrc32(const void* data, size_t size)
{
    boost::crc_32_type crc;
    crc.process_bytes(data, size);
    return crc.checksum();
}

std::string randomBytes(size_t size, unsigned seed)
{
    // Each byte is the low eight bits of one generator output, so the same size and seed always
    // give the same bytes.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

struct KnownValue {
    const char* name;
    std::string bytes;
    uint32_t crc;
};

// Lets gtest print a failing parameter by its name field instead of dumping its bytes.
void PrintTo(const KnownValue& c, std::ostream* out)
{
    *out << c.name;
}

class Crc32KnownValueTest : public ::testing::TestWithParam<KnownValue> {};

// Documents already written carry these values: the checksum may never change.
TEST_P(Crc32KnownValueTest, GivesTheStandardValue)
{
    const KnownValue& c = GetParam();
    EXPECT_EQ(Crc32::of(c.bytes.data(), c.bytes.size()), c.crc);
    EXPECT_EQ(boostCrc32(c.bytes.data(), c.bytes.size()), c.crc);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Crc32KnownValueTest,
    ::testing::Values(KnownValue{"empty", "", 0x00000000u},
                      KnownValue{"check", "123456789", 0xCBF43926u},
                      KnownValue{"one_byte", "a", 0xE8B7BE43u},
                      KnownValue{"one_nul", std::string(1, '\0'), 0xD202EF8Du},
                      KnownValue{"fox", "The quick brown fox jumps over the lazy dog", 0x414FA339u},
                      KnownValue{"thirty_two_nuls", std::string(32, '\0'), 0x190A55ADu},
                      KnownValue{"thirty_two_ff", std::string(32, '\xff'), 0xFF6CAB0Bu}),
    [](const ::testing::TestParamInfo<KnownValue>& info) { return std::string(info.param.name); });

// A fast CRC works on wide blocks with a head and a tail of single bytes: every
// length and start around those blocks must give the byte-at-a-time value.
TEST(Crc32Test, MatchesTheByteAtATimeValueAtEveryLengthAndAlignment)
{
    const std::string bytes = randomBytes(4096 + 64, 7);
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= 600; ++length)
        lengths.push_back(length);
    for (size_t length : {1023u, 1024u, 1025u, 2047u, 2048u, 2049u, 4095u, 4096u})
        lengths.push_back(length);
    // Starts 0, 7, ... 63 shift the data against any word alignment. With 4096 bytes plus 64 of
    // slack, the longest length from the last start, 63 + 4096 = 4159, still lies within the
    // 4160-byte buffer.
    for (size_t start = 0; start < 64; start += 7) {
        for (size_t length : lengths) {
            const char* data = bytes.data() + start;
            ASSERT_EQ(Crc32::of(data, length), boostCrc32(data, length)) << "start " << start << ", length " << length;
        }
    }
}

TEST(Crc32Test, MatchesTheByteAtATimeValueOverSeveralMegabytes)
{
    // Five mebibytes plus three: the odd length is no multiple of a wide block, so the tail path
    // is taken after millions of block steps.
    const std::string bytes = randomBytes((5u << 20) + 3, 11);
    EXPECT_EQ(Crc32::of(bytes.data(), bytes.size()), boostCrc32(bytes.data(), bytes.size()));
}

// The fixture tool writes documents with the checksum the reader checks.
TEST(Crc32Test, TheFixtureToolWritesTheSameChecksum)
{
    // One byte, nine bytes and 70000 random bytes, so the fixture's checksum is compared on both
    // short and long payloads.
    for (const std::string& payload : {std::string("x"), std::string("123456789"), randomBytes(70000, 3)})
        EXPECT_EQ(oxlr::fixture::Container::crc32(payload), boostCrc32(payload.data(), payload.size()))
            << payload.size() << " bytes";
}

} // namespace
