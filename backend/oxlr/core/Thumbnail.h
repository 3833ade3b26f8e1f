#ifndef BACKEND_OXLR_CORE_THUMBNAIL_H
#define BACKEND_OXLR_CORE_THUMBNAIL_H

#include "backend/oxlr/core/KRMultiLayerRaster.pb.h"

namespace oxlr {
namespace core {

// Holds its own deep copy of one thumbnail of a page, so it stays valid
// whatever happens to the table of contents it was taken from.
class Thumbnail {
public:
    explicit Thumbnail(const KRMultiLayerRaster::Document_Thumbnail& message);

    const KRMultiLayerRaster::Document_Thumbnail& message() const;

private:
    KRMultiLayerRaster::Document_Thumbnail m_message;
};

} // namespace core
} // namespace oxlr

#endif
