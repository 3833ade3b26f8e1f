/*
 * Exercises CompositeNode's child list: adding, removing and moving children, searching the
 * branch, counting leaves with culling against the window, rendering, update dispatch, cloning,
 * destruction, and a worker changing the list during drawing. The fixture builds every node on one
 * 320 by 480 oxtest::Scene and clears the syslog capture, so log assertions see only the current
 * test's output. Each leaf made through leaf() is also kept by name in a map, so a test can reach
 * it later and it stays alive apart from its parent. Results are read through names(), through
 * LeafNode counters such as renders, updates and stops, and through the GLESRecorder and
 * SyslogRecorder captures.
 */
#include "oxengine/renderer/CompositeNode.h"

#include "SceneTestSupport.h"
#include "SyslogRecorder.h"

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

using oxengine::renderer::CompositeNode;
using oxengine::renderer::Node;
using oxplatform::GLESCall;
using oxplatform::GLESRecorder;
using oxtest::LeafNode;
using oxtest::SyslogRecorder;
using ::testing::ElementsAre;

namespace {

// Log records are filtered by this source path, so only messages logged from the composite's own
// code count in the order and error tests.
const std::string kSource = "oxengine/renderer/CompositeNode.cpp";

typedef boost::shared_ptr<LeafNode> Leaf;
typedef boost::shared_ptr<CompositeNode> Composite;

// Identity with x and y in the last column; for example, (10, 20) is the matrix that the render
// test expects glMultMatrixf to receive for leaf "a".
Eigen::Matrix4f translation(float x, float y) { return Eigen::Affine3f(Eigen::Translation3f(x, y, 0)).matrix(); }

// Reads a recorded call's float arguments as a column-major 4 by 4 matrix, Eigen's default layout;
// the call must carry at least 16 floats.
Eigen::Matrix4f matrixOf(const GLESCall& call) { return Eigen::Map<const Eigen::Matrix4f>(call.floats.data()); }

class CompositeNodeTest : public ::testing::Test {
protected:
    // The window is 320 wide and 480 high, which is what the culling and visibility cases measure
    // against.
    CompositeNodeTest()
        : scene(320, 480)
    {
        SyslogRecorder::clear();
    }

    // A second leaf with the same name replaces the map entry, and the earlier node then lives
    // only as long as its other owners.
    Leaf leaf(const std::string& name, const Eigen::Vector3f& position = Eigen::Vector3f::Zero())
    {
        Leaf node = boost::make_shared<LeafNode>(scene.renderer.get(), name);
        node->setPosition(position);
        leaves[name] = node;
        return node;
    }

    // The default 100 by 100 box is the size the visibility cases count with; the name is set
    // after construction.
    Composite composite(const std::string& name, const Eigen::Vector3f& size = Eigen::Vector3f(100, 100, 0))
    {
        Composite node = boost::make_shared<CompositeNode>(scene.renderer.get(), size);
        node->setName(name);
        return node;
    }

    // The names of the children in list order.
    static std::vector<std::string> names(Composite parent)
    {
        std::vector<std::string> result;
        // Walks subnodes() in stored order, so a node added twice shows up twice.
        for (const boost::shared_ptr<Node>& child : parent->subnodes())
            result.push_back(child->name());
        return result;
    }

