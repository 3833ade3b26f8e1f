#include "oxengine/renderer/SceneGraph.h"

#include "oxengine/renderer/Node.h"

#include "SyslogRecorder.h"

#include <boost/make_shared.hpp>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using oxengine::renderer::Node;
using oxengine::renderer::SceneGraph;
using oxtest::SyslogRecorder;

namespace {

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

const std::string kNoRootForUpdate = "Scene graph root node has not yet been set so can't dispatch any update";
const std::string kNoRoot = "Scene graph root node has not been set.";
const std::string kNotInGraph = "trying to compute total tranform for a node that is not in this scene graph.";

class SceneGraphTest : public ::testing::Test {
protected:
    void SetUp() override { SyslogRecorder::clear(); }

    SceneGraph graph;
};

TEST_F(SceneGraphTest, WithoutRootEachOperationLogsAndDoesNothing)
{
    graph.dispatchUpdate(0.016);
    graph.dispatchUpdate(0.0);
    // No renderer is needed when there is nothing to draw.
    graph.render(nullptr);
    const Eigen::Matrix4f local = graph.localTransformForNode(boost::make_shared<RecordingNode>("n"));

    EXPECT_EQ(2u, SyslogRecorder::count(kNoRootForUpdate));
    EXPECT_EQ(2u, SyslogRecorder::count(kNoRoot));
    EXPECT_EQ(Eigen::Matrix4f::Identity(), local);
}

TEST_F(SceneGraphTest, DispatchesToTheRootByTheNodeRule)
{
    boost::shared_ptr<RecordingNode> root = boost::make_shared<RecordingNode>("r");
    graph.setRootNode(root);

    graph.dispatchUpdate(0.016);
    graph.dispatchUpdate(0.0);
    graph.dispatchUpdate(0.0);

    EXPECT_EQ((std::vector<double>{0.016, 0.0}), root->updates);
    EXPECT_EQ(root, graph.rootNode());
}

TEST_F(SceneGraphTest, AnEmptyRootClearsIt)
{
    graph.setRootNode(boost::make_shared<RecordingNode>("r"));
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

    EXPECT_EQ(root->transformMatrix(), graph.localTransformForNode(root));
    EXPECT_TRUE(SyslogRecorder::messages().empty());
}

TEST_F(SceneGraphTest, ANodeOutsideTheTreeGivesTheIdentityAndItsPath)
{
    boost::shared_ptr<RecordingNode> root = boost::make_shared<RecordingNode>("r");
    root->setPosition(Eigen::Vector3f(10, 20, 0));
    graph.setRootNode(root);
    boost::shared_ptr<RecordingNode> stray = boost::make_shared<RecordingNode>("n");
    stray->setPosition(Eigen::Vector3f(5, 5, 0));

    EXPECT_EQ(Eigen::Matrix4f::Identity(), graph.localTransformForNode(stray));
    EXPECT_EQ(Eigen::Matrix4f::Identity(), graph.localTransformForNode(boost::shared_ptr<Node>()));

    EXPECT_EQ(2u, SyslogRecorder::count(kNotInGraph));
    EXPECT_TRUE(SyslogRecorder::contains("Node path is n/r/"));
    EXPECT_TRUE(SyslogRecorder::contains("Node path is r/"));
}

} // namespace
