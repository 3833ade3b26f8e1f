/*
 * Wraps a page message behind a shared pointer: either a fresh copy of its own, or one that shares
 * and keeps alive the parsed table of contents.
 */
#include "backend/oxlr/core/Page.h"

#include <boost/make_shared.hpp>

namespace oxlr {
namespace core {

Page::Page(const KRMultiLayerRaster::Document_Page& message)
    : m_message(boost::make_shared<KRMultiLayerRaster::Document_Page>(message))
{
}

Page::Page(const boost::shared_ptr<const KRMultiLayerRaster::Document_Page>& message)
    : m_message(message)
{
}

const KRMultiLayerRaster::Document_Page& Page::message() const
{
    return *m_message;
}

} // namespace core
} // namespace oxlr
