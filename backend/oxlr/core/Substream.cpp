/*
 * Takes the range message by value and moves it in, so a temporary argument is never copied.
 */
#include "backend/oxlr/core/Substream.h"

#include <utility>

namespace oxlr {
namespace core {

Substream::Substream(KRMultiLayerRaster::Document_Substream message)
    : m_message(std::move(message))
{
}

const KRMultiLayerRaster::Document_Substream& Substream::message() const
{
    return m_message;
}

} // namespace core
} // namespace oxlr