    oxtest::Scene scene;
    // Holds a strong reference to every leaf made through leaf(); a test clears it when it needs
    // the composite to be the last owner.
    std::map<std::string, Leaf> leaves;
};

TEST_F(CompositeNodeTest, AddNodeAppendsAndAdoptsTheNode)
{
    Composite parent = composite("p");
    Leaf a = leaf("a");
    Leaf b = leaf("b");

    parent->addNode(a);
    parent->addNode(b);

    EXPECT_THAT(names(parent), ElementsAre("a", "b"));
    // addNode sets the child's parent link to the composite.
    EXPECT_EQ(parent, a->parent());
    EXPECT_TRUE(parent->isChild(a));
    // A node that was never added is not a child, even though it was built on the same renderer.
    EXPECT_FALSE(parent->isChild(leaf("stranger")));
}

TEST_F(CompositeNodeTest, ANodeAddedTwiceIsRemovedWithBothEntries)
{
    Composite parent = composite("p");
    Leaf a = leaf("a");
    parent->addNode(a);
    parent->addNode(leaf("b"));
    // Adding a node that is already a child appends a second entry; it is not rejected.
    parent->addNode(a);
    ASSERT_THAT(names(parent), ElementsAre("a", "b", "a"));

    // One call drops both entries of "a", so only "b" remains.
    parent->removeNode(a);

    EXPECT_THAT(names(parent), ElementsAre("b"));
    // Removal does not orphan the node: its link stays as it was.
    EXPECT_EQ(parent, a->parent());
    // The stops counter stays at zero, so removal does not call stop on the node.
    EXPECT_EQ(0, a->stops);
}

TEST_F(CompositeNodeTest, RemovingANodeThatIsNotAChildLogsAndChangesNothing)
{
    Composite parent = composite("p");
    parent->addNode(leaf("a"));

    // "b" is a fresh leaf and never a child, so the list stays unchanged and an error is logged.
    parent->removeNode(leaf("b"));

    EXPECT_THAT(names(parent), ElementsAre("a"));
    EXPECT_TRUE(SyslogRecorder::contains("trying to remove a node from a composite node that is not a child."));
}

TEST_F(CompositeNodeTest, RemoveAllSubnodesReleasesTheChildrenWithoutStoppingThem)
{
    Composite parent = composite("p");
    parent->addNode(leaf("a"));
    parent->addNode(leaf("b"));
    // The weak pointer shows when the last owner lets go of "a" without keeping it alive itself.
    boost::weak_ptr<LeafNode> a = leaves["a"];
    // Once the map is cleared, the composite is the only owner of both leaves.
    leaves.clear();

    parent->removeAllSubnodes();

    EXPECT_TRUE(parent->subnodes().empty());
    // An expired pointer proves that removeAllSubnodes dropped the composite's references rather
    // than only hiding the children.
    EXPECT_TRUE(a.expired());
}

// One move case: the label printed as the case name, bringNodeToFront when toFront is true and
// sendNodeToBack otherwise, the leaf to move, and the expected order. The front is the end of the
// list and the back is its start.
struct Reordering {
    const char* what;
    bool toFront;
    const char* node;
    std::vector<std::string> expected;
};

// gtest prints a parameter through this operator, so each case appears under its label.
std::ostream& operator<<(std::ostream& out, const Reordering& r) { return out << r.what; }

class CompositeNodeOrderTest : public CompositeNodeTest, public ::testing::WithParamInterface<Reordering> {};

TEST_P(CompositeNodeOrderTest, MovesOneEntryAndKeepsTheOthersInOrder)
{
    const Reordering& r = GetParam();
    Composite parent = composite("p");
    for (const char* name : {"a", "b", "c"})
        parent->addNode(leaf(name));

    if (r.toFront)
        parent->bringNodeToFront(leaves[r.node]);
    else
        parent->sendNodeToBack(leaves[r.node]);

    EXPECT_EQ(r.expected, names(parent));
    // No record from the composite's source appears, so moving a real child logs nothing, even
    // when it is already in place.
    EXPECT_TRUE(oxtest::recordsFrom(kSource).empty());
}

// For example, "last to back" moves c from index 2 to index 0, which gives c, a, b; the other two
// leaves keep their relative order.
INSTANTIATE_TEST_SUITE_P(Moves, CompositeNodeOrderTest,
                         ::testing::Values(Reordering{"middle to front", true, "b", {"a", "c", "b"}},
                                           Reordering{"first to front", true, "a", {"b", "c", "a"}},
                                           Reordering{"front to front", true, "c", {"a", "b", "c"}},
                                           Reordering{"last to back", false, "c", {"c", "a", "b"}},
                                           Reordering{"middle to back", false, "b", {"b", "a", "c"}},
                                           Reordering{"back to back", false, "a", {"a", "b", "c"}}));

TEST_F(CompositeNodeTest, MovingANodeThatIsNotAChildLogsItsNameAndChangesNothing)
{
    Composite parent = composite("p");
    parent->addNode(leaf("a"));
    parent->addNode(leaf("b"));

    // Each call to leaf("stranger") builds a new node that is not a child, so both moves fail.
    parent->bringNodeToFront(leaf("stranger"));
    parent->sendNodeToBack(leaf("stranger"));

    EXPECT_THAT(names(parent), ElementsAre("a", "b"));
    const std::vector<oxtest::SyslogRecord> records = oxtest::recordsFrom(kSource);
    // There is exactly one record per failed move, in call order.
    ASSERT_EQ(2u, records.size());
    // The format names the method, and the message carries the node's own name.
    EXPECT_NE(std::string::npos, records[0].format.find(":bringNodeToFront "));
    EXPECT_NE(std::string::npos, records[1].format.find(":sendNodeToBack "));
    for (const oxtest::SyslogRecord& record : records) {
        EXPECT_NE(std::string::npos, record.format.find("Error:"));
        EXPECT_NE(std::string::npos, record.message.find("stranger"));
    }
}

TEST_F(CompositeNodeTest, IsInBranchFindsNodesAtAnyDepth)
{
    Composite parent = composite("p");
    Composite middle = composite("m");
    Leaf deep = leaf("deep");
    middle->addNode(deep);
    parent->addNode(leaf("a"));
    parent->addNode(middle);

    // isInBranch finds direct children and the composite child itself.
    EXPECT_TRUE(parent->isInBranch(leaves["a"]));
    EXPECT_TRUE(parent->isInBranch(middle));
    // It also descends into child composites, unlike isChild at the next line.
    EXPECT_TRUE(parent->isInBranch(deep));
    EXPECT_FALSE(parent->isChild(deep));
    EXPECT_FALSE(parent->isInBranch(leaf("stranger")));
    // The search goes downward only: a child composite does not find its own parent in its branch.
    EXPECT_FALSE(middle->isInBranch(parent));
}

TEST_F(CompositeNodeTest, CountsTheLeavesOfVisibleComposites)
{
    Composite parent = composite("p");
    Composite inner = composite("inner");
    for (const char* name : {"a", "b"})
        parent->addNode(leaf(name));
    for (const char* name : {"c", "d", "e"})
        inner->addNode(leaf(name));
    parent->addNode(inner);
    scene.root->addNode(parent);

    // Only leaves are counted: p's two direct leaves plus inner's three make 5, and the composites
    // add nothing.
    EXPECT_EQ(5, parent->count());
    // An empty composite counts 0.
    EXPECT_EQ(0, composite("empty")->count());

    // Beyond the right edge of the 320 wide window.
    inner->setPosition(Eigen::Vector3f(400, 0, 0));
    // Inner's box spans x 400 to 500, entirely past 320, so its three leaves drop out and only p's
    // two remain.
    EXPECT_EQ(2, parent->count());
    // With culling off, inner counts again even though it is off screen.
    inner->setCullingEnabled(false);
    EXPECT_EQ(5, parent->count());
}

struct Placement {
    const char* what;
    Eigen::Vector3f position;
    bool visible;
};

std::ostream& operator<<(std::ostream& out, const Placement& p) { return out << p.what; }

class CompositeNodeVisibilityTest : public CompositeNodeTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(CompositeNodeVisibilityTest, IsVisibleWhenItsBoxOverlapsTheWindow)
{
    const Placement& p = GetParam();
    Composite node = composite("n");
    node->setPosition(p.position);
    scene.root->addNode(node);

