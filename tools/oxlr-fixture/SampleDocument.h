#ifndef TOOLS_OXLR_FIXTURE_SAMPLEDOCUMENT_H
#define TOOLS_OXLR_FIXTURE_SAMPLEDOCUMENT_H

#include "tools/oxlr-fixture/DocumentBuilder.h"

#include <cstdint>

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
    static int tilesAcross(float pageUnits, int level, int tileSize);
};

} // namespace fixture
} // namespace oxlr

#endif
