#include "client/PagePixelBudget.h"

#include "oxengine/core/MemoryBounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>

using oxengine::core::MemoryBounds;
using oxengine::math::Rect;

namespace {

TEST(PagePixelBudgetTest, AnImageIsChargedItsTexturePixelsEachSideRoundedUpToAPowerOfTwo)
{
    const struct {
        uint32_t width, height;
        uint64_t charge;
    } cases[] = {
        {256, 256, 256 * 256},
        {300, 200, 512 * 256},
        {1024, 768, 1024 * 1024},
        {257, 4096, 512 * 4096},
        // Never less than the smallest tile, whatever the sides.
        {1, 1, 128 * 128},
        {0, 5, 128 * 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PagePixelBudget::chargeFor(c.width, c.height), c.charge) << c.width << " x " << c.height;
}

TEST(PagePixelBudgetTest, ARefusedChargeTakesNothingAndARefundGivesItsPixelsBack)
{
    PagePixelBudget budget(100);
    EXPECT_TRUE(budget.tryCharge(60));
    EXPECT_FALSE(budget.tryCharge(50));
    EXPECT_EQ(budget.used(), 60u);
    // What is left still takes an image that fits it exactly.
    EXPECT_TRUE(budget.tryCharge(40));
    EXPECT_EQ(budget.used(), 100u);
    budget.refund(40);
    EXPECT_EQ(budget.used(), 60u);
    EXPECT_TRUE(budget.tryCharge(40));
    budget.refund(1000);
    EXPECT_EQ(budget.used(), 0u);
}

// The visible window of a view as large as the window, at fit scale 1 and
// the zoom where level L begins (a scale product of L): a window pixel then
// shows 2^L / L level pixels a side, the most that level ever shows.
struct EnvelopeCase {
    unsigned windowWidth, windowHeight;
    int level;
    uint32_t tileSide;
};

uint64_t visibleNeed(const EnvelopeCase& c)
{
    const double levelPixelsPerWindowPixel = std::ldexp(1.0, c.level) / c.level;
    const double across = std::ceil(c.windowWidth * levelPixelsPerWindowPixel / c.tileSide) + 1;
    const double down = std::ceil(c.windowHeight * levelPixelsPerWindowPixel / c.tileSide) + 1;
    return static_cast<uint64_t>(across * down) * c.tileSide * c.tileSide;
}

TEST(PagePixelBudgetTest, AFinerLevelHasRoomForEveryTileThatMeetsTheVisibleWindowOfTheLargestWindow)
{
    const std::pair<unsigned, unsigned> windows[] = {{2048, 1536}, {1536, 2048}, {768, 1024}};
    for (const auto& window : windows)
        for (int level = 1; level <= 4; ++level)
            for (const uint32_t side : {256u, 512u, 1024u}) {
                const EnvelopeCase c{window.first, window.second, level, side};
                const float zoom = static_cast<float>(level);
                const float width = c.windowWidth / zoom, height = c.windowHeight / zoom;
                // The window grown 1.5 times about its centre, as the page view asks.
                const Rect grown(-0.75f * width, 0.75f * height, 0.75f * width, -0.75f * height);
                const PagePixelBudget budget =
                    PagePixelBudget::forFinerLevel(grown, std::ldexp(1.0, -level), side, side);
                EXPECT_GE(budget.allowance(), visibleNeed(c))
                    << c.windowWidth << " x " << c.windowHeight << ", level " << level << ", tiles of " << side;
                EXPECT_LE(budget.allowance(), MemoryBounds::kFinerLevelPixels);
            }
}

TEST(PagePixelBudgetTest, AFinerLevelHoldsNoMoreThanItsBoundWhateverThePyramidAsks)
{
    const Rect window(0, 1536, 2048, 0);
    const struct {
        const char* name;
        double levelPixelSize;
        uint32_t tileWidth, tileHeight;
        uint64_t allowance;
    } cases[] = {
        // Level 20 at a scale product of 20: 52,429 level pixels a window pixel.
        {"absurd level", std::ldexp(20.0, -20), 256, 256, MemoryBounds::kFinerLevelPixels},
        {"huge tiles", std::ldexp(20.0, -20), 4096, 4096, MemoryBounds::kFinerLevelPixels},
        {"tiny tiles", std::ldexp(20.0, -20), 1, 1, MemoryBounds::kFinerLevelPixels},
        {"level pixel without size", 0.0, 256, 256, MemoryBounds::kFinerLevelPixels},
        {"not a number", std::nan(""), 256, 256, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PagePixelBudget::forFinerLevel(window, c.levelPixelSize, c.tileWidth, c.tileHeight).allowance(),
                  c.allowance)
            << c.name;
}

} // namespace
