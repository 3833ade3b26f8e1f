/*
 * Keeps the tree's root behind a private implementation and runs the per-frame work against it.
 * Update dispatch forwards to the root. Drawing wraps the root's drawing in its model matrix on a
 * pushed model-view stack. The transform query walks parent links from a node up to the root and
 * multiplies their matrices from the top down. Each operation first copies the root pointer, then
 * logs and returns early when no root is set.
 */
#include "oxengine/renderer/SceneGraph.h"

#include "oxengine/renderer/CompositeNode.h"
#include "oxengine/renderer/Node.h"
#include "oxengine/renderer/Renderer.h"
#include "oxengine/util/Log.h"

#include <deque>
#include <string>

namespace oxengine {
namespace renderer {

namespace {

typedef std::deque<boost::shared_ptr<Node> > NodePath;

// The node itself first, then its ancestors upwards, each name followed by "/".
std::string pathText(const NodePath& path)
{
    std::string text;
    // The path is stored root first, so walking it backwards starts at the node; an empty pointer
    // adds a bare "/". For example, root R, parent A and node B give "B/A/R/".
    for (NodePath::const_reverse_iterator it = path.rbegin(); it != path.rend(); ++it)
        text += (*it ? (*it)->name() : std::string()) + "/";
    return text;
}

} // namespace

struct SceneGraph_Impl {
    boost::shared_ptr<Node> root;
};

SceneGraph::SceneGraph()
    : impl(new SceneGraph_Impl)
{
}

SceneGraph::~SceneGraph() = default;

boost::shared_ptr<Node> SceneGraph::rootNode() const { return impl->root; }

void SceneGraph::setRootNode(boost::shared_ptr<Node> root) { impl->root = root; }

void SceneGraph::dispatchUpdate(double elapsed)
{
    // A local reference keeps the root alive even if it is replaced meanwhile.
    const boost::shared_ptr<Node> root = impl->root;
    if (!root) {
        OX_LOG_ERROR("Scene graph root node has not yet been set so can't dispatch any update");
        return;
    }
    root->dispatchUpdate(elapsed);
}

void SceneGraph::render(Renderer* renderer)
{
    const boost::shared_ptr<Node> root = impl->root;
    if (!root) {
        OX_LOG_ERROR("Scene graph root node has not been set.");
        return;
    }
    GPU1* gpu = renderer->gpu();
    // Pushed so the caller's view matrix comes back unchanged after the root's matrix is
    // multiplied in.
    gpu->pushMatrix(GL_MODELVIEW);
    const Eigen::Matrix4f model = root->transformMatrix();
    // glMultMatrixf acts on the current matrix mode, so model-view is selected before multiplying.
    gpu->setMatrixMode(GL_MODELVIEW);
    glMultMatrixf(model.data());
    root->render();
    gpu->popMatrix(GL_MODELVIEW);
}

Eigen::Matrix4f SceneGraph::localTransformForNode(boost::shared_ptr<Node> node)
{
    Eigen::Matrix4f result = Eigen::Matrix4f::Identity();
    const boost::shared_ptr<Node> root = impl->root;
    if (!root) {
        OX_LOG_ERROR("Scene graph root node has not been set.");
        return result;
    }

    // The path holds every node on it alive while the product is formed.
    NodePath path;
    boost::shared_ptr<Node> current = node;
    // Stops at the root, or at a node with no parent; an empty node stops at once.
    while (current && current != root) {
        path.push_front(current);
        current = current->parent();
    }
    path.push_front(root);

    // Reaching an empty parent means the walk never met the root, so the node lies outside this
    // tree.
    if (current != root) {
        OX_LOG_ERROR("trying to compute total tranform for a node that is not in this scene graph.");
        OX_LOG_ERROR("Node path is %s", pathText(path).c_str());
        return result;
    }
    // Multiplying from the root downwards gives R*P*N for root R, parent P and node N: a point in
    // N's frame goes through N's matrix first, then P's, then R's.
    for (NodePath::const_iterator it = path.begin(); it != path.end(); ++it)
        result = result * (*it)->transformMatrix();
    return result;
}

} // namespace renderer
} // namespace oxengine
