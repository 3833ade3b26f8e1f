/*
 * Exercises the Rect edge type: construction, insets, transform about an anchor and intersection,
 * mostly through parameterised gtest tables that give edges as (left, top, right, bottom) with top
 * above bottom, as in {0, 10, 10, 0}. Results are compared by hasEdges with a small tolerance. A
 * refused inset is detected through the log records captured by SyslogRecorder, which the fixture
 * clears before each test so counts start at zero. Helpers build a Rect from Edges and make the
 * scale and translation matrices that the transform cases use.
 */
#include "oxengine/math/Rect.h"

#include "SyslogRecorder.h"

#include <Eigen/Core>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

using oxengine::math::Rect;
using oxtest::SyslogRecorder;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Edges {
    float left, top, right, bottom;
};

// Lets gtest print Edges in failure messages, including the assertion results built by hasEdges.
std::ostream& operator<<(std::ostream& out, const Edges& e)
{
    return out << "(" << e.left << ", " << e.top << ", " << e.right << ", " << e.bottom << ")";
}

Rect rect(const Edges& e) { return Rect(e.left, e.top, e.right, e.bottom); }

// A NaN expectation matches only a NaN actual; a NaN actual against a finite expectation fails,
// because every comparison with NaN is false.
bool near(float actual, float expected)
{
    if (std::isnan(expected))
        return std::isnan(actual);
    return std::fabs(actual - expected) <= 1e-4f;
}

::testing::AssertionResult hasEdges(const Rect& r, const Edges& expected)
{
    // All four edges must match, and a failure shows both quadruples side by side.
    if (near(r.left, expected.left) && near(r.top, expected.top) && near(r.right, expected.right) &&
        near(r.bottom, expected.bottom))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << Edges{r.left, r.top, r.right, r.bottom} << ", expected "
                                         << expected;
}

// Text of the log record written when insets refuses its borders; the tests match it prefixed by
// the reporting function's name.
const std::string kInsetsError = "Invalid insets, borders are larger then rect";

class RectTest : public ::testing::Test {
protected:
    // Clearing here keeps records from earlier tests out of every count and emptiness check.
    void SetUp() override { SyslogRecorder::clear(); }
};

TEST_F(RectTest, CornerConstructorTakesTheCornersWithoutReordering)
{
    // The first vector gives (left, top) and the second (right, bottom), so here bottom 4 lies
    // above top 2 and stays there.
    EXPECT_TRUE(hasEdges(Rect(Eigen::Vector2f(1, 2), Eigen::Vector2f(3, 4)), {1, 2, 3, 4}));
    EXPECT_TRUE(hasEdges(Rect(Eigen::Vector2f(0, 0), Eigen::Vector2f(0, 0)), {0, 0, 0, 0}));
    EXPECT_TRUE(hasEdges(Rect(), {0, 0, 0, 0}));
}

// --- insets

struct Borders {
    // Ordered top, bottom, left, right to match the argument order of insets, unlike Edges.
    float top, bottom, left, right;
};

struct InsetsCase {
    Borders borders;
    Edges before;
    Edges after;
    // True when insets must leave the rect unchanged and log exactly one refusal.
    bool refused;
};

class RectInsetsTest : public RectTest, public ::testing::WithParamInterface<InsetsCase> {};

TEST_P(RectInsetsTest, ShrinksByTheBordersOrRefusesThoseThatDoNotFit)
{
    const InsetsCase& c = GetParam();
    Rect r = rect(c.before);

    r.insets(c.borders.top, c.borders.bottom, c.borders.left, c.borders.right);

    EXPECT_TRUE(hasEdges(r, c.after));
    // A refused inset logs one record and an accepted one logs none.
    EXPECT_EQ(SyslogRecorder::count(":insets " + kInsetsError), c.refused ? 1u : 0u);
}

