#include "backend/oxlr/core/Page.h"

namespace oxlr {
namespace core {

Page::Page(const KRMultiLayerRaster::Document_Page& message)
    : m_message(message)
{
}

const KRMultiLayerRaster::Document_Page& Page::message() const
{
    return m_message;
}

} // namespace core
} // namespace oxlr
