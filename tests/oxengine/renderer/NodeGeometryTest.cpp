/*
 * Exercises the node geometry helpers: a node's box in its parent's frame and in its own frame as
 * shaped by position, anchor and transform, an overlap test against a given rectangle, and a clip
 * test against the window through all ancestors' transforms. In the expected edges, top is above
 * bottom, as in {10, 120, 210, 20}.
 */
#include "oxengine/renderer/NodeGeometry.h"

#include "SceneTestSupport.h"
#include "SyslogRecorder.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

using oxengine::math::Rect;
using oxengine::renderer::CompositeNode;
using oxengine::renderer::isNodeOutOfClipRect;
using oxengine::renderer::isNodeOutOfRect;
using oxengine::renderer::nodeRectInOwnFrame;
using oxengine::renderer::nodeRectInParent;
using oxtest::LeafNode;

namespace {

struct Edges {
    float left, top, right, bottom;
};

std::ostream& operator<<(std::ostream& out, const Edges& e)
{
    return out << "(" << e.left << ", " << e.top << ", " << e.right << ", " << e.bottom << ")";
}

::testing::AssertionResult hasEdges(const Rect& r, const Edges& expected)
{
    const Edges actual{r.left, r.top, r.right, r.bottom};
    // Edges are compared within 1e-3, since the corners come from float matrix products.
    if (std::fabs(actual.left - expected.left) <= 1e-3f && std::fabs(actual.top - expected.top) <= 1e-3f &&
        std::fabs(actual.right - expected.right) <= 1e-3f && std::fabs(actual.bottom - expected.bottom) <= 1e-3f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual << ", expected " << expected;
}

// One box case: its placement, its anchor, its transform, and the edges expected in the parent's
// frame and in the node's own frame.
struct Box {
    const char* what;
    Eigen::Vector3f position;
    Eigen::Vector3f anchor;
    Eigen::Matrix4f transform;
    Edges inParent;
    Edges inOwnFrame;
};

std::ostream& operator<<(std::ostream& out, const Box& b) { return out << b.what; }

class NodeRectTest : public ::testing::TestWithParam<Box> {};

TEST_P(NodeRectTest, MapsTheBoxCornersThroughTheModelMatrix)
{
    const Box& b = GetParam();
    // Every case uses a 200 by 100 node.
    boost::shared_ptr<LeafNode> node = boost::make_shared<LeafNode>(nullptr, "n", Eigen::Vector3f(200, 100, 0));
    node->setPosition(b.position);
    node->setAnchor(b.anchor);
    node->setTransform(b.transform);

    EXPECT_TRUE(hasEdges(nodeRectInParent(node), b.inParent));
    EXPECT_TRUE(hasEdges(nodeRectInOwnFrame(node), b.inOwnFrame));
}

// Anchors the node at half its size on each axis.
const Eigen::Vector3f kCentre(0.5f, 0.5f, 0.5f);

Eigen::Matrix4f scale(float s) { return Eigen::Vector4f(s, s, s, 1).asDiagonal(); }

Eigen::Matrix4f mirrorX() { return Eigen::Vector4f(-1, 1, 1, 1).asDiagonal(); }

INSTANTIATE_TEST_SUITE_P(
    Boxes, NodeRectTest,
    ::testing::Values(Box{"unscaled", {10, 20, 0}, kCentre, Eigen::Matrix4f::Identity(), {10, 120, 210, 20}, {0, 100, 200, 0}},
                      Box{"doubled about the centre", {10, 20, 0}, kCentre, scale(2), {-90, 170, 310, -30},
                          {-110, 130, 290, -70}},
                      Box{"doubled about the low corner", {0, 0, 0}, {0, 0, 0}, scale(2), {0, 200, 400, 0},
                          {0, 200, 400, 0}},
                      // Corners are not re-ordered: a mirrored box keeps left > right.
                      Box{"mirrored", {0, 0, 0}, kCentre, mirrorX(), {200, 100, 0, 0}, {200, 100, 0, 0}}));

TEST(NodeOutOfRectTest, NeedsAnOverlapWithPositiveArea)
{
    boost::shared_ptr<LeafNode> node = boost::make_shared<LeafNode>(nullptr, "n", Eigen::Vector3f(100, 100, 0));
    node->setPosition(Eigen::Vector3f(50, 50, 0));
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // The node's box spans (50, 50) to (150, 150), and this rectangle overlaps it.
    EXPECT_FALSE(isNodeOutOfRect(node, Rect(0, 100, 100, 0)));
    // A rectangle given with reversed edges is still treated as overlapping.
    EXPECT_FALSE(isNodeOutOfRect(node, Rect(100, 0, 0, 100))); // reversed edges
    EXPECT_TRUE(isNodeOutOfRect(node, Rect(0, 50, 50, 0)));    // touching corner
    EXPECT_TRUE(isNodeOutOfRect(node, Rect(150, 200, 300, 0))); // touching edge
    EXPECT_TRUE(isNodeOutOfRect(node, Rect(200, 200, 300, 0)));
    // A NaN edge makes the node count as out.
    EXPECT_TRUE(isNodeOutOfRect(node, Rect(0, nan, 100, 0)));
}

class NodeOutOfClipRectTest : public ::testing::Test {
protected:
    NodeOutOfClipRectTest()
        : scene(320, 480)
    {
    }

    boost::shared_ptr<LeafNode> placed(const Eigen::Vector3f& position)
    {
        boost::shared_ptr<LeafNode> node =
            boost::make_shared<LeafNode>(scene.renderer.get(), "n", Eigen::Vector3f(100, 100, 0));
        node->setPosition(position);
        scene.root->addNode(node);
        return node;
    }

    oxtest::Scene scene;
};

TEST_F(NodeOutOfClipRectTest, ComparesTheOwnBoxWithTheWindowInTheNodesFrame)
{
    // Against the 0 to 320 window, a 100 wide box at -99 keeps one unit inside; at -100 it only
    // touches, and at 320 it touches the right edge, so both are out.
    EXPECT_FALSE(isNodeOutOfClipRect(placed({10, 10, 0}), scene.renderer.get()));
    EXPECT_FALSE(isNodeOutOfClipRect(placed({-99, 10, 0}), scene.renderer.get()));
    EXPECT_TRUE(isNodeOutOfClipRect(placed({-100, 10, 0}), scene.renderer.get()));
    EXPECT_TRUE(isNodeOutOfClipRect(placed({-300, 10, 0}), scene.renderer.get()));
    EXPECT_TRUE(isNodeOutOfClipRect(placed({320, 10, 0}), scene.renderer.get()));
}

TEST_F(NodeOutOfClipRectTest, FollowsTheTransformsOfTheAncestors)
{
    // The root scrolled by a whole window to the left takes its children along.
    boost::shared_ptr<LeafNode> node = placed({10, 10, 0});
    // The root's transform applies to every child: the node at x 10 lands at -310.
    scene.root->setTransform(Eigen::Affine3f(Eigen::Translation3f(-320, 0, 0)).matrix());

    EXPECT_TRUE(isNodeOutOfClipRect(node, scene.renderer.get()));
    // A node placed at 330 lands at 10 after the root's shift, inside the window.
    EXPECT_FALSE(isNodeOutOfClipRect(placed({330, 10, 0}), scene.renderer.get()));
}

TEST(NodeOutOfClipRectWithoutOrthographicCameraTest, EveryNodeIsOut)
{
    oxtest::Scene scene(320, 480, false);
    boost::shared_ptr<LeafNode> node = boost::make_shared<LeafNode>(scene.renderer.get(), "n");
    scene.root->addNode(node);

    // In a scene built with false, every node, even the root, counts as out.
    EXPECT_TRUE(isNodeOutOfClipRect(node, scene.renderer.get()));
    EXPECT_TRUE(isNodeOutOfClipRect(scene.root, scene.renderer.get()));
}

} // namespace
