#ifndef BACKEND_OXLR_CORE_PAGE_H
#define BACKEND_OXLR_CORE_PAGE_H

#include "backend/oxlr/core/KRMultiLayerRaster.pb.h"

namespace oxlr {
namespace core {

// Holds its own deep copy of a page of the table of contents, with all its zoom levels, tiles, photos and thumbnails, so it stays valid
// whatever happens to the table of contents it was taken from.
class Page {
public:
    explicit Page(const KRMultiLayerRaster::Document_Page& message);

    const KRMultiLayerRaster::Document_Page& message() const;

private:
    KRMultiLayerRaster::Document_Page m_message;
};

} // namespace core
} // namespace oxlr

#endif