    // Visibility needs an overlap with positive area: a box that only touches an edge, as in the
    // "touching" cases, is invisible.
    EXPECT_EQ(p.visible, node->isVisible());
    node->setCullingEnabled(false);
    // With culling off, isVisible is true wherever the node is placed.
    EXPECT_TRUE(node->isVisible());
}

// The window is (0, 0) to (320, 480); the composite is 100 × 100.
INSTANTIATE_TEST_SUITE_P(Placements, CompositeNodeVisibilityTest,
                         ::testing::Values(Placement{"inside", {10, 10, 0}, true},
                                           Placement{"across the left edge", {-50, 10, 0}, true},
                                           Placement{"touching the left edge", {-100, 10, 0}, false},
                                           Placement{"left of the window", {-200, 10, 0}, false},
                                           Placement{"touching the top edge", {10, 480, 0}, false},
                                           Placement{"above the window", {10, 600, 0}, false}));

TEST_F(CompositeNodeTest, NothingIsVisibleWithoutAnOrthographicCamera)
{
    // The false argument builds a scene in which, as shown below, neither a composite nor the root
    // counts as visible.
    oxtest::Scene perspective(320, 480, false);
    Composite node = boost::make_shared<CompositeNode>(perspective.renderer.get(), Eigen::Vector3f(100, 100, 0));
    perspective.root->addNode(node);

    EXPECT_FALSE(node->isVisible());
    EXPECT_FALSE(perspective.root->isVisible());
}

TEST_F(CompositeNodeTest, RenderDrawsEachReadyChildInItsOwnFrame)
{
    Composite parent = composite("p");
    parent->addNode(leaf("a", Eigen::Vector3f(10, 20, 0)));
    parent->addNode(leaf("hidden"));
    parent->addNode(leaf("b", Eigen::Vector3f(30, 40, 0)));
    // With ready cleared, the hidden leaf gets no render call and no push, multiply or pop of its
    // own, so only two matrix frames appear.
    leaves["hidden"]->ready = false;
    scene.root->addNode(parent);

    parent->render();

    EXPECT_EQ(1, leaves["a"]->renders);
    EXPECT_EQ(0, leaves["hidden"]->renders);
    EXPECT_EQ(1, leaves["b"]->renders);
    // The mode is already the model-view one, so no glMatrixMode reaches GL.
    EXPECT_THAT(oxtest::glCallNames(), ElementsAre("glPushMatrix", "glMultMatrixf", "glPopMatrix", "glPushMatrix",
                                                   "glMultMatrixf", "glPopMatrix"));
    // The products come in list order: index 0 is leaf a and index 1 is leaf b, and each is that
    // leaf's position as a translation.
    const std::vector<GLESCall> products = GLESRecorder::callsNamed("glMultMatrixf");
    EXPECT_EQ(translation(10, 20), matrixOf(products[0]));
    EXPECT_EQ(translation(30, 40), matrixOf(products[1]));
}

TEST_F(CompositeNodeTest, AnInvisibleCompositeDrawsNothingOfItsSubtree)
{
    Composite parent = composite("p");
    Composite inner = composite("inner");
    inner->addNode(leaf("a"));
    parent->addNode(inner);
    // At x = -500 the 100 wide box ends at -400, left of the window, so the parent is culled.
    parent->setPosition(Eigen::Vector3f(-500, 0, 0));
    scene.root->addNode(parent);

    parent->render();

    EXPECT_EQ(0, leaves["a"]->renders);
    // Culling stops the render before any child, so not even a push or pop reaches GL.
    EXPECT_TRUE(GLESRecorder::calls().empty());
}

TEST_F(CompositeNodeTest, DispatchUpdateVisitsParentsBeforeChildrenInListOrder)
{
    // This and the next local class only log their names in update, which gives the visit order.
    class OrderNode : public LeafNode {
    public:
        OrderNode(const std::string& name, std::vector<std::string>& log)
            : LeafNode(nullptr, name)
            , m_log(log)
        {
        }
        void update(double) override { m_log.push_back(name()); }

    private:
        std::vector<std::string>& m_log;
    };
    class OrderComposite : public CompositeNode {
    public:
        OrderComposite(const std::string& name, std::vector<std::string>& log)
            : CompositeNode(nullptr, Eigen::Vector3f::Ones())
            , m_log(log)
        {
            setName(name);
        }
        void update(double) override { m_log.push_back(name()); }

    private:
        std::vector<std::string>& m_log;
    };
    std::vector<std::string> order;
    Composite top = boost::make_shared<OrderComposite>("top", order);
    Composite middle = boost::make_shared<OrderComposite>("middle", order);
    middle->addNode(boost::make_shared<OrderNode>("grandchild", order));
    top->addNode(boost::make_shared<OrderNode>("first", order));
    top->addNode(middle);
    top->addNode(boost::make_shared<OrderNode>("last", order));

    // dispatchUpdate updates the node itself and then each child in list order, recursing into
    // composites before moving to the next sibling.
    top->dispatchUpdate(0.016);

    // Depth-first pre-order: middle's grandchild comes before top's last child.
    EXPECT_THAT(order, ElementsAre("top", "first", "middle", "grandchild", "last"));
}

TEST_F(CompositeNodeTest, TheZeroPassUpdatesOnlyTheFlaggedNodes)
{
    Composite top = composite("top");
    Composite middle = composite("middle");
    Leaf grandchild = leaf("grandchild");
    Leaf sibling = leaf("sibling");
    middle->addNode(grandchild);
    top->addNode(middle);
    top->addNode(sibling);
    // An initial zero pass, with its updates cleared afterwards, so only the second pass's calls
    // are checked.
    top->dispatchUpdate(0.0);
    grandchild->updates.clear();
    sibling->updates.clear();

    // Only the grandchild is flagged; the pass still reaches it two levels down, through middle.
    grandchild->setNeedsUpdate(true);
    top->dispatchUpdate(0.0);

    EXPECT_EQ(std::vector<double>{0.0}, grandchild->updates);
    // The unflagged sibling gets nothing from a zero-elapsed pass.
    EXPECT_TRUE(sibling->updates.empty());
    // The zero pass clears the flag after the update.
    EXPECT_FALSE(grandchild->needsUpdate());
}

TEST_F(CompositeNodeTest, AChildMayReorderItsParentWhileBeingUpdated)
{
    class FrontSeeker : public LeafNode {
    public:
        using LeafNode::LeafNode;
        void update(double elapsed) override
        {
            LeafNode::update(elapsed);
            // This moves the seeker to the end of the very list that is being dispatched.
            parent()->bringNodeToFront(shared_from_this());
        }
    };
    Composite parent = composite("p");
    boost::shared_ptr<FrontSeeker> seeker = boost::make_shared<FrontSeeker>(nullptr, "seeker");
    parent->addNode(seeker);
    parent->addNode(leaf("a"));
    parent->addNode(leaf("b"));

    parent->dispatchUpdate(0.016);

    // The move took effect: the seeker is now at the front, which is the end of the list.
    EXPECT_THAT(names(parent), ElementsAre("a", "b", "seeker"));
    // Each child is updated exactly once, so the move during dispatch neither skipped a sibling
    // nor visited the seeker a second time.
    EXPECT_EQ(1u, seeker->updates.size());
    EXPECT_EQ(1u, leaves["a"]->updates.size());
    EXPECT_EQ(1u, leaves["b"]->updates.size());
}

TEST_F(CompositeNodeTest, CloneCopiesTheSubtreeWithLinksIntoTheCopy)
{
    Composite source = composite("source");
    Composite inner = composite("inner");
    inner->addNode(leaf("deep", Eigen::Vector3f(3, 4, 0)));
    source->addNode(leaf("tile"));
    source->addNode(inner);
    scene.root->addNode(source);
    SyslogRecorder::clear();

    // clone returns a Node pointer; the cast confirms that the copy is itself a CompositeNode.
    Composite copy = boost::dynamic_pointer_cast<CompositeNode>(source->clone());

    ASSERT_TRUE(copy);
    // The copy has no parent, even though the source hangs under the root.
    EXPECT_FALSE(copy->parent());
    EXPECT_THAT(names(copy), ElementsAre("tile", "inner"));
    // The children are new objects, not the source's leaves shared into the copy.
    EXPECT_NE(leaves["tile"], copy->subnodes()[0]);
    EXPECT_EQ(copy, copy->subnodes()[0]->parent());
    Composite innerCopy = boost::dynamic_pointer_cast<CompositeNode>(copy->subnodes()[1]);
    ASSERT_TRUE(innerCopy);
    EXPECT_NE(inner, innerCopy);
    EXPECT_EQ(copy, innerCopy->parent());
    ASSERT_EQ(1u, innerCopy->subnodes().size());
    // Parent links point into the copy at every depth, not back at the source tree.
    EXPECT_EQ(innerCopy, innerCopy->subnodes()[0]->parent());
    // Child state such as position is carried over into the copy.
    EXPECT_EQ(Eigen::Vector3f(3, 4, 0), innerCopy->subnodes()[0]->position());
    EXPECT_TRUE(copy->isCullingEnabled());

    // The source, its parent link and its grandchild's link are untouched by the clone.
    EXPECT_THAT(names(source), ElementsAre("tile", "inner"));
    EXPECT_EQ(scene.root, source->parent());
    EXPECT_EQ(inner, leaves["deep"]->parent());
}

TEST_F(CompositeNodeTest, DestructionStopsEachChildOnceInOrderBeforeReleasingThem)
{
    class StopNode : public LeafNode {
    public:
        StopNode(const std::string& name, std::vector<std::string>& log)
            : LeafNode(nullptr, name)
            , m_log(log)
        {
        }
        ~StopNode() override { m_log.push_back("~" + name()); }
        void stop() override { m_log.push_back("stop " + name()); }

    private:
        std::vector<std::string>& m_log;
    };
    std::vector<std::string> log;
    {
        Composite parent = composite("p");
        parent->addNode(boost::make_shared<StopNode>("a", log));
        parent->addNode(boost::make_shared<StopNode>("b", log));
    }

    // There are four entries: two stop calls and then two destructor entries. The order of the
    // destructors is not checked.
    ASSERT_EQ(4u, log.size());
    // Stop runs once for each child in list order, and both stops come before either child is
    // destroyed.
    EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 2), ElementsAre("stop a", "stop b"));
}