// Borders {1, 2, 3, 4} on {0, 10, 10, 0} give left 0 + 3 = 3, top 10 - 1 = 9, right 10 - 4 = 6 and
// bottom 0 + 2 = 2. Side borders of 4 and 5.9 sum to 9.9, under the width of 10, so they are
// taken.
INSTANTIATE_TEST_SUITE_P(
    Borders, RectInsetsTest,
    ::testing::Values(InsetsCase{{1, 1, 1, 1}, {0, 10, 10, 0}, {1, 9, 9, 1}, false},
                      InsetsCase{{1, 2, 3, 4}, {0, 10, 10, 0}, {3, 9, 6, 2}, false},
                      InsetsCase{{0, 0, 4, 5.9f}, {0, 10, 10, 0}, {4, 10, 4.1f, 0}, false},
                      // Borders that fill the width or the height exactly are refused.
                      InsetsCase{{0, 0, 4, 6}, {0, 10, 10, 0}, {0, 10, 10, 0}, true},
                      InsetsCase{{6, 4, 0, 0}, {0, 10, 10, 0}, {0, 10, 10, 0}, true},
                      InsetsCase{{0, 0, 20, 0}, {0, 10, 10, 0}, {0, 10, 10, 0}, true},
                      // A reversed rectangle has a negative width: every border is too large.
                      InsetsCase{{0, 0, 0, 0}, {10, 10, 0, 0}, {10, 10, 0, 0}, true}));

