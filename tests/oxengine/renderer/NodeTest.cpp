/*
 * Tests for the renderer's Node base class, run through a minimal concrete subclass that records
 * every elapsed time passed to update. They check how dispatchUpdate treats the needs-update flag.
 * A zero elapsed time updates only a flagged node and clears the flag, while a nonzero one always
 * updates and leaves the flag alone. They also check that vector and matrix setters flag and store
 * only changes beyond a relative tolerance, and how transformMatrix combines anchor, size,
 * position and transform. The rest cover a new node's defaults, what clone keeps, and the error
 * record left when a node without a parent is asked for it.
 */
#include "oxengine/renderer/Node.h"

#include "SyslogRecorder.h"

#include <boost/make_shared.hpp>
#include <Eigen/Core>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using oxengine::renderer::Node;
using oxtest::SyslogRecorder;

namespace {

// The smallest concrete node: it remembers the elapsed times it was updated with.
class RecordingNode : public Node {
public:
    // Passes a null renderer to Node, so these nodes are built without any renderer; the size goes
    // straight to the base constructor.
    explicit RecordingNode(const Eigen::Vector3f& size)
        : Node(nullptr, size)
    {
    }
    // Leaves the size to Node's own default, which DefaultsOfANewNode expects to be (1, 1, 1).
    RecordingNode()
        : Node(nullptr)
    {
    }

    // Only update has an effect: each call appends its elapsed time, so a test can read both how
    // often and with what values the node was updated.
    void update(double elapsed) override { updates.push_back(elapsed); }
    void render() override {}
    // Copies through RecordingNode's implicit copy constructor, so the copy also carries the
    // recorded updates; ACopyKeepsTheFieldsButBelongsToNoParent checks what the Node part keeps.
    boost::shared_ptr<Node> clone() override { return boost::make_shared<RecordingNode>(*this); }
    // Fixed answers: no branch, no children and ready at once, so nothing here depends on tree
    // membership.
    bool isInBranch(boost::shared_ptr<Node>) override { return false; }
    bool isChild(boost::shared_ptr<Node>) override { return false; }
    bool isReady() override { return true; }

