/*
 * Copies one thumbnail message on construction and answers a const reference to that copy.
 */
#include "backend/oxlr/core/Thumbnail.h"

namespace oxlr {
namespace core {

Thumbnail::Thumbnail(const KRMultiLayerRaster::Document_Thumbnail& message)
    : m_message(message)
{
}

const KRMultiLayerRaster::Document_Thumbnail& Thumbnail::message() const
{
    return m_message;
}

} // namespace core
} // namespace oxlr
