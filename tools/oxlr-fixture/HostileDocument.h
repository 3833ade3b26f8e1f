#ifndef TOOLS_OXLR_FIXTURE_HOSTILEDOCUMENT_H
#define TOOLS_OXLR_FIXTURE_HOSTILEDOCUMENT_H

#include "tools/oxlr-fixture/DocumentBuilder.h"

namespace oxlr {
namespace fixture {

// Small, well-formed documents that ask the reader to hold far more pixels
// than any real page would, each in several pages so that paging moves the
// load around. Images of one colour are shared: many records may name the same
// bytes, so the files stay small however much they ask for.
class HostileDocument {
public:
    static constexpr int kPages = 4;
    static constexpr int kHugeTileSide = 4096;
    static constexpr int kHugeTileLevels = 3;
    static constexpr int kPhotosPerPage = 32;
    static constexpr int kPhotoSide = 4096;
    static constexpr int kTinyTiles = 65536;
    static constexpr int kHugeThumbnailPages = 8;
    static constexpr int kHugeThumbnailSide = 4095;

    // Pages of 16384 x 16384 units cut into 4096 x 4096 tiles: 16, 64 and 256
    // tiles at levels 0 to 2, each a complete image of 4096 x 4096 pixels.
    static DocumentBuilder hugeTiles();
    // Pages of 768 x 1024 units with an ordinary pyramid of two levels of
    // 256-pixel tiles and 32 photos of 4096 x 4096 pixels each.
    static DocumentBuilder manyPhotos();
    // Square pages, each just large enough for its tiles of 1 x 1 pixel, one
    // at every position in row order: 65,536 fill a page of 256 x 256. The
    // first page holds the number given (1,048,576 fill 1024 x 1024), the
    // others 65,536 each, which keeps a flood of a first page a small file.
    static DocumentBuilder tinyTiles(int firstPageTiles = kTinyTiles);
    // Eight pages of 768 x 1024 units with an ordinary pyramid of two levels,
    // each with a thumbnail of 4095 x 4095 pixels of its own: the largest
    // image there is, and a side short of a power of two, so that its
    // decoding also resamples it.
    static DocumentBuilder hugeThumbnails();
};

} // namespace fixture
} // namespace oxlr

#endif
