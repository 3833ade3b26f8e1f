#ifndef TOOLS_OXLR_FIXTURE_SCANDOCUMENT_H
#define TOOLS_OXLR_FIXTURE_SCANDOCUMENT_H

#include "tools/oxlr-fixture/DocumentBuilder.h"
#include "tools/oxlr-fixture/FlatImage.h"

namespace oxlr {
namespace fixture {

// Well-formed pages as a scanner makes them: one zoom level of width x height
// pixels (one pixel per page unit) cut into square tiles, the tiles of the
// right and bottom edges only as large as what is left of the page. Every
// tile is one flat colour, different from its neighbours and never the
// thumbnail's pure magenta, so a screenshot tells each tile from the preview.
class ScanDocument {
public:
    struct Options {
        int width = 2480; // A4 at 300 dpi
        int height = 3508;
        int tileSide = 256;
        int pages = 1;
    };

    // Tiles get colours in row order; after this many they repeat.
    static constexpr int kDistinctColours = 384;
    static constexpr int kThumbnailWidth = 96;

    static DocumentBuilder make(const Options& options);
    static int columns(const Options& options);
    static int rows(const Options& options);
    // The colour of the tile at column, row of the page given.
    static FlatImage::Colour tileColour(const Options& options, int page, int column, int row);
    static FlatImage::Colour thumbnailColour();
};

} // namespace fixture
} // namespace oxlr

#endif
