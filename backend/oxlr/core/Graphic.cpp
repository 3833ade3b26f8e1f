/*
 * Copies one zoom level message on construction and answers a const reference to that copy.
 */
#include "backend/oxlr/core/Graphic.h"

namespace oxlr {
namespace core {

Graphic::Graphic(const KRMultiLayerRaster::Document_ZoomLevel& message)
    : m_message(message)
{
}

const KRMultiLayerRaster::Document_ZoomLevel& Graphic::message() const
{
    return m_message;
}

} // namespace core
} // namespace oxlr
