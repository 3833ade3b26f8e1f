/*
 * Holds the node's state behind a pointer: geometry, flags, name and a weak parent link. A copy
 * takes every field except the parent link. A geometry setter compares the new value with a
 * relative tolerance. On a real change it holds a renderer transaction while it writes and sets
 * the update flag, which the next zero-elapsed pass of dispatchUpdate consumes. transformMatrix
 * combines position, anchor and free transform into the matrix the parent applies before drawing.
 */
#include "oxengine/renderer/Node.h"

#include "oxengine/math/Bounds.h"
#include "oxengine/renderer/Renderer.h"
#include "oxengine/util/Log.h"

#include <boost/weak_ptr.hpp>

namespace oxengine {
namespace renderer {

namespace {

// Values closer than this, relative to the smaller of them, count as equal.
const float kGeometryPrecision = 1e-5f;

// Held by every effective geometry write. A node made without a renderer
// writes without one.
boost::shared_ptr<Renderer::Transaction> transactionOf(Renderer* renderer)
{
    if (!renderer)
        return boost::shared_ptr<Renderer::Transaction>();
    return renderer->transaction();
}

} // namespace

struct Node_Impl {
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    Node_Impl(Renderer* renderer, const Eigen::Vector3f& size)
        : renderer(renderer)
        , anchor(0.5f, 0.5f, 0.5f)
        , position(Eigen::Vector3f::Zero())
        , transform(Eigen::Matrix4f::Identity())
        , bounds(Eigen::Vector3f::Zero(), size)
        , needsUpdate(true)
        , cullingEnabled(false)
    {
    }

    // Copies every field, the parent link included; Node's copy constructor then resets that link.
    Node_Impl(const Node_Impl& other) = default;

    Renderer* renderer;
    Eigen::Vector3f anchor;
    Eigen::Vector3f position;
    Eigen::Matrix4f transform;
    math::Bounds bounds;
    bool needsUpdate;
    // Weak, so that parent and child do not own each other in a cycle.
    boost::weak_ptr<CompositeNode> parent;
    bool cullingEnabled;
    std::string name;
};

Node::Node(Renderer* renderer)
    : impl(new Node_Impl(renderer, Eigen::Vector3f::Ones()))
{
}

Node::Node(Renderer* renderer, const Eigen::Vector3f& size)
    : impl(new Node_Impl(renderer, size))
{
}

Node::Node(const Node& other)
    : boost::enable_shared_from_this<Node>()
    , impl(new Node_Impl(*other.impl))
{
    impl->parent.reset();
}

Node::~Node() = default;

void Node::stop() {}

void Node::setPosition(const Eigen::Vector3f& position) { p_storeIfChanged(impl->position, position); }

const Eigen::Vector3f& Node::position() const { return impl->position; }

void Node::setSize(const Eigen::Vector3f& size)
{
    // Relative test: stored (100,50,0) against (100.0005,50,0) differs by 0.0005, which is under
    // 1e-5 times about 111.8. The call is therefore ignored, with no transaction and no flag.
    if (impl->bounds.size().isApprox(size, kGeometryPrecision))
        return;
    // Taken before the write and held to the end of the method, so the size and the flag are both
    // set while it lives.
    const boost::shared_ptr<Renderer::Transaction> transaction = transactionOf(impl->renderer);
    impl->bounds.setSize(size);
    impl->needsUpdate = true;
}

const Eigen::Vector3f& Node::size() const { return impl->bounds.size(); }

void Node::dispatchUpdate(double elapsed)
{
    // A timed pass updates but leaves the flag untouched; only a zero pass clears it.
    if (elapsed != 0.0) {
        update(elapsed);
        return;
    }
    if (!impl->needsUpdate)
        return;
    impl->needsUpdate = false;
    update(0.0);
}

int Node::count() { return 1; }

Renderer* Node::renderer() const { return impl->renderer; }

void Node::setNeedsUpdate(bool needsUpdate) { impl->needsUpdate = needsUpdate; }

bool Node::needsUpdate() const { return impl->needsUpdate; }

const Eigen::Vector3f& Node::anchor() const { return impl->anchor; }

void Node::setAnchor(const Eigen::Vector3f& anchor) { p_storeIfChanged(impl->anchor, anchor); }

const Eigen::Matrix4f& Node::transform() const { return impl->transform; }

void Node::setTransform(const Eigen::Matrix4f& transform) { p_storeIfChanged(impl->transform, transform); }

Eigen::Matrix4f Node::transformMatrix() const
{
    // Example: size (100,50,0) with the default anchor gives an anchor point of (50,25,0). A 90°
    // turn about z moves it to (-25,50,0), so position (10,0,0) gives a translation of (85,-25,0).
    // The anchor then lands on position plus anchor point, (60,25,0).
    const Eigen::Vector3f anchorPoint = impl->bounds.size().cwiseProduct(impl->anchor);
    Eigen::Matrix4f matrix = impl->transform;
    // T(position + A) * X * T(-A) for an affine X, leaving X's last row as it is.
    matrix.block<3, 1>(0, 3) += impl->position + anchorPoint;
    matrix.block<3, 1>(0, 3) -= impl->transform.block<3, 3>(0, 0) * anchorPoint;
    return matrix;
}

void Node::setCullingEnabled(bool enabled) { impl->cullingEnabled = enabled; }

bool Node::isCullingEnabled() const { return impl->cullingEnabled; }

const std::string& Node::name() const { return impl->name; }

void Node::setName(const std::string& name) { impl->name = name; }

boost::shared_ptr<CompositeNode> Node::parent() const
{
    boost::shared_ptr<CompositeNode> parent = impl->parent.lock();
    if (!parent)
        OX_LOG_ERROR("Parent node %s has been destroyed !", impl->name.c_str());
    return parent;
}

void Node::setParent(const boost::shared_ptr<CompositeNode>& parent) { impl->parent = parent; }

template <typename Value>
void Node::p_storeIfChanged(Value& stored, const Value& value)
{
    // The tolerance scales with the smaller norm, so from a stored zero vector any non-zero value
    // counts as a change, and zero against zero counts as equal.
    if (stored.isApprox(value, kGeometryPrecision))
        return;
    const boost::shared_ptr<Renderer::Transaction> transaction = transactionOf(impl->renderer);
    stored = value;
    impl->needsUpdate = true;
}

} // namespace renderer
} // namespace oxengine