// Records what a NaN border does: the size check does not refuse it, nothing is logged, and only
// the edge it is applied to becomes NaN.
TEST_F(RectTest, NaNBorderPassesTheTestsAndSpoilsItsEdges)
{
    Rect r(0, 10, 10, 0);

    r.insets(0, 0, kNaN, 0);

    EXPECT_TRUE(std::isnan(r.left));
    EXPECT_EQ(r.right, 10);
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

// --- transform

Eigen::Matrix4f diagonal(float x, float y, float z, float w)
{
    // A 4x4 matrix with x, y, z and w on its diagonal, used for per-axis scales and mirrors.
    return Eigen::Vector4f(x, y, z, w).asDiagonal();
}

Eigen::Matrix4f translation(float x, float y, float z)
{
    // Identity with the offset placed in the last column, the usual column-vector translation.
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    m.block<3, 1>(0, 3) = Eigen::Vector3f(x, y, z);
    return m;
}

struct TransformCase {
    const char* name;
    Eigen::Matrix4f m;
    // Traced from the cases, a fraction of the rect's size: x runs from left to right and y from
    // bottom to top, so {0.5, 0.5} is the centre and {1, 1} the top-right corner.
    Eigen::Vector3f anchor;
    Edges before;
    Edges after;
};

class RectTransformTest : public RectTest, public ::testing::WithParamInterface<TransformCase> {};

TEST_P(RectTransformTest, MapsBothCornersAboutTheAnchor)
{
    const TransformCase& c = GetParam();
    Rect r = rect(c.before);

    r.transform(c.m, c.anchor);

    EXPECT_TRUE(hasEdges(r, c.after));
}

Eigen::Matrix4f rotationByQuarterTurn()
{
    // A quarter turn counter-clockwise about z: (x, y) maps to (-y, x).
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    m(0, 0) = 0;
    m(0, 1) = -1;
    m(1, 0) = 1;
    m(1, 1) = 0;
    return m;
}

Eigen::Matrix4f scaleWithProjectiveRow()
{
    Eigen::Matrix4f m = diagonal(2, 2, 1, 1);
    m.row(3) << 0.5f, 0.5f, 0.5f, 3; // never read: no division by w
    return m;
}

// In doubleAboutCentre the anchor is (5, 5), so left 0 becomes 5 + 2 * (0 - 5) = -5 and top 10
// becomes 5 + 2 * 5 = 15. In the quarter turn about (5, 5), corner (0, 10) goes to (0, 0) and
// corner (10, 0) to (10, 10). A translation moves both corners by the same offset whatever the
// anchor.
INSTANTIATE_TEST_SUITE_P(
    Matrices, RectTransformTest,
    ::testing::Values(
        TransformCase{"identityAboutCentre", Eigen::Matrix4f::Identity(), {0.5f, 0.5f, 0}, {1, 7, 4, 2}, {1, 7, 4, 2}},
        TransformCase{"identityAboutFarPoint", Eigen::Matrix4f::Identity(), {3, -2, 9}, {1, 7, 4, 2}, {1, 7, 4, 2}},
        TransformCase{"doubleAboutCentre", diagonal(2, 2, 2, 1), {0.5f, 0.5f, 0}, {0, 10, 10, 0}, {-5, 15, 15, -5}},
        TransformCase{"doubleAboutBottomLeft", diagonal(2, 2, 2, 1), {0, 0, 0}, {0, 10, 10, 0}, {0, 20, 20, 0}},
        TransformCase{"doubleAboutTopRight", diagonal(2, 2, 2, 1), {1, 1, 0}, {0, 10, 10, 0}, {-10, 10, 10, -10}},
        TransformCase{"translationAboutCentre", translation(3, 4, 0), {0.5f, 0.5f, 0}, {0, 10, 10, 0}, {3, 14, 13, 4}},
        TransformCase{"translationAboutCorner", translation(3, 4, 0), {0, 1, 0}, {0, 10, 10, 0}, {3, 14, 13, 4}},
        TransformCase{"mirrorIsNotReordered", diagonal(-1, 1, 1, 1), {0.5f, 0.5f, 0}, {0, 10, 10, 0}, {10, 10, 0, 0}},
        // Only the two stored corners are mapped: no bounding box of a rotation.
        TransformCase{"quarterTurnAboutCentre", rotationByQuarterTurn(), {0.5f, 0.5f, 0}, {0, 10, 10, 0},
                      {0, 0, 10, 10}},
        TransformCase{"lastRowIgnored", scaleWithProjectiveRow(), {0, 0, 0}, {0, 10, 10, 0}, {0, 20, 20, 0}}),
    [](const ::testing::TestParamInfo<TransformCase>& info) { return info.param.name; });

// --- intersection

struct IntersectionCase {
    // Becomes the test name suffix through the lambda given to INSTANTIATE_TEST_SUITE_P, so each
    // one must be unique and consist of letters, digits or underscores.
    const char* name;
    Edges a;
    Edges b;
    Edges overlap;
};

class RectIntersectionTest : public RectTest, public ::testing::WithParamInterface<IntersectionCase> {};

TEST_P(RectIntersectionTest, GivesTheOverlapWhicheverOperandItIsCalledOn)
{
    const IntersectionCase& c = GetParam();
    const Rect a = rect(c.a);
    const Rect b = rect(c.b);

    EXPECT_TRUE(hasEdges(a.intersection(b), c.overlap));
    EXPECT_TRUE(hasEdges(b.intersection(a), c.overlap));
    // intersection must leave its receiver's edges as they were.
    EXPECT_TRUE(hasEdges(a, c.a));
}

// Traced from the cases, left and bottom take the larger of the two and top and right the smaller.
// Overlapping gives (max(0, 5), min(10, 15), min(10, 15), max(0, 5)) = (5, 10, 10, 5). Touching,
// disjoint, zero-width and NaN pairs all expect the all-zero rect.
INSTANTIATE_TEST_SUITE_P(
    Pairs, RectIntersectionTest,
    ::testing::Values(IntersectionCase{"overlapping", {0, 10, 10, 0}, {5, 15, 15, 5}, {5, 10, 10, 5}},
                      IntersectionCase{"contained", {0, 10, 10, 0}, {2, 8, 4, 6}, {2, 8, 4, 6}},
                      IntersectionCase{"sharingAnEdge", {0, 10, 10, 0}, {10, 10, 20, 0}, {0, 0, 0, 0}},
                      IntersectionCase{"sharingACorner", {0, 10, 10, 0}, {10, 20, 20, 10}, {0, 0, 0, 0}},
                      IntersectionCase{"apart", {0, 10, 10, 0}, {30, 10, 40, 0}, {0, 0, 0, 0}},
                      IntersectionCase{"zeroWidth", {5, 10, 5, 0}, {0, 10, 10, 0}, {0, 0, 0, 0}},
                      IntersectionCase{"allZero", {0, 0, 0, 0}, {-1, 1, 1, -1}, {0, 0, 0, 0}},
                      // The test normalises; the result is taken from the stored edges.
                      IntersectionCase{"reversedOperand", {10, 10, 0, 0}, {5, 15, 15, 5}, {10, 10, 0, 5}},
                      IntersectionCase{"nanEdge", {kNaN, 10, 10, 0}, {0, 10, 10, 0}, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<IntersectionCase>& info) { return info.param.name; });

} // namespace
