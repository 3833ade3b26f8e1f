/*
 * Keeps a camera's position, orientation and target, and builds its view and projection matrices
 * lazily. Changes to position or orientation mark the view dirty, and changing the projection type
 * marks the projection dirty. viewMatrix and projectionMatrix rebuild only what is dirty, then
 * return a reference. Position and target are kept in step: setting the position re-aims at the
 * target, and setting the target re-aims from the position. Direction, up and right come from
 * rotating the local −z, +y and +x axes by the stored quaternion.
 */
#include "oxengine/renderer/Camera.h"

#include "oxengine/util/Log.h"

#include <algorithm>
#include <cmath>

namespace oxengine {
namespace renderer {

namespace {

const float kPi = 3.14159265358979323846f;
// Relative precision of 1e-5, squared.
const float kApproximatePrecision = 1e-10f;

bool approximatelyEqual(const Eigen::Vector3f& a, const Eigen::Vector3f& b)
{
    // Relative tolerance: the distance must be at most 1e-5 of the shorter vector's length, so
    // when either vector is zero only exact equality passes.
    return (a - b).squaredNorm() <= kApproximatePrecision * std::min(a.squaredNorm(), b.squaredNorm());
}

// The rotation matrix of q as stored, without normalising it.
Eigen::Matrix3f rotationMatrix(const Eigen::Quaternionf& q)
{
    const float x = q.x(), y = q.y(), z = q.z(), w = q.w();
    Eigen::Matrix3f m;
    m << 1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
         2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
         2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y);
    return m;
}

} // namespace

Camera::Camera(const Eigen::Vector2f& viewport)
    : m_viewport(viewport)
    , m_position(0, 0, 0)
    , m_orientation(Eigen::Quaternionf::Identity())
    , m_viewMatrix(Eigen::Matrix4f::Identity())
    , m_projectionMatrix(Eigen::Matrix4f::Identity())
    , m_viewDirty(true)
    , m_projectionDirty(true)
    , m_fieldOfViewY(kPi / 3)
    , m_left(-10)
    , m_right(10)
    , m_top(10)
    , m_bottom(-10)
    , m_nearDistance(1)
    , m_farDistance(1500)
    , m_target(0, 0, 0)
    , m_projectionType(PROJECTION_PERSPECTIVE)
{
    // Position and target both start at the origin, so this aims nothing; setPosition then looks
    // down −z and yields the identity orientation.
    setTarget(Eigen::Vector3f(0, 0, 0));
    setPosition(Eigen::Vector3f(0, 0, 100));
}

Camera::~Camera() {}

void Camera::setPosition(const Eigen::Vector3f& position)
{
    m_position = position;
    p_aimAtTarget();
    m_viewDirty = true;
}

void Camera::setTarget(const Eigen::Vector3f& target)
{
    m_target = target;
    if (approximatelyEqual(target, m_position))
        return;
    // When target and position nearly coincide, the orientation is kept rather than normalising a
    // near-zero vector.
    setDirection((target - m_position).normalized());
}

void Camera::setOrientation(const Eigen::Quaternionf& orientation)
{
    m_orientation = orientation;
    m_viewDirty = true;
}

void Camera::setDirection(const Eigen::Vector3f& direction)
{
    m_viewDirty = true;
    // Dividing by the norm gives NaN for a zero direction, which the finiteness check below
    // catches.
    const Eigen::Vector3f z = -direction / direction.norm();
    // The new x axis is perpendicular to the current up, so roll follows the present up vector,
    // not world y. Example: from identity, direction (0, 0, −1) gives z (0, 0, 1), x (1, 0, 0) and
    // y (0, 1, 0).
    const Eigen::Vector3f side = up().cross(z);
    // A zero direction, or one along the up vector, has no orientation: the
    // camera keeps the one it has rather than poisoning every later matrix.
    if (!(side.squaredNorm() > 0) || !side.allFinite())
        return;
    const Eigen::Vector3f x = side.normalized();
    const Eigen::Vector3f y = z.cross(x).normalized();
    Eigen::Matrix3f axes;
    axes.col(0) = x;
    axes.col(1) = y;
    axes.col(2) = z;
    m_orientation = Eigen::Quaternionf(axes);
}

Eigen::Vector3f Camera::up() const
{
    return p_rotate(Eigen::Vector3f(0, 1, 0));
}

Eigen::Vector3f Camera::direction() const
{
    return p_rotate(Eigen::Vector3f(0, 0, -1));
}

Eigen::Vector3f Camera::rightVector() const
{
    return p_rotate(Eigen::Vector3f(1, 0, 0));
}

void Camera::setProjectionType(ProjectionType type)
{
    if (type == m_projectionType)
        return;
    m_projectionType = type;
    m_projectionDirty = true;
}

void Camera::updateViewMatrix()
{
    if (!m_viewDirty)
        return;
    // The view rotation is the inverse of the camera's, taken as the conjugate; the translation
    // −R·position brings the camera to the origin. The bottom row stays as constructed.
    const Eigen::Matrix3f rotation = rotationMatrix(m_orientation.conjugate());
    m_viewMatrix.topLeftCorner<3, 3>() = rotation;
    m_viewMatrix.topRightCorner<3, 1>() = -(rotation * m_position);
    m_viewDirty = false;
}

const Eigen::Matrix4f& Camera::viewMatrix()
{
    updateViewMatrix();
    return m_viewMatrix;
}

void Camera::computeProjection()
{
    if (!m_projectionDirty)
        return;
    // Clearing first drops entries that only the other projection sets, such as perspective's −1
    // at (3, 2).
    m_projectionMatrix.setIdentity();
    if (m_projectionType == PROJECTION_PERSPECTIVE) {
        OX_LOG_INFO("Computing perspective projection matrix.");
        p_computePerspective();
    } else {
        OX_LOG_INFO("Computing orthographic projection matrix.");
        p_computeOrthographic();
    }
    m_projectionDirty = false;
}

const Eigen::Matrix4f& Camera::projectionMatrix()
{
    computeProjection();
    return m_projectionMatrix;
}

void Camera::localTranslate(const Eigen::Vector3f& offset)
{
    const Eigen::Vector3f worldOffset = p_rotate(offset);
    setPosition(m_position + worldOffset);
    // Both move by the same world offset, so the view direction is unchanged.
    setTarget(m_target + worldOffset);
    m_viewDirty = true;
}

void Camera::zoom(float distance)
{
    // A step that would reach or pass the target is refused, and so is NaN; negative distances
    // move away without limit.
    if (!(distance < (m_position - m_target).norm()))
        return;
    m_position += distance * direction();
    p_aimAtTarget();
    m_viewDirty = true;
}

void Camera::localRotate(const Eigen::Quaternionf& rotation)
{
    const float distance = (m_position - m_target).norm();
    m_orientation = m_orientation * rotation;
    m_viewDirty = true;
    // The position stays; the target is placed at its former distance along the rotated direction.
    m_target = m_position + distance * direction();
}

void Camera::p_aimAtTarget()
{
    setDirection((m_target - m_position).normalized());
}

Eigen::Vector3f Camera::p_rotate(const Eigen::Vector3f& vector) const
{
    // The rotation by the quaternion as stored, without normalising it.
    const Eigen::Vector3f u = m_orientation.vec();
    const Eigen::Vector3f uv = u.cross(vector);
    // The usual quaternion-vector rotation, v + 2w(u × v) + 2u × (u × v).
    return vector + 2 * m_orientation.w() * uv + 2 * u.cross(uv);
}

void Camera::p_computePerspective()
{
    const float halfAngle = m_fieldOfViewY * 0.5f;
    // With the default 60° field, f = 1/tan(30°) ≈ 1.732; the default near 1 and far 1500 give
    // p(2,2) ≈ −1.0013 and p(2,3) ≈ −2.0013.
    const float f = static_cast<float>(1.0 / std::tan(static_cast<double>(halfAngle)));
    const float aspect = m_viewport.x() / m_viewport.y();
    const float depth = m_farDistance - m_nearDistance;
    Eigen::Matrix4f& p = m_projectionMatrix;
    p(0, 0) = f / aspect;
    p(1, 1) = f;
    p(2, 2) = -(m_nearDistance + m_farDistance) / depth;
    p(2, 3) = (m_nearDistance * -2 * m_farDistance) / depth;
    p(3, 2) = -1;
    p(3, 3) = 0;
}

void Camera::p_computeOrthographic()
{
    const float width = m_right - m_left;
    const float height = m_top - m_bottom;
    const float depth = m_farDistance - m_nearDistance;
    Eigen::Matrix4f& p = m_projectionMatrix;
    // The defaults left −10 and right 10 give 2 / 20 = 0.1 and a zero x offset.
    p(0, 0) = 2 / width;
    p(1, 1) = 2 / height;
    p(2, 2) = -2 / depth;
    p(0, 3) = -(m_right + m_left) / width;
    p(1, 3) = -(m_top + m_bottom) / height;
    p(2, 3) = -(m_farDistance + m_nearDistance) / depth;
    p(3, 3) = 1;
}

} // namespace renderer
} // namespace oxengine
