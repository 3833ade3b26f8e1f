#ifndef TOOLS_OXLR_FIXTURE_SAMPLEDOCUMENT_H
#define TOOLS_OXLR_FIXTURE_SAMPLEDOCUMENT_H

#include "tools/oxlr-fixture/DocumentBuilder.h"

#include <cstdint>
#include <string>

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

    // Which image of the first page a hostile document replaces.
    enum class Part { Tile, Photo, Thumbnail };

    static DocumentBuilder make(const Options& options);
    // The sample with one image of its first page replaced by the bytes
    // given: the second tile of the coarsest level, the first photo or the
    // thumbnail.
    static DocumentBuilder withImageReplaced(const Options& options, Part part, const std::string& bytes);
    // One page of tiles whose bytes are repeatable noise, about payloadBytes in all.
    static DocumentBuilder large(uint64_t payloadBytes);
    static int tilesAcross(float pageUnits, int level, int tileSize);
};

} // namespace fixture
} // namespace oxlr

#endif
