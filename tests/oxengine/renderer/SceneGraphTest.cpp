/*
 * Tests for SceneGraph, alone or inside a renderer. Updates and renders go to the root node, and a
 * node's local transform is built from the model matrices on the path down from the root. When the
 * graph has no root, each call logs and does nothing. When a node is not under the root, the
 * transform is the identity and the node's path is logged. Rendering brackets the root's own draw
 * between a push and a pop of the matrix stack.
 */
#include "oxengine/renderer/SceneGraph.h"

#include "oxengine/renderer/Node.h"

#include "SceneTestSupport.h"
#include "SyslogRecorder.h"

#include <boost/make_shared.hpp>
#include <Eigen/Geometry>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using oxengine::renderer::CompositeNode;
using oxengine::renderer::Node;
using oxplatform::GLESCall;
using oxplatform::GLESRecorder;
using ::testing::ElementsAre;
using oxengine::renderer::SceneGraph;
using oxtest::SyslogRecorder;

namespace {

// A node with no renderer and a 100 × 50 size. It keeps each elapsed time it is given and counts
// its renders. Its own update and render make no GL calls, so every recorded GL call comes from
// the scene graph.
class RecordingNode : public Node {
public:
    explicit RecordingNode(const std::string& name)
        : Node(nullptr, Eigen::Vector3f(100, 50, 0))
    {
        setName(name);
    }

    void update(double elapsed) override { updates.push_back(elapsed); }
    void render() override { ++renders; }
    boost::shared_ptr<Node> clone() override { return boost::make_shared<RecordingNode>(*this); }
    bool isInBranch(boost::shared_ptr<Node>) override { return false; }
    bool isChild(boost::shared_ptr<Node>) override { return false; }
    bool isReady() override { return true; }

    std::vector<double> updates;
    int renders = 0;
};

const std::string kSource = "oxengine/renderer/SceneGraph.cpp";
const std::string kNodeSource = "oxengine/renderer/Node.cpp";
// The exact messages the tests count, copied as the scene graph logs them.
const std::string kNoRootForUpdate = "Scene graph root node has not yet been set so can't dispatch any update";
const std::string kNoRoot = "Scene graph root node has not been set.";
const std::string kNotInGraph = "trying to compute total tranform for a node that is not in this scene graph.";

class SceneGraphTest : public ::testing::Test {
protected:
    void SetUp() override { SyslogRecorder::clear(); }

    SceneGraph graph;
};

// Each of the two updates logs the update message. The render and the transform query each log
// kNoRoot, which gives the count of 2.
TEST_F(SceneGraphTest, WithoutRootEachOperationLogsAndDoesNothing)
{
    graph.dispatchUpdate(0.016);
    graph.dispatchUpdate(0.0);
    // No renderer is needed when there is nothing to draw.
    graph.render(nullptr);
    const Eigen::Matrix4f local = graph.localTransformForNode(boost::make_shared<RecordingNode>("n"));

    EXPECT_EQ(2u, SyslogRecorder::count(kNoRootForUpdate));
    EXPECT_EQ(2u, SyslogRecorder::count(kNoRoot));
    EXPECT_EQ(0u, oxplatform::GLESRecorder::calls().size());
    EXPECT_EQ(Eigen::Matrix4f::Identity(), local);
}

TEST_F(SceneGraphTest, DispatchesToTheRootByTheNodeRule)
{
    boost::shared_ptr<RecordingNode> root = boost::make_shared<RecordingNode>("r");
    graph.setRootNode(root);

    graph.dispatchUpdate(0.016);
    graph.dispatchUpdate(0.0);
    graph.dispatchUpdate(0.0);

    // Of the three updates, the second zero in a row does not reach the root, so it records only
    // two elapsed times.
    EXPECT_EQ((std::vector<double>{0.016, 0.0}), root->updates);
    EXPECT_EQ(root, graph.rootNode());
}

TEST_F(SceneGraphTest, AnEmptyRootClearsIt)
{
    graph.setRootNode(boost::make_shared<RecordingNode>("r"));
    // An empty pointer leaves the graph rootless, so the update that follows logs like a graph
    // that never had a root.
    graph.setRootNode(boost::shared_ptr<Node>());

    graph.dispatchUpdate(0.016);

    EXPECT_FALSE(graph.rootNode());
    EXPECT_EQ(1u, SyslogRecorder::count(kNoRootForUpdate));
}

TEST_F(SceneGraphTest, TheRootsLocalTransformIsItsModelMatrix)
{
    boost::shared_ptr<RecordingNode> root = boost::make_shared<RecordingNode>("r");
    root->setPosition(Eigen::Vector3f(10, 20, 0));
    root->setTransform(Eigen::Matrix4f(Eigen::Vector4f(2, 2, 1, 1).asDiagonal()));
    graph.setRootNode(root);

    // For the root itself, no product is taken: position (10, 20) with a 2 × 2 scale gives exactly
    // the root's own matrix, and neither source file logs anything.
    EXPECT_EQ(root->transformMatrix(), graph.localTransformForNode(root));
    EXPECT_TRUE(oxtest::recordsFrom(kSource).empty());
    EXPECT_TRUE(oxtest::recordsFrom(kNodeSource).empty());
}

TEST_F(SceneGraphTest, ANodeOutsideTheTreeGivesTheIdentityAndItsPath)
{
    boost::shared_ptr<RecordingNode> root = boost::make_shared<RecordingNode>("r");
    root->setPosition(Eigen::Vector3f(10, 20, 0));
    graph.setRootNode(root);
    boost::shared_ptr<RecordingNode> stray = boost::make_shared<RecordingNode>("n");
    stray->setPosition(Eigen::Vector3f(5, 5, 0));

    // Neither the stray node nor a null pointer is under r. Each gives the identity and its own
    // log line.
    EXPECT_EQ(Eigen::Matrix4f::Identity(), graph.localTransformForNode(stray));
    EXPECT_EQ(Eigen::Matrix4f::Identity(), graph.localTransformForNode(boost::shared_ptr<Node>()));

    EXPECT_EQ(2u, SyslogRecorder::count(kNotInGraph));
    // The path lists the node first and then its ancestors up to the root, each name followed by a
    // slash. For the null pointer, only the root's name appears.
    EXPECT_TRUE(SyslogRecorder::contains("Node path is n/r/"));
    EXPECT_TRUE(SyslogRecorder::contains("Node path is r/"));
}

Eigen::Matrix4f translation(float x, float y) { return Eigen::Affine3f(Eigen::Translation3f(x, y, 0)).matrix(); }

// Reads the first 16 floats of the call as a column-major 4 × 4 matrix, which is Eigen's default
// order.
Eigen::Matrix4f matrixOf(const GLESCall& call) { return Eigen::Map<const Eigen::Matrix4f>(call.floats.data()); }

// The scene graph inside a renderer sized 320 × 480, its root a composite.
class SceneGraphInRendererTest : public ::testing::Test {
protected:
    // Setting up the scene makes the 320 × 480 composite the renderer's root. The log is cleared
    // afterwards, so only messages from the test body are counted.
    SceneGraphInRendererTest()
        : scene(320, 480)
        , sceneGraph(scene.renderer->sceneGraph())
    {
        SyslogRecorder::clear();
    }

