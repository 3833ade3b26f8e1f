#include "tools/oxlr-fixture/ScanDocument.h"

#include "tools/oxlr-fixture/FlatTilePages.h"

#include <algorithm>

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

} // namespace

int ScanDocument::columns(const Options& options)
{
    return FlatTilePages::tilesAcross(options.width, options.tileSide);
}

int ScanDocument::rows(const Options& options)
{
    return FlatTilePages::tilesAcross(options.height, options.tileSide);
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
    FlatTilePages pages(builder, options.width, options.height, options.tileSide, kThumbnailWidth, thumbnailColour());
    for (int index = 0; index < options.pages; ++index) {
        KRMultiLayerRaster::Document_Page& page = pages.addPage(index);
        pages.addLevel(page, 0, [&options, index](int column, int row) {
            return tileColour(options, index, column, row);
        });
        pages.addThumbnail(page);
    }
    return builder;
}

} // namespace fixture
} // namespace oxlr
