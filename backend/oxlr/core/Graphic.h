#ifndef BACKEND_OXLR_CORE_GRAPHIC_H
#define BACKEND_OXLR_CORE_GRAPHIC_H

#include "backend/oxlr/core/KRMultiLayerRaster.pb.h"

namespace oxlr {
namespace core {

// Holds its own deep copy of one zoom level of a page, so it stays valid
// whatever happens to the table of contents it was taken from.
class Graphic {
public:
    explicit Graphic(const KRMultiLayerRaster::Document_ZoomLevel& message);

    const KRMultiLayerRaster::Document_ZoomLevel& message() const;

private:
    KRMultiLayerRaster::Document_ZoomLevel m_message;
};

} // namespace core
} // namespace oxlr

#endif
