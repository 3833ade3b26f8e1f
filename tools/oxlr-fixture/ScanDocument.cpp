#include "tools/oxlr-fixture/ScanDocument.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace oxlr {
namespace fixture {

namespace {

// Colours on a grid of 8 reds, 8 blues and 6 greens 32 apart, green never
// below 80: every one is far from magenta (green 0) and from its neighbours,
// whatever a display's colour depth rounds away.
const int kStep = 32;
const int kLowest = 16;
const int kLowestGreen = 80;

const FlatImage::Colour kMagenta = {255, 0, 255};

int tilesAcross(int pixels, int tileSide)
{
    return (pixels + tileSide - 1) / tileSide;
}

} // namespace

int ScanDocument::columns(const Options& options)
{
    return tilesAcross(options.width, options.tileSide);
}

int ScanDocument::rows(const Options& options)
{
    return tilesAcross(options.height, options.tileSide);
}

FlatImage::Colour ScanDocument::tileColour(const Options& options, int page, int column, int row)
{
    const int index = ((page * rows(options) + row) * columns(options) + column) % kDistinctColours;
    FlatImage::Colour colour;
    colour.red = static_cast<uint8_t>(kLowest + kStep * (index % 8));
    colour.blue = static_cast<uint8_t>(kLowest + kStep * (index / 8 % 8));
    colour.green = static_cast<uint8_t>(kLowestGreen + kStep * (index / 64 % 6));
    return colour;
}

FlatImage::Colour ScanDocument::thumbnailColour()
{
    return kMagenta;
}

DocumentBuilder ScanDocument::make(const Options& options)
{
    DocumentBuilder builder;
    const int thumbnailHeight = std::max(1, kThumbnailWidth * options.height / options.width);
    const KRMultiLayerRaster::Document_Substream thumbnail = builder.appendImage(
        "thumbnail", FlatImage::rgbPng(kThumbnailWidth, thumbnailHeight, thumbnailColour()));
    // Tiles of the same size and colour, as the pages after the first may
    // have, share their bytes.
    std::map<std::pair<std::pair<int, int>, uint32_t>, KRMultiLayerRaster::Document_Substream> images;
    for (int index = 0; index < options.pages; ++index) {
        KRMultiLayerRaster::Document_Page* page = builder.document().add_page();
        page->set_index(index);
        page->mutable_size()->set_width(static_cast<float>(options.width));
        page->mutable_size()->set_height(static_cast<float>(options.height));
        page->mutable_tile_size()->set_width(options.tileSide);
        page->mutable_tile_size()->set_height(options.tileSide);
        KRMultiLayerRaster::Document_ZoomLevel* level = page->add_zoom_level();
        level->set_level(0);
        for (int row = 0; row < rows(options); ++row)
            for (int column = 0; column < columns(options); ++column) {
                const int width = std::min(options.tileSide, options.width - column * options.tileSide);
                const int height = std::min(options.tileSide, options.height - row * options.tileSide);
                const FlatImage::Colour colour = tileColour(options, index, column, row);
                const auto key = std::make_pair(std::make_pair(width, height), colour.rgb());
                if (!images.count(key))
                    images[key] = builder.appendImage(
                        "tile-" + std::to_string(index) + "-" + std::to_string(column) + "-" + std::to_string(row),
                        FlatImage::rgbPng(static_cast<uint32_t>(width), static_cast<uint32_t>(height), colour));
                KRMultiLayerRaster::Document_Tile* tile = level->add_tile();
                tile->set_x(column);
                tile->set_y(row);
                *tile->mutable_data() = images[key];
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
