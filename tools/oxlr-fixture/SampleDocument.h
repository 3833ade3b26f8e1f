#ifndef TOOLS_OXLR_FIXTURE_SAMPLEDOCUMENT_H
#define TOOLS_OXLR_FIXTURE_SAMPLEDOCUMENT_H

#include "tools/oxlr-fixture/DocumentBuilder.h"

#include <string>
#include <utility>
#include <vector>

namespace oxlr {
namespace fixture {

// Whole documents: pages with a full pyramid of numbered tiles, photos and
// thumbnails, and variants of them for the reader's tests.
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

    // Which image of the first page a hostile document replaces.
    enum class Part { Tile, Photo, Thumbnail };

    static DocumentBuilder make(const Options& options);
    // The sample with one image of its first page replaced by the bytes
    // given: the second tile of the coarsest level, the first photo or the
    // thumbnail.
    static DocumentBuilder withImageReplaced(const Options& options, Part part, const std::string& bytes);
    // The same for several of the first page's images, all given the bytes.
    static DocumentBuilder withImagesReplaced(const Options& options, const std::vector<Part>& parts,
                                              const std::string& bytes);
    // One page of width x height units whose only zoom level lists a tile at
    // each position given (column, row), all of them the one numbered image of
    // column 0, row 0, in the order given.
    static DocumentBuilder sharedImageTiles(float width, float height, int tileSize,
                                            const std::vector<std::pair<int, int>>& positions);
    // One page per size given, in order, each drawn as a page of 64 x 64
    // units (one tile, no photo or thumbnail) that claims the size given,
    // whatever it is: of no area, negative, not a number or extreme.
    static DocumentBuilder sizedPages(const std::vector<std::pair<float, float>>& sizes);
    // A small document that asks for a flood of tiles: a page of 384 x 512
    // units whose coarsest level lists its one real tile first, then tiles
    // outside the page and at the real tile's position, tiles in all.
    static DocumentBuilder tileFlood(int tiles);
    static int tilesAcross(float pageUnits, int level, int tileSize);
};

} // namespace fixture
} // namespace oxlr

#endif
