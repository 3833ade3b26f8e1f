#ifndef TOOLS_OXLR_FIXTURE_PYRAMIDDOCUMENT_H
#define TOOLS_OXLR_FIXTURE_PYRAMIDDOCUMENT_H

#include "tools/oxlr-fixture/DocumentBuilder.h"
#include "tools/oxlr-fixture/FlatImage.h"

namespace oxlr {
namespace fixture {

// Well-formed pages with a whole pyramid: level L holds the page at 2^L
// pixels a page unit, cut into square tiles, those of the right and bottom
// edges only as large as what is left of the level. Every tile is one flat
// colour that tells its level (by its green) and differs from its neighbours
// (by its red and blue), never the thumbnail's pure magenta nor the margins'
// white: a screenshot tells which level shows where.
class PyramidDocument {
public:
    struct Options {
        int width = 1024; // page units
        int height = 768;
        int levels = 5;
        int tileSide = 256;
        int pages = 1;
    };

    // Levels past this many repeat the greens of the first ones.
    static constexpr int kDistinctLevels = 5;
    static constexpr int kThumbnailWidth = 96;

    static DocumentBuilder make(const Options& options);
    static int columns(const Options& options, int level);
    static int rows(const Options& options, int level);
    static FlatImage::Colour tileColour(int level, int column, int row);
    // Whether a colour is, within tolerance per channel, one that the tiles
    // of the level use.
    static bool isLevelColour(uint32_t rgb, int level, int tolerance);
    static FlatImage::Colour thumbnailColour();
};

} // namespace fixture
} // namespace oxlr

#endif
