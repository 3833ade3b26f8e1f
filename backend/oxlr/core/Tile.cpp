/*
 * Copies one tile message on construction and answers a const reference to it.
 */
#include "backend/oxlr/core/Tile.h"

namespace oxlr {
namespace core {

Tile::Tile(const KRMultiLayerRaster::Document_Tile& message)
    : m_message(message)
{
}

const KRMultiLayerRaster::Document_Tile& Tile::message() const
{
    return m_message;
}

} // namespace core
} // namespace oxlr
