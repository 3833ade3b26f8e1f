#ifndef BACKEND_OXLR_CORE_PHOTO_H
#define BACKEND_OXLR_CORE_PHOTO_H

#include "backend/oxlr/core/KRMultiLayerRaster.pb.h"

namespace oxlr {
namespace core {

// Holds its own deep copy of one photo placed on a page, so it stays valid
// whatever happens to the table of contents it was taken from.
class Photo {
public:
    explicit Photo(const KRMultiLayerRaster::Document_Photo& message);

    const KRMultiLayerRaster::Document_Photo& message() const;

private:
    KRMultiLayerRaster::Document_Photo m_message;
};

} // namespace core
} // namespace oxlr

#endif
