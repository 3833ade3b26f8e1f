#include "client/PagePixelBudget.h"

#include "oxengine/core/MemoryBounds.h"
#include "oxengine/math/PowerOfTwo.h"

#include <algorithm>
#include <cmath>

using oxengine::core::MemoryBounds;

namespace {

uint64_t textureSide(uint32_t side)
{
    return side == 0 ? 1 : oxengine::math::nextPowerOfTwo(side);
}

// Tiles wider than the largest well-formed tile are counted as that many
// tiles of the largest side: the ring around the window stays what a
// well-formed pyramid needs, and huge tiles simply fit fewer.
uint32_t countedTileSide(uint32_t side)
{
    return std::max<uint32_t>(1, std::min(side, MemoryBounds::kLargestTileSide));
}

// Tiles of one side that a window span of that many level pixels can meet:
// those it covers, and one more where it cuts across tile edges.
double tilesAcross(double span, uint32_t tileSide)
{
    return std::ceil(span / tileSide) + 1.0;
}

} // namespace

PagePixelBudget::PagePixelBudget(uint64_t allowance)
    : m_allowance(allowance)
    , m_used(0)
{
}

PagePixelBudget PagePixelBudget::forCoarsestLevel()
{
    return PagePixelBudget(MemoryBounds::kCoarsestLevelPixels);
}

PagePixelBudget PagePixelBudget::forFinerLevel(const oxengine::math::Rect& grownWindow, double levelPixelSize,
                                               uint32_t tileWidth, uint32_t tileHeight)
{
    const double width = std::fabs(static_cast<double>(grownWindow.right) - grownWindow.left) / levelPixelSize;
    const double height = std::fabs(static_cast<double>(grownWindow.top) - grownWindow.bottom) / levelPixelSize;
    const uint32_t countedWidth = countedTileSide(tileWidth);
    const uint32_t countedHeight = countedTileSide(tileHeight);
    const double need = tilesAcross(width, countedWidth) * tilesAcross(height, countedHeight)
        * static_cast<double>(chargeFor(countedWidth, countedHeight));
    // Not a number (a level pixel without size) asks for nothing sensible.
    if (!(need < static_cast<double>(MemoryBounds::kFinerLevelPixels)))
        return PagePixelBudget(std::isnan(need) ? 0 : MemoryBounds::kFinerLevelPixels);
    return PagePixelBudget(static_cast<uint64_t>(need));
}

PagePixelBudget PagePixelBudget::forPhotos()
{
    return PagePixelBudget(MemoryBounds::kPhotoPixels);
}

uint64_t PagePixelBudget::chargeFor(uint32_t width, uint32_t height)
{
    return std::max(textureSide(width) * textureSide(height), MemoryBounds::kMinimumTilePixels);
}

void PagePixelBudget::chargeHeld(uint64_t pixels)
{
    m_used += pixels;
}

bool PagePixelBudget::tryCharge(uint64_t pixels)
{
    if (m_used > m_allowance || pixels > m_allowance - m_used)
        return false;
    m_used += pixels;
    return true;
}

void PagePixelBudget::refund(uint64_t pixels)
{
    m_used -= std::min(pixels, m_used);
}