    boost::shared_ptr<CompositeNode> composite(const std::string& name, const Eigen::Vector3f& position)
    {
        // A 100 × 100 composite tied to the scene's renderer. It is not attached to anything until
        // a test adds it.
        boost::shared_ptr<CompositeNode> node =
            boost::make_shared<CompositeNode>(scene.renderer.get(), Eigen::Vector3f(100, 100, 0));
        node->setName(name);
        node->setPosition(position);
        return node;
    }

    oxtest::Scene scene;
    SceneGraph* sceneGraph;
};

TEST_F(SceneGraphInRendererTest, ComposesTheModelMatricesFromTheRootDown)
{
    scene.root->setTransform(translation(-320, 0));
    boost::shared_ptr<CompositeNode> child = composite("x", Eigen::Vector3f(10, 20, 0));
    child->setTransform(Eigen::Matrix4f(Eigen::Vector4f(2, 2, 1, 1).asDiagonal()));
    boost::shared_ptr<oxtest::LeafNode> grandchild = boost::make_shared<oxtest::LeafNode>(nullptr, "g");
    grandchild->setPosition(Eigen::Vector3f(3, 4, 0));
    child->addNode(grandchild);
    scene.root->addNode(child);

    // The matrices multiply root-first. For example, the root's shift by -320 applies last to a
    // point already scaled and placed by the child's matrix.
    EXPECT_EQ(scene.root->transformMatrix() * child->transformMatrix(), sceneGraph->localTransformForNode(child));
    const Eigen::Matrix4f local = sceneGraph->localTransformForNode(grandchild);
    EXPECT_EQ(scene.root->transformMatrix() * child->transformMatrix() * grandchild->transformMatrix(), local);
    EXPECT_TRUE(oxtest::recordsFrom(kSource).empty());
    EXPECT_TRUE(oxtest::recordsFrom(kNodeSource).empty());
}

TEST_F(SceneGraphInRendererTest, ASubtreeOutsideTheTreeGivesTheIdentityAndItsPath)
{
    // p is never added to the scene's root, so n's chain of parents does not reach the graph.
    boost::shared_ptr<CompositeNode> detached = composite("p", Eigen::Vector3f(10, 20, 0));
    boost::shared_ptr<oxtest::LeafNode> node = boost::make_shared<oxtest::LeafNode>(nullptr, "n");
    detached->addNode(node);

    EXPECT_EQ(Eigen::Matrix4f::Identity(), sceneGraph->localTransformForNode(node));

    EXPECT_TRUE(SyslogRecorder::contains(kNotInGraph));
    EXPECT_TRUE(SyslogRecorder::contains("Node path is n/p/root/"));
    // The walk stopped at p, whose parent link was never set.
    EXPECT_TRUE(SyslogRecorder::contains("Parent node p has been destroyed !"));
}

TEST_F(SceneGraphInRendererTest, RenderDrawsTheRootInItsFrameAndRestoresTheMatrix)
{
    // A separate graph whose root has no renderer. The scene's renderer only supplies the recorded
    // GL context.
    boost::shared_ptr<RecordingNode> root = boost::make_shared<RecordingNode>("r");
    root->setPosition(Eigen::Vector3f(10, 20, 0));
    SceneGraph graph;
    graph.setRootNode(root);

    graph.render(scene.renderer.get());

    EXPECT_EQ(1, root->renders);
    // With the identity model transform, the node's position (10, 20) alone gives the multiplied
    // matrix, a pure translation.
    EXPECT_THAT(oxtest::glCallNames(), ElementsAre("glPushMatrix", "glMultMatrixf", "glPopMatrix"));
    EXPECT_EQ(translation(10, 20), matrixOf(GLESRecorder::callsNamed("glMultMatrixf")[0]));
}

TEST_F(SceneGraphInRendererTest, RenderWithoutRootLeavesTheMatrixStackAlone)
{
    // With no root, render logs once and pushes nothing, so the matrix stack is left unbalanced by
    // nothing.
    SceneGraph graph;

    graph.render(scene.renderer.get());

    EXPECT_TRUE(GLESRecorder::calls().empty());
    EXPECT_EQ(1u, SyslogRecorder::count(kNoRoot));
}

} // namespace
