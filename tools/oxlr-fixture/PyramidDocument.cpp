/*
 * Builds pyramid documents through FlatTilePages and gives tests the colours to look for on
 * screen. make adds, per page, the page, then each level with a callback that colours every tile,
 * then the thumbnail, in that order; columns and rows repeat the counts the levels are cut into,
 * and isLevelColour reads tileColour's scheme back within a tolerance.
 */
#include "tools/oxlr-fixture/PyramidDocument.h"

#include "tools/oxlr-fixture/FlatTilePages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace oxlr {
namespace fixture {

namespace {

// Greens 48 apart tell the levels; reds and blues 64 apart, four of each,
// tell a tile from its neighbours. The lowest green keeps every colour far
// from magenta (green 0), the highest red and blue far from white.
const int kLevelGreenStep = 48;
const int kLowestGreen = 40;
const int kNeighbourStep = 64;
const int kLowest = 16;
const int kNeighbourColours = 4;

const FlatImage::Colour kMagenta = {255, 0, 255};

// Pixels a level spans for a length in page units: units times 2^level, e.g. 1024 units at level 2
// are 4096 pixels.
int64_t levelPixels(int units, int level)
{
    return static_cast<int64_t>(units) << level;
}

uint8_t levelGreen(int level)
{
    // Greens run 40, 88, 136, 184 and 232 for levels 0 to 4; level 5 wraps back to 40.
    return static_cast<uint8_t>(kLowestGreen + kLevelGreenStep * (level % PyramidDocument::kDistinctLevels));
}

} // namespace

int PyramidDocument::columns(const Options& options, int level)
{
    return FlatTilePages::tilesAcross(levelPixels(options.width, level), options.tileSide);
}

int PyramidDocument::rows(const Options& options, int level)
{
    return FlatTilePages::tilesAcross(levelPixels(options.height, level), options.tileSide);
}

FlatImage::Colour PyramidDocument::tileColour(int level, int column, int row)
{
    FlatImage::Colour colour;
    // Red cycles 16, 80, 144, 208 over the columns, blue the same over the rows, so column 5 of
    // row 2 is red 80, blue 144.
    colour.red = static_cast<uint8_t>(kLowest + kNeighbourStep * (column % kNeighbourColours));
    colour.green = levelGreen(level);
    colour.blue = static_cast<uint8_t>(kLowest + kNeighbourStep * (row % kNeighbourColours));
    return colour;
}

bool PyramidDocument::isLevelColour(uint32_t rgb, int level, int tolerance)
{
    const int green = static_cast<int>(rgb >> 8 & 0xff);
    if (std::abs(green - levelGreen(level)) > tolerance)
        return false;
    for (const int channel : {static_cast<int>(rgb >> 16 & 0xff), static_cast<int>(rgb & 0xff)}) {
        // Rounds to the nearest of the four neighbour values, clamped to the first and last: red
        // 150 gives step (150 - 16 + 32) / 64 = 2, nearest 144, off by 6.
        const int step = (channel - kLowest + kNeighbourStep / 2) / kNeighbourStep;
        const int nearest = kLowest + kNeighbourStep * std::max(0, std::min(step, kNeighbourColours - 1));
        if (std::abs(channel - nearest) > tolerance)
            return false;
    }
    return true;
}

FlatImage::Colour PyramidDocument::thumbnailColour()
{
    return kMagenta;
}

DocumentBuilder PyramidDocument::make(const Options& options)
{
    DocumentBuilder builder;
    FlatTilePages pages(builder, options.width, options.height, options.tileSide, kThumbnailWidth, thumbnailColour());
    for (int index = 0; index < options.pages; ++index) {
        KRMultiLayerRaster::Document_Page& page = pages.addPage(index);
        for (int level = 0; level < options.levels; ++level)
            pages.addLevel(page, level, [level](int column, int row) { return tileColour(level, column, row); });
        pages.addThumbnail(page);
    }
    return builder;
}

} // namespace fixture
} // namespace oxlr
