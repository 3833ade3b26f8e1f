#include "tools/oxlr-fixture/PyramidDocument.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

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

int64_t levelPixels(int units, int level)
{
    return static_cast<int64_t>(units) << level;
}

int tilesAcross(int64_t pixels, int tileSide)
{
    return static_cast<int>((pixels + tileSide - 1) / tileSide);
}

uint8_t levelGreen(int level)
{
    return static_cast<uint8_t>(kLowestGreen + kLevelGreenStep * (level % PyramidDocument::kDistinctLevels));
}

} // namespace

int PyramidDocument::columns(const Options& options, int level)
{
    return tilesAcross(levelPixels(options.width, level), options.tileSide);
}

int PyramidDocument::rows(const Options& options, int level)
{
    return tilesAcross(levelPixels(options.height, level), options.tileSide);
}

FlatImage::Colour PyramidDocument::tileColour(int level, int column, int row)
{
    FlatImage::Colour colour;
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
    const int thumbnailHeight = std::max(1, kThumbnailWidth * options.height / options.width);
    const KRMultiLayerRaster::Document_Substream thumbnail = builder.appendImage(
        "thumbnail", FlatImage::rgbPng(kThumbnailWidth, thumbnailHeight, thumbnailColour()));
    // Tiles of one size and colour share their bytes: a level of thousands
    // of tiles names a few dozen images.
    std::map<std::tuple<int, int, uint32_t>, KRMultiLayerRaster::Document_Substream> images;
    for (int index = 0; index < options.pages; ++index) {
        KRMultiLayerRaster::Document_Page* page = builder.document().add_page();
        page->set_index(index);
        page->mutable_size()->set_width(static_cast<float>(options.width));
        page->mutable_size()->set_height(static_cast<float>(options.height));
        page->mutable_tile_size()->set_width(options.tileSide);
        page->mutable_tile_size()->set_height(options.tileSide);
        for (int level = 0; level < options.levels; ++level) {
            KRMultiLayerRaster::Document_ZoomLevel* zoomLevel = page->add_zoom_level();
            zoomLevel->set_level(level);
            const int64_t levelWidth = levelPixels(options.width, level);
            const int64_t levelHeight = levelPixels(options.height, level);
            for (int row = 0; row < rows(options, level); ++row)
                for (int column = 0; column < columns(options, level); ++column) {
                    const int width = static_cast<int>(
                        std::min<int64_t>(options.tileSide, levelWidth - int64_t(column) * options.tileSide));
                    const int height = static_cast<int>(
                        std::min<int64_t>(options.tileSide, levelHeight - int64_t(row) * options.tileSide));
                    const FlatImage::Colour colour = tileColour(level, column, row);
                    const auto key = std::make_tuple(width, height, colour.rgb());
                    if (!images.count(key))
                        images[key] = builder.appendImage(
                            "tile-" + std::to_string(level) + "-" + std::to_string(column) + "-" + std::to_string(row),
                            FlatImage::rgbPng(static_cast<uint32_t>(width), static_cast<uint32_t>(height), colour));
                    KRMultiLayerRaster::Document_Tile* tile = zoomLevel->add_tile();
                    tile->set_x(column);
                    tile->set_y(row);
                    *tile->mutable_data() = images[key];
                }
        }
        KRMultiLayerRaster::Document_Thumbnail* record = page->add_thumbnail();
        record->mutable_size()->set_width(kThumbnailWidth);
        record->mutable_size()->set_height(static_cast<float>(thumbnailHeight));
        *record->mutable_data() = thumbnail;
    }
    return builder;
}

} // namespace fixture
} // namespace oxlr
