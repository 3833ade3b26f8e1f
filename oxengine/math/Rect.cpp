/*
 * Implements the rectangle operations: insets that are logged and refused when they leave no room,
 * a transform about an anchor, and intersection. Overlap tests sort each rectangle's edges first,
 * so reversed rectangles compare by the area they cover.
 */
#include "oxengine/math/Rect.h"

#include "oxengine/util/Log.h"

#include <algorithm>
#include <cmath>

namespace oxengine {
namespace math {

namespace {

Eigen::Vector2f mapCorner(const Eigen::Matrix4f& m, float x, float y)
{
    // z is 0 and w is 1; the result's z and w are dropped with no perspective divide.
    const Eigen::Vector4f mapped = m * Eigen::Vector4f(x, y, 0.f, 1.f);
    return Eigen::Vector2f(mapped.x(), mapped.y());
}

} // namespace

Rect::Rect()
    : left(0.f)
    , top(0.f)
    , right(0.f)
    , bottom(0.f)
{
}

Rect::Rect(float left, float top, float right, float bottom)
    : left(left)
    , top(top)
    , right(right)
    , bottom(bottom)
{
}

Rect::Rect(const Eigen::Vector2f& topLeft, const Eigen::Vector2f& bottomRight)
    : left(topLeft.x())
    , top(topLeft.y())
    , right(bottomRight.x())
    , bottom(bottomRight.y())
{
}

void Rect::insets(float topBorder, float bottomBorder, float leftBorder, float rightBorder)
{
    if (leftBorder + rightBorder >= width() || topBorder + bottomBorder >= height()) {
        OX_LOG_ERROR("Invalid insets, borders are larger then rect");
        return;
    }
    // With y up, the top border lowers top and the bottom border raises bottom: (0, 10, 10, 0)
    // inset by 1 on every side becomes (1, 9, 9, 1).
    left += leftBorder;
    top -= topBorder;
    right -= rightBorder;
    bottom += bottomBorder;
}

void Rect::transform(const Eigen::Matrix4f& m, const Eigen::Vector3f& anchor)
{
    // Example: (0, 10, 10, 0) with anchor (0.5, 0.5, any) pivots about (5, 5); the anchor's z is
    // not read.
    const Eigen::Vector3f pivot(left + width() * anchor.x(), bottom + height() * anchor.y(), 0.f);
    // T(pivot) * m * T(-pivot) for an affine m, without reading m's last row.
    Eigen::Matrix4f aboutPivot = m;
    aboutPivot.block<3, 1>(0, 3) = m.block<3, 1>(0, 3) + pivot - m.block<3, 3>(0, 0) * pivot;

    const Eigen::Vector2f topLeft = mapCorner(aboutPivot, left, top);
    const Eigen::Vector2f bottomRight = mapCorner(aboutPivot, right, bottom);
    left = topLeft.x();
    top = topLeft.y();
    right = bottomRight.x();
    bottom = bottomRight.y();
}

Rect Rect::intersection(const Rect& other) const
{
    if (!p_overlaps(other))
        return Rect();
    // Takes the inner edge on each side, as the edges of an ordered rectangle call for.
    return Rect(std::max(left, other.left), std::min(top, other.top), std::min(right, other.right),
                std::max(bottom, other.bottom));
}

bool Rect::p_overlaps(const Rect& other) const
{
    // std::min and std::max drop a NaN or keep it depending on the order of
    // their arguments, which would make the answer depend on the operand order.
    if (p_hasNaNEdge() || other.p_hasNaNEdge())
        return false;
    const float lowX = std::max(std::min(left, right), std::min(other.left, other.right));
    const float highX = std::min(std::max(left, right), std::max(other.left, other.right));
    const float lowY = std::max(std::min(bottom, top), std::min(other.bottom, other.top));
    const float highY = std::min(std::max(bottom, top), std::max(other.bottom, other.top));
    // Strict comparisons: rectangles that only share an edge do not overlap. Example: (0, 10, 10,
    // 0) and (10, 10, 20, 0) give lowX = highX = 10.
    return lowX < highX && lowY < highY;
}

bool Rect::p_hasNaNEdge() const
{
    return std::isnan(left) || std::isnan(top) || std::isnan(right) || std::isnan(bottom);
}

} // namespace math
} // namespace oxengine
