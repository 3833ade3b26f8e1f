/*
 * Copies one photo message on construction and answers a const reference to that copy.
 */
#include "backend/oxlr/core/Photo.h"

namespace oxlr {
namespace core {

Photo::Photo(const KRMultiLayerRaster::Document_Photo& message)
    : m_message(message)
{
}

const KRMultiLayerRaster::Document_Photo& Photo::message() const
{
    return m_message;
}

} // namespace core
} // namespace oxlr