    // Elapsed times in call order; settledNode empties it after the creation pass.
    std::vector<double> updates;
};

// Homogeneous scale diag(x, y, z, 1): scale(2, 2, 1) doubles x and y and leaves z and w as they
// are.
Eigen::Matrix4f scale(float x, float y, float z) { return Eigen::Vector4f(x, y, z, 1.f).asDiagonal(); }

// Homogeneous translation: the identity with (x, y, z) in the last column.
Eigen::Matrix4f translation(float x, float y, float z)
{
    return Eigen::Affine3f(Eigen::Translation3f(x, y, z)).matrix();
}

::testing::AssertionResult matrixNear(const Eigen::Matrix4f& actual, const Eigen::Matrix4f& expected)
{
    // Passes when no element differs by more than 1e-4. Products of float matrices rarely match
    // exactly, so exact EXPECT_EQ is kept for matrices that are stored rather than computed.
    if ((actual - expected).cwiseAbs().maxCoeff() <= 1e-4f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got\n" << actual << "\nexpected\n" << expected;
}

// The format Node logs when parent() finds no parent, with %s where the node's name goes. The
// parentless-root test matches it against a record's format, not its message.
const std::string kParentGone = "Parent node %s has been destroyed !";

class NodeTest : public ::testing::Test {
protected:
    // The recorder is shared by the whole process, so each test starts it empty and counts only
    // its own records.
    void SetUp() override { SyslogRecorder::clear(); }

    // A node whose flag has been consumed, so that a setter's effect shows.
    boost::shared_ptr<RecordingNode> settledNode(const Eigen::Vector3f& size = Eigen::Vector3f::Ones())
    {
        boost::shared_ptr<RecordingNode> node = boost::make_shared<RecordingNode>(size);
        // A new node is flagged; this zero pass consumes the flag and records one 0.0 update.
        node->dispatchUpdate(0.0);
        // Drops that creation update so a test sees only the updates its own steps cause.
        node->updates.clear();
        return node;
    }
};

TEST_F(NodeTest, ANewNodeIsUpdatedOnceByTheZeroPass)
{
    boost::shared_ptr<RecordingNode> node = boost::make_shared<RecordingNode>();
    ASSERT_TRUE(node->needsUpdate());

    // The first zero pass updates the flagged node with 0.0 and clears the flag. The second finds
    // the flag clear and does nothing, which leaves one recorded update.
    node->dispatchUpdate(0.0);
    node->dispatchUpdate(0.0);

    EXPECT_EQ(std::vector<double>{0.0}, node->updates);
    EXPECT_FALSE(node->needsUpdate());
}

TEST_F(NodeTest, AnElapsedTimeAlwaysUpdatesAndLeavesTheFlagAsItWas)
{
    // Runs once with the flag set and once with it clear. In both, a nonzero elapsed time updates
    // the node exactly once and dispatchUpdate leaves the flag as it found it.
    for (bool flagged : {true, false}) {
        boost::shared_ptr<RecordingNode> node = settledNode();
        node->setNeedsUpdate(flagged);

        node->dispatchUpdate(0.016);

        EXPECT_EQ(std::vector<double>{0.016}, node->updates);
        EXPECT_EQ(flagged, node->needsUpdate());
    }
}

TEST_F(NodeTest, AnUpdateMayFlagTheNodeAgainForTheNextZeroPass)
{
    // Sets the flag again from inside update, after the dispatch has consumed it, so the next zero
    // pass sees it.
    class ReflaggingNode : public RecordingNode {
    public:
        void update(double elapsed) override
        {
            RecordingNode::update(elapsed);
            setNeedsUpdate(true);
        }
    };
    boost::shared_ptr<ReflaggingNode> node = boost::make_shared<ReflaggingNode>();

    node->dispatchUpdate(0.0);
    node->dispatchUpdate(0.0);

    // One update per zero pass: the first consumes the creation flag, update re-flags the node,
    // and the second consumes that.
    EXPECT_EQ(2u, node->updates.size());
}

// One parameter row: the value set first, the value set next, and whether that second set counts
// as a change to be flagged and stored.
struct VectorChange {
    const char* what;
    Eigen::Vector3f from;
    Eigen::Vector3f to;
    bool changes;
};

// Names the row in gtest output by its description.
std::ostream& operator<<(std::ostream& out, const VectorChange& c) { return out << c.what; }

class NodeVectorSetterTest : public NodeTest, public ::testing::WithParamInterface<VectorChange> {};

TEST_P(NodeVectorSetterTest, StoresAndFlagsOnlyARealChange)
{
    // Member-function pointer types, so the same checks run over the position, size and anchor
    // setter and getter pairs.
    typedef void (Node::*Setter)(const Eigen::Vector3f&);
    typedef const Eigen::Vector3f& (Node::*Getter)() const;
    const struct {
        Setter set;
        Getter get;
    } accessors[] = {{&Node::setPosition, &Node::position}, {&Node::setSize, &Node::size},
                     {&Node::setAnchor, &Node::anchor}};
    const VectorChange& change = GetParam();

    for (const auto& accessor : accessors) {
        boost::shared_ptr<RecordingNode> node = settledNode();
        (node.get()->*accessor.set)(change.from);
        // Clears whatever flag the first set raised, so needsUpdate afterwards reflects the second
        // set alone.
        node->setNeedsUpdate(false);

        (node.get()->*accessor.set)(change.to);

        EXPECT_EQ(change.changes, node->needsUpdate());
        // A set that is no change also leaves the stored value alone: in the 1000 to 1000.001 row
        // the getter still returns 1000.
        EXPECT_EQ(change.changes ? change.to : change.from, (node.get()->*accessor.get)());
    }
}

// Rows on either side of the tolerance. Going from 1000 to 1000.001 differs by a millionth of the
// magnitude, so it is no change. Going from 0 to 0.001, and from 0.001 back to 0, are both
// expected to count as changes.
INSTANTIATE_TEST_SUITE_P(
    Changes, NodeVectorSetterTest,
    ::testing::Values(VectorChange{"same value", {3, 4, 5}, {3, 4, 5}, false},
                      VectorChange{"below 1e-5 of the magnitude", {1000, 0, 0}, {1000.001f, 0, 0}, false},
                      VectorChange{"zero onto zero", {0, 0, 0}, {0, 0, 0}, false},
                      VectorChange{"away from zero", {0, 0, 0}, {0.001f, 0, 0}, true},
                      VectorChange{"onto zero", {0.001f, 0, 0}, {0, 0, 0}, true},
                      VectorChange{"a plain move", {10, 20, 0}, {10, 21, 0}, true}));

TEST_F(NodeTest, SetTransformComparesAllSixteenElementsRelatively)
{
    boost::shared_ptr<RecordingNode> node = settledNode();
    // A scroll by 500 after doubling x and y; 500 is its largest element.
    const Eigen::Matrix4f scroll = translation(500, 0, 0) * scale(2, 2, 1);

    node->setTransform(scroll);
    EXPECT_TRUE(node->needsUpdate());
    EXPECT_TRUE(matrixNear(node->transform(), scroll));

    node->setNeedsUpdate(false);
    Eigen::Matrix4f almost = scroll;
    // Adding 0.001 to an element of 500 is a relative change of 2e-6, so the set is ignored and
    // the exact previous matrix stays.
    almost(0, 3) += 0.001f;
    node->setTransform(almost);
    EXPECT_FALSE(node->needsUpdate());
    EXPECT_EQ(scroll, node->transform());

    Eigen::Matrix4f moved = scroll;
    // An element that was 0 becomes 30, a real change, so the flag rises and the new matrix is
    // stored.
    moved(1, 3) = 30.f;
    node->setTransform(moved);
    EXPECT_TRUE(node->needsUpdate());
    EXPECT_EQ(moved, node->transform());
}

struct Placement {
    const char* what;
    Eigen::Vector3f size;
    Eigen::Vector3f anchor;
    Eigen::Vector3f position;
    Eigen::Matrix4f transform;
    Eigen::Matrix4f expected;
};

std::ostream& operator<<(std::ostream& out, const Placement& p) { return out << p.what; }

class NodeTransformMatrixTest : public NodeTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(NodeTransformMatrixTest, AppliesTheTransformAboutTheAnchorThenMovesToThePosition)
{
    const Placement& p = GetParam();
    boost::shared_ptr<RecordingNode> node = boost::make_shared<RecordingNode>(p.size);
    node->setAnchor(p.anchor);
    node->setPosition(p.position);
    node->setTransform(p.transform);

    // The rows encode transformMatrix = T(position) * T(anchor times size per axis) * transform *
    // T(-(anchor times size)). With size (100, 50, 0), anchor 0.5 and scale 2, this gives T(50,
    // 25, 0) * S * T(-50, -25, 0) = T(-50, -25, 0) * S, the centre row's expectation.
    EXPECT_TRUE(matrixNear(node->transformMatrix(), p.expected));
}

// In the last row, anchor (1, 1, 1) on size (100, 50, 10) is the point (100, 50, 10). The position
// (5, 5, 5) and the transform's own shift of 7 in x add to it, giving T(112, 55, 15) * S * T(-100,
// -50, -10).
INSTANTIATE_TEST_SUITE_P(
    Placements, NodeTransformMatrixTest,
    ::testing::Values(
        Placement{"identity at the origin", {100, 50, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, Eigen::Matrix4f::Identity(),
                  Eigen::Matrix4f::Identity()},
        Placement{"identity moved", {100, 50, 0}, {0.5f, 0.5f, 0.5f}, {10, 20, 0}, Eigen::Matrix4f::Identity(),
                  translation(10, 20, 0)},
        Placement{"scaled about the centre", {100, 50, 0}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}, scale(2, 2, 2),
                  translation(-50, -25, 0) * scale(2, 2, 2)},
        Placement{"scaled about the low corner, moved", {100, 50, 0}, {0, 0, 0}, {10, 20, 0}, scale(3, 3, 1),
                  translation(10, 20, 0) * scale(3, 3, 1)},
        Placement{"scrolled and scaled about the high corner", {100, 50, 10}, {1, 1, 1}, {5, 5, 5},
                  translation(7, 0, 0) * scale(2, 2, 2),
                  translation(5 + 100 + 7, 5 + 50, 5 + 10) * scale(2, 2, 2) * translation(-100, -50, -10)}));

TEST_F(NodeTest, TheAnchorPointStaysInPlaceUnderTheTransform)
{
    boost::shared_ptr<RecordingNode> node = boost::make_shared<RecordingNode>(Eigen::Vector3f(100, 50, 0));
    // A rotation of 0.7 radians about z combined with a 1.5 scale, applied about the default
    // anchor 0.5 of the 100 x 50 node at the origin.
    node->setTransform(Eigen::Affine3f(Eigen::AngleAxisf(0.7f, Eigen::Vector3f::UnitZ())).matrix() *
                       scale(1.5f, 1.5f, 1.5f));

    // (50, 25) is the anchor point in node space; the transform is applied between shifts to and
    // from it, so that point maps to itself.
    const Eigen::Vector4f anchorPoint = node->transformMatrix() * Eigen::Vector4f(50, 25, 0, 1);

    EXPECT_NEAR(50.f, anchorPoint.x(), 1e-3f);
    EXPECT_NEAR(25.f, anchorPoint.y(), 1e-3f);
}

TEST_F(NodeTest, DefaultsOfANewNode)
{
    boost::shared_ptr<RecordingNode> node = boost::make_shared<RecordingNode>();

    EXPECT_EQ(Eigen::Vector3f(1, 1, 1), node->size());
    EXPECT_EQ(Eigen::Vector3f(0.5f, 0.5f, 0.5f), node->anchor());
    EXPECT_EQ(Eigen::Vector3f(0, 0, 0), node->position());
    EXPECT_EQ(Eigen::Matrix4f::Identity(), node->transform());
    EXPECT_FALSE(node->isCullingEnabled());
    EXPECT_EQ("", node->name());
    EXPECT_EQ(nullptr, node->renderer());
    EXPECT_EQ(1, node->count());
}

TEST_F(NodeTest, ACopyKeepsTheFieldsButBelongsToNoParent)
{
    // Every field is moved away from its default, so a copy that dropped one would show it.
    boost::shared_ptr<RecordingNode> source = settledNode(Eigen::Vector3f(200, 100, 0));
    source->setName("tile");
    source->setCullingEnabled(true);
    source->setPosition(Eigen::Vector3f(7, 8, 0));
    source->setAnchor(Eigen::Vector3f(0, 1, 0));
    source->setTransform(scale(2, 2, 1));

    boost::shared_ptr<Node> copy = source->clone();
    // Discards whatever clone logged, so the count below sees only the record left by the copy's
    // parent() query.
    SyslogRecorder::clear();

    EXPECT_EQ("tile", copy->name());
    EXPECT_TRUE(copy->isCullingEnabled());
    EXPECT_TRUE(copy->needsUpdate());
    EXPECT_EQ(source->size(), copy->size());
    EXPECT_EQ(source->position(), copy->position());
    EXPECT_EQ(source->anchor(), copy->anchor());
    EXPECT_EQ(source->transformMatrix(), copy->transformMatrix());
    // The copy has no parent. Querying for one logs the parent-gone error with the copy's name,
    // which is why exactly one record names "tile".
    EXPECT_FALSE(copy->parent());
    EXPECT_EQ(1u, SyslogRecorder::count("Parent node tile has been destroyed !"));
}

TEST_F(NodeTest, ANodeWithoutParentLogsItsOwnName)
{
    boost::shared_ptr<RecordingNode> root = boost::make_shared<RecordingNode>();
    root->setName("root");

    EXPECT_FALSE(root->parent());

    std::vector<oxtest::SyslogRecord> records;
    // Keeps only records from Node's source file, so records from other code cannot upset the
    // count.
    for (const oxtest::SyslogRecord& record : SyslogRecorder::records()) {
        if (record.format.find("oxengine/renderer/Node.cpp:") != std::string::npos)
            records.push_back(record);
    }
    ASSERT_EQ(1u, records.size());
    // The format starts with the level and the source path, and carries the function name followed
    // by the kParentGone format.
    EXPECT_NE(std::string::npos, records[0].format.find("Error:oxengine/renderer/Node.cpp:"));
    EXPECT_NE(std::string::npos, records[0].format.find(":parent " + kParentGone));
    // The message has %s filled with the node's name; everything before "Parent" is cut off before
    // comparing.
    EXPECT_EQ("Parent node root has been destroyed !", records[0].message.substr(records[0].message.find("Parent")));
}

} // namespace