TEST_F(CompositeNodeTest, ANodeWhoseParentIsGoneLogsItsOwnName)
{
    Leaf orphan = leaf("orphan");
    // The composite is a temporary, destroyed at the end of this statement, so the orphan is left
    // with an expired parent link.
    composite("p")->addNode(orphan);

    EXPECT_FALSE(orphan->parent());
    // By the time parent() has returned empty, the log holds a message that names the orphan.
    EXPECT_TRUE(SyslogRecorder::contains("Parent node orphan has been destroyed !"));
}

// A page view's worker fills layers and swaps lists while the drawing thread
// updates, counts and draws the same composite.
TEST_F(CompositeNodeTest, AWorkerMayChangeTheListWhileTheTreeIsUpdatedAndDrawn)
{
    // The layer covers the whole window, so it is visible and is rendered each frame.
    Composite layer = composite("layer", Eigen::Vector3f(320, 480, 0));
    scene.root->addNode(layer);
    std::atomic<bool> done(false);

    // The worker adds 200 leaves and empties the list after every twentieth one (i = 19, 39, ...,
    // 199), so its last step leaves the list empty.
    boost::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            // These leaves stay out of the leaves map, so the composite is their only owner and
            // removeAllSubnodes destroys them.
            layer->addNode(boost::make_shared<LeafNode>(scene.renderer.get(), "t"));
            if (i % 20 == 19)
                layer->removeAllSubnodes();
        }
        done = true;
    });
    int frames = 0;
    // Drawing goes on until the worker is done and at least 10 frames have run, so some frames
    // overlap the worker.
    while (!done || frames < 10) {
        // Each frame runs a timed pass, a zero pass, a count and a render, which covers every
        // reader of the list.
        layer->dispatchUpdate(0.016);
        layer->dispatchUpdate(0.0);
        layer->count();
        scene.root->render();
        ++frames;
    }
    worker.join();

    // The worker's final removeAllSubnodes, at i = 199, leaves nothing to count.
    EXPECT_EQ(0, layer->count());
}

} // namespace
