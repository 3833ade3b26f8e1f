/*
 * Checks the three power-of-two helpers on 32-bit unsigned values with table-driven cases, each
 * failure printing the input that failed. The tables pin the edges: zero, one, the top bit and all
 * ones.
 */
#include "oxengine/math/PowerOfTwo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

using oxengine::math::floorLog2;
using oxengine::math::isPowerOfTwo;
using oxengine::math::nextPowerOfTwo;

namespace {

// The highest bit of a 32-bit word, 2^31; above it nextPowerOfTwo has no 32-bit answer.
const uint32_t kTop = 0x80000000u;

TEST(PowerOfTwoTest, IsPowerOfTwo)
{
    const std::vector<std::pair<uint32_t, bool>> cases = {{0, false},   {1, true},         {2, true},
                                                          {6, false},   {1024, true},      {1023, false},
                                                          {kTop, true}, {kTop + 1, false}, {0xFFFFFFFFu, false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, isPowerOfTwo(c.first)) << c.first;
}

// Rounding above kTop would need 2^32, which does not fit, so every input past 2^31 expects 0, as
// does input 0.
TEST(PowerOfTwoTest, NextPowerOfTwoRoundsUpAndWrapsBeyondTheTopBit)
{
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {
        {0, 0},      {1, 1},       {2, 2},       {3, 4},       {5, 8},          {255, 256},
        {256, 256},  {1024, 1024}, {1025, 2048}, {kTop, kTop}, {kTop - 1, kTop}, {kTop + 1, 0},
        {0xFFFFFFFFu, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, nextPowerOfTwo(c.first)) << c.first;
}

TEST(PowerOfTwoTest, FloorLog2IsTheIndexOfTheHighestSetBit)
{
    // Zero gives 0, the same as one, so a result of 0 alone cannot tell the two inputs apart.
    const std::vector<std::pair<uint32_t, unsigned>> cases = {{0, 0},       {1, 0},     {2, 1},  {3, 1},
                                                              {5, 2},       {1024, 10}, {1025, 10},
                                                              {kTop, 31},   {0xFFFFFFFFu, 31}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, floorLog2(c.first)) << c.first;
    // Sweeps every single-bit value, from 1u << 0 through 1u << 31, and expects its bit index
    // back.
    for (unsigned bit = 0; bit < 32; ++bit)
        EXPECT_EQ(bit, floorLog2(1u << bit)) << bit;
}

} // namespace
