#ifndef OXENGINE_RENDERER_NODE_H
#define OXENGINE_RENDERER_NODE_H

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <Eigen/Core>

#include <memory>
#include <string>

namespace oxengine {
namespace renderer {

class CompositeNode;
class Renderer;
struct Node_Impl;

// An element of the scene: a box of a given size placed at a position in its
// parent's frame, with a free transform applied about a relative anchor.
// Geometry setters ignore values equal to the stored ones (up to a relative
// 1e-5) and otherwise flag the node for the next zero-elapsed update, so that
// rebuilds run only after a real change. Nodes are always owned through
// boost::shared_ptr; a parent holds its children strongly, a child its parent
// weakly. No lock is taken here: whichever thread owns the node writes it.
class Node : public boost::enable_shared_from_this<Node> {
public:
    // The renderer is not owned; nodes reach the GL wrapper and the clip
    // rectangle through it.
    explicit Node(Renderer* renderer);
    Node(Renderer* renderer, const Eigen::Vector3f& size);
    // Copies every field except the parent link: a copy belongs to no tree.
    Node(const Node& other);
    Node& operator=(const Node&) = delete;
    virtual ~Node();

    // Called by the parent before it lets go of its children.
    virtual void stop();
    virtual void update(double elapsed) = 0;
    virtual void render() = 0;
    virtual void setPosition(const Eigen::Vector3f& position);
    virtual const Eigen::Vector3f& position() const;
    virtual void setSize(const Eigen::Vector3f& size);
    virtual const Eigen::Vector3f& size() const;
    // A non-zero elapsed time always updates; the zero pass updates only a
    // flagged node, clearing the flag first so that update may set it again.
    virtual void dispatchUpdate(double elapsed);
    virtual boost::shared_ptr<Node> clone() = 0;
    // Leaves drawn below this node.
    virtual int count();
    virtual bool isInBranch(boost::shared_ptr<Node> node) = 0;
    virtual bool isChild(boost::shared_ptr<Node> node) = 0;
    // A node that is not ready is skipped by its parent when drawing.
    virtual bool isReady() = 0;

    Renderer* renderer() const;
    void setNeedsUpdate(bool needsUpdate);
    bool needsUpdate() const;
    const Eigen::Vector3f& anchor() const;
    void setAnchor(const Eigen::Vector3f& anchor);
    const Eigen::Matrix4f& transform() const;
    void setTransform(const Eigen::Matrix4f& transform);
    // Maps the node's own frame into its parent's frame: the stored transform
    // applied about the anchor point, then the move to the position.
    Eigen::Matrix4f transformMatrix() const;
    void setCullingEnabled(bool enabled);
    bool isCullingEnabled() const;
    const std::string& name() const;
    void setName(const std::string& name);
    // The parent if it is still alive; otherwise logs and returns empty.
    boost::shared_ptr<CompositeNode> parent() const;
    void setParent(const boost::shared_ptr<CompositeNode>& parent);

private:
    template <typename Value>
    void p_storeIfChanged(Value& stored, const Value& value);

    std::unique_ptr<Node_Impl> impl;
};

} // namespace renderer
} // namespace oxengine

#endif
