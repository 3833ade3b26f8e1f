#ifndef BACKEND_OXLR_CORE_TILE_H
#define BACKEND_OXLR_CORE_TILE_H

#include "backend/oxlr/core/KRMultiLayerRaster.pb.h"

namespace oxlr {
namespace core {

// Holds its own deep copy of one tile of a zoom level, so it stays valid
// whatever happens to the table of contents it was taken from.
class Tile {
public:
    explicit Tile(const KRMultiLayerRaster::Document_Tile& message);

    const KRMultiLayerRaster::Document_Tile& message() const;

private:
    KRMultiLayerRaster::Document_Tile m_message;
};

} // namespace core
} // namespace oxlr

#endif
