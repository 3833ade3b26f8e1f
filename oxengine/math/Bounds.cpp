/*
 * Stores a box's origin and size behind plain getters and setters. The default is the unit box,
 * size (1, 1, 1), at the origin.
 */
#include "oxengine/math/Bounds.h"

namespace oxengine {
namespace math {

Bounds::Bounds()
    : m_origin(Eigen::Vector3f::Zero())
    , m_size(Eigen::Vector3f::Ones())
{
}

Bounds::Bounds(const Eigen::Vector3f& origin, const Eigen::Vector3f& size)
    : m_origin(origin)
    , m_size(size)
{
}

void Bounds::setOrigin(const Eigen::Vector3f& origin) { m_origin = origin; }

const Eigen::Vector3f& Bounds::origin() const { return m_origin; }

void Bounds::setSize(const Eigen::Vector3f& size) { m_size = size; }

const Eigen::Vector3f& Bounds::size() const { return m_size; }

} // namespace math
} // namespace oxengine
