#ifndef TOOLS_OXLR_FIXTURE_SAMPLEDOCUMENT_H
#define TOOLS_OXLR_FIXTURE_SAMPLEDOCUMENT_H

#include "tools/oxlr-fixture/DocumentBuilder.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace oxlr {
namespace fixture {

// Whole documents: pages with a full pyramid of numbered tiles, photos and
// thumbnails, or a large one whose images are filler bytes for timing the reader.
class SampleDocument {
public:
    struct Options {
        int pages = 6;
        int zoomLevels = 3;
        int tileSize = 256;
        float pageWidth = 384;
        float pageHeight = 512;
        int photosPerPage = 1;
        bool thumbnails = true;
    };

    static DocumentBuilder make(const Options& options);
    // One page of tiles whose bytes are repeatable noise, about payloadBytes in all.
    static DocumentBuilder large(uint64_t payloadBytes);
    // One page of width x height units whose only zoom level lists a tile at
    // each position given (column, row), all of them the one numbered image of
    // column 0, row 0, in the order given.
    static DocumentBuilder sharedImageTiles(float width, float height, int tileSize,
                                            const std::vector<std::pair<int, int>>& positions);
    // A small document that asks for a flood of tiles: a page of 384 x 512
    // units whose coarsest level lists its one real tile first, then tiles
    // outside the page and at the real tile's position, tiles in all.
    static DocumentBuilder tileFlood(int tiles);
    static int tilesAcross(float pageUnits, int level, int tileSize);
};

} // namespace fixture
} // namespace oxlr

#endif
