#ifndef BACKEND_OXLR_CORE_PAGE_H
#define BACKEND_OXLR_CORE_PAGE_H

#include "backend/oxlr/core/KRMultiLayerRaster.pb.h"

#include <boost/shared_ptr.hpp>

namespace oxlr {
namespace core {

// A page of the table of contents, with all its zoom levels, tiles, photos
// and thumbnails. It shares the parsed table of contents, which nothing
// changes once parsed, and keeps it alive: a page may list millions of tiles,
// and the reader asks for its pages many times a frame.
class Page {
public:
    // Keeps its own copy of the message.
    explicit Page(const KRMultiLayerRaster::Document_Page& message);
    // Shares a message that the pointer keeps alive.
    explicit Page(const boost::shared_ptr<const KRMultiLayerRaster::Document_Page>& message);

    const KRMultiLayerRaster::Document_Page& message() const;

private:
    boost::shared_ptr<const KRMultiLayerRaster::Document_Page> m_message;
};

} // namespace core
} // namespace oxlr

#endif
