#include "oxengine/renderer/NodeGeometry.h"

#include "oxengine/renderer/Node.h"
#include "oxengine/renderer/Renderer.h"

#include <algorithm>
#include <cmath>

namespace oxengine {
namespace renderer {

namespace {

Eigen::Vector2f mapCorner(const Eigen::Matrix4f& m, float x, float y)
{
    const Eigen::Vector4f mapped = m * Eigen::Vector4f(x, y, 0.f, 1.f);
    return Eigen::Vector2f(mapped.x(), mapped.y());
}

math::Rect mapRect(const Eigen::Matrix4f& m, const math::Rect& r)
{
    return math::Rect(mapCorner(m, r.left, r.top), mapCorner(m, r.right, r.bottom));
}

bool hasNaNEdge(const math::Rect& r)
{
    return std::isnan(r.left) || std::isnan(r.top) || std::isnan(r.right) || std::isnan(r.bottom);
}

// Overlap with positive area of the two rectangles taken with their edges in
// either order; touching edges do not overlap, and a NaN edge overlaps nothing.
bool overlap(const math::Rect& a, const math::Rect& b)
{
    if (hasNaNEdge(a) || hasNaNEdge(b))
        return false;
    const float lowX = std::max(std::min(a.left, a.right), std::min(b.left, b.right));
    const float highX = std::min(std::max(a.left, a.right), std::max(b.left, b.right));
    const float lowY = std::max(std::min(a.bottom, a.top), std::min(b.bottom, b.top));
    const float highY = std::min(std::max(a.bottom, a.top), std::max(b.bottom, b.top));
    return lowX < highX && lowY < highY;
}

} // namespace

math::Rect nodeRectInParent(boost::shared_ptr<Node> node)
{
    const Eigen::Vector3f& size = node->size();
    return mapRect(node->transformMatrix(), math::Rect(0.f, size.y(), size.x(), 0.f));
}

math::Rect nodeRectInOwnFrame(boost::shared_ptr<Node> node)
{
    const Eigen::Vector3f& size = node->size();
    const Eigen::Vector3f& position = node->position();
    const math::Rect shifted(-position.x(), size.y() - position.y(), size.x() - position.x(), -position.y());
    return mapRect(node->transformMatrix(), shifted);
}

bool isNodeOutOfClipRect(boost::shared_ptr<Node> node, Renderer* renderer)
{
    // Without a renderer nothing can be seen, as without an orthographic camera.
    const math::Rect clip = renderer ? renderer->clipRectForNode(node) : math::Rect();
    return !overlap(clip, nodeRectInOwnFrame(node));
}

bool isNodeOutOfRect(boost::shared_ptr<Node> node, const math::Rect& rect)
{
    return !overlap(nodeRectInParent(node), rect);
}

} // namespace renderer
} // namespace oxengine
