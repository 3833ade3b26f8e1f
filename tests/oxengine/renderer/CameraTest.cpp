/*
 * Checks Camera's view and projection matrices, its moves of eye and target, and its caching. A
 * new camera sits at (0, 0, 100) and looks down -z at the origin; setters change the position,
 * target, orientation or projection inputs, and the matrices are read back through viewMatrix and
 * projectionMatrix. Each projection computation writes one log record, so the fixture clears
 * SyslogRecorder before every test and counts these records to tell a cached matrix from a
 * recomputed one.
 */
#include "oxengine/renderer/Camera.h"

#include "SyslogRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using oxengine::renderer::Camera;
using oxtest::SyslogRecorder;

namespace {

const float kPi = 3.14159265358979323846f;

::testing::AssertionResult near(const Eigen::Vector3f& actual, const Eigen::Vector3f& expected)
{
    // Vectors match when their distance is within 1e-3.
    if ((actual - expected).norm() <= 1e-3f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.transpose() << ") is not (" << expected.transpose() << ")";
}

::testing::AssertionResult near(const Eigen::Matrix4f& actual, const Eigen::Matrix4f& expected)
{
    // isApprox is relative to the smaller of the two matrix norms, so near-zero entries are judged
    // against the size of the whole matrix.
    if (actual.isApprox(expected, 1e-5f))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n" << actual << "\nis not\n" << expected;
}

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override { SyslogRecorder::clear(); }

    // Each computation logs this message once, so the count is the number of recomputations since
    // the last clear.
    static size_t perspectiveComputations() { return SyslogRecorder::count("Computing perspective projection matrix."); }
    static size_t orthographicComputations()
    {
        return SyslogRecorder::count("Computing orthographic projection matrix.");
    }

    // What the shell's resize callback does for a surface of this size.
    static void makeOrthographic(Camera& camera, float width, float height)
    {
        camera.setProjectionType(Camera::PROJECTION_ORTHOGRAPHIC);
        camera.setLeft(0);
        camera.setRight(width);
        camera.setTop(height);
        camera.setBottom(0);
    }
};

// --- construction and the view matrix

TEST_F(CameraTest, ANewCameraLooksDownMinusZFromOneHundredUnitsAway)
{
    Camera camera(Eigen::Vector2f(320, 480));

    Eigen::Matrix4f expected = Eigen::Matrix4f::Identity();
    // With the eye at z = 100 and no rotation, the view only shifts the world by -100 along z.
    expected(2, 3) = -100;
    EXPECT_TRUE(near(camera.viewMatrix(), expected));
    EXPECT_TRUE(near(camera.direction(), Eigen::Vector3f(0, 0, -1)));
    EXPECT_TRUE(near(camera.up(), Eigen::Vector3f(0, 1, 0)));
    EXPECT_TRUE(near(camera.rightVector(), Eigen::Vector3f(1, 0, 0)));
    EXPECT_EQ(camera.projectionType(), Camera::PROJECTION_PERSPECTIVE);
    // Neither construction nor viewMatrix writes a log record.
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

TEST_F(CameraTest, ViewMatrixIsTheInverseOfThePlacement)
{
    Camera camera(Eigen::Vector2f(320, 480));
    camera.setPosition(Eigen::Vector3f(30, -20, 50));
    camera.setTarget(Eigen::Vector3f(10, 5, -7));

    const Eigen::Matrix4f view = camera.viewMatrix();

    // The target lies straight ahead of the eye, on its -z axis.
    const Eigen::Vector4f target = view * Eigen::Vector4f(10, 5, -7, 1);
    // The target must land at this distance straight down -z.
    const float distance = (Eigen::Vector3f(30, -20, 50) - Eigen::Vector3f(10, 5, -7)).norm();
    EXPECT_TRUE(near(Eigen::Vector3f(target.head<3>()), Eigen::Vector3f(0, 0, -distance)));
    EXPECT_TRUE(near(Eigen::Vector3f((view * Eigen::Vector4f(30, -20, 50, 1)).head<3>()), Eigen::Vector3f::Zero()));
    // The view is affine, with a bottom row of (0, 0, 0, 1).
    EXPECT_TRUE(near(Eigen::Vector3f(view.row(3).head<3>()), Eigen::Vector3f::Zero()));
    EXPECT_FLOAT_EQ(view(3, 3), 1);
}

TEST_F(CameraTest, ViewMatrixFollowsAChangeOnlyAfterItWasMarked)
{
    Camera camera(Eigen::Vector2f(320, 480));
    // Reading once first means the later read can see the change only because setOrientation
    // marked the cached view as out of date.
    camera.viewMatrix();

    camera.setOrientation(Eigen::Quaternionf(Eigen::AngleAxisf(kPi / 2, Eigen::Vector3f::UnitZ())));

    Eigen::Matrix4f expected = Eigen::Matrix4f::Identity();
    // The view inverts the placement: a rotation by -90 degrees, with a translation equal to the
    // rotated, negated eye, which stays (0, 0, -100).
    expected.topLeftCorner<3, 3>() = Eigen::AngleAxisf(-kPi / 2, Eigen::Vector3f::UnitZ()).toRotationMatrix();
    expected.topRightCorner<3, 1>() = expected.topLeftCorner<3, 3>() * Eigen::Vector3f(0, 0, -100);
    EXPECT_TRUE(near(camera.viewMatrix(), expected));
}

TEST_F(CameraTest, TargetOnThePositionLeavesTheOrientation)
{
    Camera camera(Eigen::Vector2f(320, 480));
    camera.setOrientation(Eigen::Quaternionf(Eigen::AngleAxisf(0.3f, Eigen::Vector3f::UnitX())));
    const Eigen::Quaternionf before = camera.orientation();

    // The target equals the eye at (0, 0, 100), which leaves no direction to aim along; the target
    // is stored and the orientation is kept.
    camera.setTarget(Eigen::Vector3f(0, 0, 100));

    EXPECT_TRUE(near(camera.target(), Eigen::Vector3f(0, 0, 100)));
    EXPECT_TRUE(camera.orientation().coeffs().isApprox(before.coeffs()));
}

TEST_F(CameraTest, DegenerateDirectionsKeepTheLastUsableOrientation)
{
    Camera camera(Eigen::Vector2f(320, 480));

    // A zero direction and a direction along the up vector give no usable orientation, so neither
    // replaces it, and moving the eye onto the target still leaves a finite matrix.
    camera.setDirection(Eigen::Vector3f::Zero());
    camera.setDirection(Eigen::Vector3f(0, 1, 0));
    camera.setPosition(camera.target());

    EXPECT_TRUE(camera.viewMatrix().allFinite());
    EXPECT_TRUE(near(camera.direction(), Eigen::Vector3f(0, 0, -1)));
}

// --- moving the eye

TEST_F(CameraTest, ZoomMovesTowardTheTargetButNeverOntoIt)
{
    struct Case {
        float distance;
        float expectedZ;
    };
    // The eye starts at z = 100 with the target at the origin. A zoom of 50 moves it to z = 50.
    // Zooms of 100 and 150 would reach or pass the target, so the eye stays at 100. A zoom of -20
    // backs away to 120.
    const Case cases[] = {{50, 50}, {100, 100}, {150, 100}, {-20, 120}, {0, 100}};
    for (const Case& c : cases) {
        Camera camera(Eigen::Vector2f(320, 480));
        camera.zoom(c.distance);
        EXPECT_TRUE(near(camera.position(), Eigen::Vector3f(0, 0, c.expectedZ))) << "zoom " << c.distance;
        EXPECT_TRUE(near(camera.direction(), Eigen::Vector3f(0, 0, -1))) << "zoom " << c.distance;
    }
}

TEST_F(CameraTest, LocalTranslateMovesEyeAndTargetAlongCameraAxes)
{
    Camera camera(Eigen::Vector2f(320, 480));
    // A quarter turn about y points the view along world -x and the camera's right along world -z.
    camera.localRotate(Eigen::Quaternionf(Eigen::AngleAxisf(kPi / 2, Eigen::Vector3f::UnitY())));

    camera.localTranslate(Eigen::Vector3f(10, 0, 0));

    // The camera's right now points along world -z.
    EXPECT_TRUE(near(camera.position(), Eigen::Vector3f(0, 0, 90)));
    EXPECT_TRUE(near(camera.target(), Eigen::Vector3f(-100, 0, 90)));
    EXPECT_TRUE(near(camera.direction(), Eigen::Vector3f(-1, 0, 0)));
}

TEST_F(CameraTest, LocalRotateTurnsInPlaceAndTheTargetFollows)
{
    Camera camera(Eigen::Vector2f(320, 480));
    // An identity rotation keeps the target at the origin.
    camera.localRotate(Eigen::Quaternionf::Identity());
    EXPECT_TRUE(near(camera.target(), Eigen::Vector3f(0, 0, 0)));

    camera.localRotate(Eigen::Quaternionf(Eigen::AngleAxisf(kPi / 2, Eigen::Vector3f::UnitY())));

    EXPECT_TRUE(near(camera.position(), Eigen::Vector3f(0, 0, 100)));
    // The eye stays where it was and the target swings to 100 units along the new direction -x.
    EXPECT_TRUE(near(camera.target(), Eigen::Vector3f(-100, 0, 100)));
    const Eigen::Vector4f target = camera.viewMatrix() * Eigen::Vector4f(-100, 0, 100, 1);
    EXPECT_TRUE(near(Eigen::Vector3f(target.head<3>()), Eigen::Vector3f(0, 0, -100)));
}

// --- the projection

TEST_F(CameraTest, PerspectiveProjectionOfANewCamera)
{
    Camera camera(Eigen::Vector2f(320, 480));

    const Eigen::Matrix4f p = camera.projectionMatrix();
    // The second read uses the cached matrix, so the count below stays at one.
    camera.projectionMatrix();

    // f = sqrt(3), the cotangent of 30 degrees, which is a 60-degree vertical field of view; x is
    // scaled by f / aspect with aspect 320 / 480.
    const float f = 1.7320508f;
    Eigen::Matrix4f expected = Eigen::Matrix4f::Zero();
    expected(0, 0) = f * 480 / 320;
    expected(1, 1) = f;
    // From -(far + near) / (far - near) and -2 far near / (far - near): near is 1 and far is 1500.
    expected(2, 2) = -1501.0f / 1499;
    expected(2, 3) = -3000.0f / 1499;
    expected(3, 2) = -1;
    EXPECT_TRUE(near(p, expected));
    EXPECT_EQ(perspectiveComputations(), 1u);
    ASSERT_EQ(SyslogRecorder::records().size(), 1u);
    EXPECT_THAT(SyslogRecorder::messages()[0], ::testing::StartsWith("Info:oxengine/renderer/Camera.cpp:"));
    EXPECT_THAT(SyslogRecorder::messages()[0],
                ::testing::EndsWith(":computeProjection Computing perspective projection matrix."));
}

TEST_F(CameraTest, OrthographicProjectionOfTheShellsSurface)
{
    Camera camera(Eigen::Vector2f(320, 480));
    makeOrthographic(camera, 320, 480);

    const Eigen::Matrix4f p = camera.projectionMatrix();

    Eigen::Matrix4f expected = Eigen::Matrix4f::Identity();
    // 2 / (right - left) and 2 / (top - bottom), with left and bottom at 0, give translations of
    // -1 in x and y; z uses the same near 1 and far 1500.
    expected(0, 0) = 2.0f / 320;
    expected(1, 1) = 2.0f / 480;
    expected(2, 2) = -2.0f / 1499;
    expected(0, 3) = -1;
    expected(1, 3) = -1;
    expected(2, 3) = -1501.0f / 1499;
    EXPECT_TRUE(near(p, expected));
    EXPECT_EQ(orthographicComputations(), 1u);
    EXPECT_EQ(perspectiveComputations(), 0u);
}

TEST_F(CameraTest, EachProjectionInputMarksTheProjectionOutOfDate)
{
    typedef void (Camera::*Setter)(float);
    // A value of -50 differs from each setter's current value, so each setter must force exactly
    // one recomputation.
    const Setter setters[] = {&Camera::setLeft,         &Camera::setRight,      &Camera::setTop, &Camera::setBottom,
                              &Camera::setNearDistance, &Camera::setFarDistance};
    for (Setter setter : setters) {
        Camera camera(Eigen::Vector2f(320, 480));
        makeOrthographic(camera, 320, 480);
        const Eigen::Matrix4f before = camera.projectionMatrix();
        SyslogRecorder::clear();

        (camera.*setter)(-50);

        EXPECT_FALSE(near(camera.projectionMatrix(), before));
        EXPECT_EQ(orthographicComputations(), 1u);
    }
}

TEST_F(CameraTest, UnchangedTypeAndViewportAloneKeepTheProjection)
{
    Camera camera(Eigen::Vector2f(320, 480));
    const Eigen::Matrix4f before = camera.projectionMatrix();
    SyslogRecorder::clear();

    // Setting the current type again and a new viewport do not mark the projection, though the
    // viewport itself is stored.
    camera.setProjectionType(Camera::PROJECTION_PERSPECTIVE);
    camera.setViewport(Eigen::Vector2f(480, 320));

    EXPECT_TRUE(near(camera.projectionMatrix(), before));
    EXPECT_TRUE(SyslogRecorder::records().empty());
    EXPECT_EQ(camera.viewport(), Eigen::Vector2f(480, 320));

    // The new aspect arrives with the next marked change.
    camera.setNearDistance(1);
    // With aspect 480 / 320 the x scale becomes f * 320 / 480, even though near is set to the
    // value it already had.
    EXPECT_FLOAT_EQ(camera.projectionMatrix()(0, 0), 1.7320508f * 320 / 480);
}

// The quaternion and the matrices want 16-byte aligned storage for aligned
// vector instructions. The heap of this platform aligns every block to 16
// anyway, so an address proves nothing; what makes every camera aligned, on
// the heap, in make_shared's block or inside another record, is that its
// type demands it.
TEST_F(CameraTest, TheTypeDemandsSixteenByteAlignment)
{
    EXPECT_EQ(alignof(Camera) % 16, 0u);
}

} // namespace
