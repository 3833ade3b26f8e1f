#ifndef BACKEND_OXLR_CORE_SUBSTREAM_H
#define BACKEND_OXLR_CORE_SUBSTREAM_H

#include "backend/oxlr/core/KRMultiLayerRaster.pb.h"

namespace oxlr {
namespace core {

// Holds its own deep copy of the byte range of one image inside the document file, so it stays valid
// whatever happens to the table of contents it was taken from.
class Substream {
public:
    explicit Substream(KRMultiLayerRaster::Document_Substream message);

    const KRMultiLayerRaster::Document_Substream& message() const;

private:
    KRMultiLayerRaster::Document_Substream m_message;
};

} // namespace core
} // namespace oxlr

#endif
