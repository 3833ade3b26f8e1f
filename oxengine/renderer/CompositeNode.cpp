/*
 * Keeps a composite's children in a deque and carries each pass down the tree. Updating, drawing,
 * cloning, counting and searching go child by child, and each node locks its own recursive timed
 * mutex before it reads its own list. Drawing and updating walk a copy of the list, so a change
 * made during a pass shows on the next pass. Front and back moves rotate one entry within the
 * list, and the destructor stops every child under the lock. A lock not won by util::lockDeadline
 * is logged, and the call returns its neutral value.
 */
#include "oxengine/renderer/CompositeNode.h"

#include "oxengine/renderer/NodeGeometry.h"
#include "oxengine/renderer/Renderer.h"
#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <boost/thread/locks.hpp>

#include <algorithm>

namespace oxengine {
namespace renderer {

namespace {

// Gives an empty name for an empty pointer, so that a missing node can still be logged.
const char* nameOf(const boost::shared_ptr<Node>& node) { return node ? node->name().c_str() : ""; }

} // namespace

CompositeNode::CompositeNode(Renderer* renderer, const Eigen::Vector3f& size)
    : Node(renderer, size)
{
    // Composites start with culling on, while Node_Impl leaves it off for plain nodes.
    setCullingEnabled(true);
}

CompositeNode::CompositeNode(const CompositeNode& other)
    : Node(other)
{
    for (NodeList::const_iterator it = other.children.begin(); it != other.children.end(); ++it) {
        // A child whose own copy failed (its lock timed out) is left out
        // rather than kept as an empty entry.
        boost::shared_ptr<Node> copy = cloneNode(*it);
        if (copy)
            children.push_back(copy);
    }
}

CompositeNode::~CompositeNode()
{
    // A page view stops its worker when told to, so children are stopped
    // before any of them is released.
    p_stopChildren();
}

void CompositeNode::stop() {}

void CompositeNode::update(double) {}

void CompositeNode::render()
{
    Lock lock(subnodesMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", __func__);
        return;
    }
    // An invisible composite draws nothing below it, so the whole subtree's matrix work is
    // skipped.
    if (!isVisible())
        return;
    // A snapshot, so that a child's drawing cannot invalidate the iteration.
    const NodeList snapshot = children;
    // Children are drawn first to last, so each later child overdraws the earlier ones.
    for (NodeList::const_iterator it = snapshot.begin(); it != snapshot.end(); ++it)
        renderNode(*it);
}

void CompositeNode::dispatchUpdate(double elapsed)
{
    // Before the lock: a subclass's update may take it itself.
    Node::dispatchUpdate(elapsed);

    Lock lock(subnodesMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s for node %s", __func__, name().c_str());
        return;
    }
    // A snapshot: a child's update may add or remove nodes of this list on
    // this same thread, which the recursive lock lets through.
    const NodeList snapshot = children;
    for (NodeList::const_iterator it = snapshot.begin(); it != snapshot.end(); ++it)
        dispatchNodeUpdate(*it, elapsed);
}

boost::shared_ptr<Node> CompositeNode::clone()
{
    Lock lock(subnodesMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", __func__);
        return boost::shared_ptr<Node>();
    }
    // The copy constructor clones the children while this lock keeps the source list still. Parent
    // links are set only afterwards, because setParent needs the copy already held by a shared
    // pointer.
    const boost::shared_ptr<CompositeNode> copy(new CompositeNode(*this));
    for (NodeList::iterator it = copy->children.begin(); it != copy->children.end(); ++it)
        (*it)->setParent(copy);
    return copy;
}

int CompositeNode::count()
{
    Lock lock(subnodesMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", __func__);
        return 0;
    }
    if (!isVisible())
        return 0;
    // Sums recursively: a plain child gives 1 and a nested composite gives its visible leaves. A
    // composite whose children are all invisible, or that has none, gives 0.
    int leaves = 0;
    for (NodeList::const_iterator it = children.begin(); it != children.end(); ++it) {
        if (*it)
            leaves += (*it)->count();
    }
    return leaves;
}

bool CompositeNode::isInBranch(boost::shared_ptr<Node> node)
{
    Lock lock(subnodesMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", __func__);
        return false;
    }
    if (isChild(node))
        return true;
    // Depth-first: this list first, then each child's subtree, where each child locks its own
    // list, always from the top down.
    for (NodeList::const_iterator it = children.begin(); it != children.end(); ++it) {
        if (*it && (*it)->isInBranch(node))
            return true;
    }
    return false;
}

bool CompositeNode::isChild(boost::shared_ptr<Node> node)
{
    Lock lock(subnodesMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", __func__);
        return false;
    }
    // Compares pointers, so only this very node matches, not an equal copy.
    return std::find(children.begin(), children.end(), node) != children.end();
}

bool CompositeNode::isReady() { return true; }

bool CompositeNode::isVisible()
{
    // The test reads no children, so it goes on without the lock.
    Lock lock(subnodesMutex, util::lockDeadline());
    if (!lock.owns_lock())
        OX_LOG_ERROR("Deadlock in %s", __func__);
    if (!isCullingEnabled())
        return true;
    // With culling off the composite always counts as visible; otherwise its box is tested against
    // the renderer's clip rectangle.
    return !isNodeOutOfClipRect(shared_from_this(), renderer());
}

void CompositeNode::bringNodeToFront(boost::shared_ptr<Node> node) { p_moveNode(node, kFront, __func__); }

void CompositeNode::sendNodeToBack(boost::shared_ptr<Node> node) { p_moveNode(node, kBack, __func__); }

void CompositeNode::addNode(boost::shared_ptr<Node> node)
{
    Lock lock(subnodesMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", __func__);
        return;
    }
    // shared_from_this needs this composite to be owned by a shared pointer already. Nothing
    // checks for duplicates, so a node added twice has two entries and is drawn twice.
    node->setParent(boost::static_pointer_cast<CompositeNode>(shared_from_this()));
    children.push_back(node);
}

void CompositeNode::removeNode(boost::shared_ptr<Node> node)
{
    Lock lock(subnodesMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", __func__);
        return;
    }
    // isChild locks the same recursive mutex again on this thread, which the recursive lock
    // allows.
    if (!isChild(node)) {
        OX_LOG_ERROR("trying to remove a node from a composite node that is not a child.");
        return;
    }
    // Erase-remove drops every entry equal to the node, so one call removes a node that was added
    // twice.
    children.erase(std::remove(children.begin(), children.end(), node), children.end());
}

void CompositeNode::removeAllSubnodes()
{
    Lock lock(subnodesMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        OX_LOG_ERROR("Deadlock in %s", __func__);
        return;
    }
    // The children are released without stop, and their weak parent links still point here.
    children.clear();
}

CompositeNode::NodeList& CompositeNode::subnodes() { return children; }

void CompositeNode::dispatchNodeUpdate(const boost::shared_ptr<Node>& child, double elapsed)
{
    if (!child) {
        OX_LOG_ERROR("Empty node found.");
        return;
    }
    child->dispatchUpdate(elapsed);
}

void CompositeNode::renderNode(const boost::shared_ptr<Node>& child)
{
    if (!child) {
        OX_LOG_ERROR("Empty node found.");
        return;
    }
    // A child that is not ready, such as a tile whose texture is still loading, is skipped for
    // this frame only.
    if (!child->isReady())
        return;
    GPU1* gpu = renderer()->gpu();
    // Push, apply the child's model matrix, draw, then pop. The pop restores the parent's
    // model-view for the next sibling and undoes whatever the child multiplied in, such as a
    // tile's scale.
    gpu->pushMatrix(GL_MODELVIEW);
    const Eigen::Matrix4f model = child->transformMatrix();
    gpu->setMatrixMode(GL_MODELVIEW);
    glMultMatrixf(model.data());
    child->render();
    gpu->popMatrix(GL_MODELVIEW);
}

boost::shared_ptr<Node> CompositeNode::cloneNode(const boost::shared_ptr<Node>& child)
{
    // An empty entry clones to empty, and the copy constructor then leaves it out.
    return child ? child->clone() : boost::shared_ptr<Node>();
}

void CompositeNode::p_moveNode(const boost::shared_ptr<Node>& node, Placement placement, const char* function)
{
    Lock lock(subnodesMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        // Logs under the name of the public caller that was passed in, not under p_moveNode.
        util::log(__FILE__, __LINE__, function, util::kLogError, "Deadlock in %s", function);
        return;
    }
    NodeList::iterator found = std::find(children.begin(), children.end(), node);
    if (found == children.end()) {
        util::log(__FILE__, __LINE__, function, util::kLogError, "Node %s is not a child of node %s.", nameOf(node),
                  name().c_str());
        return;
    }
    // For the list [a,b,c,d] and node b: front gives [a,c,d,b], so b is drawn last, and back gives
    // [b,a,c,d]. The other entries keep their order.
    if (placement == kFront)
        std::rotate(found, found + 1, children.end());
    else
        std::rotate(children.begin(), found, found + 1);
}

void CompositeNode::p_stopChildren()
{
    Lock lock(subnodesMutex, util::lockDeadline());
    if (!lock.owns_lock()) {
        // Runs from the destructor, so the log names it explicitly. If the lock is not won, no
        // child is stopped.
        const char* function = "~CompositeNode";
        util::log(__FILE__, __LINE__, function, util::kLogError, "Deadlock in %s for node %s", function,
                  name().c_str());
        return;
    }
    for (NodeList::const_iterator it = children.begin(); it != children.end(); ++it) {
        if (*it)
            (*it)->stop();
    }
}

} // namespace renderer
} // namespace oxengine
