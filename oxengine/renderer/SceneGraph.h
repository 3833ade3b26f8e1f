#ifndef OXENGINE_RENDERER_SCENEGRAPH_H
#define OXENGINE_RENDERER_SCENEGRAPH_H

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <Eigen/Core>

#include <memory>

namespace oxengine {
namespace renderer {

class Node;
class Renderer;
struct SceneGraph_Impl;

// Holds the root of the node tree that the renderer updates and draws every
// frame; the tree below the root belongs to the composite nodes. Drawing
// thread only.
class SceneGraph : private boost::noncopyable {
public:
    SceneGraph();
    ~SceneGraph();

    boost::shared_ptr<Node> rootNode() const;
    // An empty pointer clears the root.
    void setRootNode(boost::shared_ptr<Node> root);

    void dispatchUpdate(double elapsed);
    // Draws the tree under the model-view matrix in force (the camera's view),
    // which it leaves as it found it.
    void render(Renderer* renderer);
    // The product of the model matrices from the root down to the node, the
    // root's included: maps the node's frame to world coordinates. The
    // identity (logged) for a node that is not in this tree.
    Eigen::Matrix4f localTransformForNode(boost::shared_ptr<Node> node);

private:
    std::unique_ptr<SceneGraph_Impl> impl;
};

} // namespace renderer
} // namespace oxengine

#endif
