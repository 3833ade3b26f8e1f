#ifndef OXENGINE_RENDERER_NODEGEOMETRY_H
#define OXENGINE_RENDERER_NODEGEOMETRY_H

#include "oxengine/math/Rect.h"

#include <boost/shared_ptr.hpp>

namespace oxengine {
namespace renderer {

class Node;
class Renderer;

// Rectangles of a node's box, mapped through its model matrix by the
// (left, top) and (right, bottom) corners only, without re-ordering them.
// The node must not be empty.

// The node's box in its parent's frame.
math::Rect nodeRectInParent(boost::shared_ptr<Node> node);
// The node's box in its own frame, with the stored transform applied once
// more about the anchor point: for an unscaled, unscrolled node (0, h, w, 0).
math::Rect nodeRectInOwnFrame(boost::shared_ptr<Node> node);
// True when the node's own box and the renderer's visible window in the
// node's frame do not overlap with positive area; always true without an
// orthographic camera.
bool isNodeOutOfClipRect(boost::shared_ptr<Node> node, Renderer* renderer);
// True when the node's box in its parent's frame misses the rectangle.
bool isNodeOutOfRect(boost::shared_ptr<Node> node, const math::Rect& rect);

} // namespace renderer
} // namespace oxengine

#endif
