#ifndef OXENGINE_RENDERER_CAMERA_H
#define OXENGINE_RENDERER_CAMERA_H

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <boost/noncopyable.hpp>

namespace oxengine {
namespace renderer {

// The eye of the scene: a placement (position, orientation, target) and a
// projection, from which the view and projection matrices are derived lazily,
// once after any number of changes. Drawing thread only; no lock.
class Camera : private boost::noncopyable {
public:
    enum ProjectionType {
        PROJECTION_PERSPECTIVE = 0,
        PROJECTION_ORTHOGRAPHIC = 1
    };

    // Fixed-size Eigen members want 16-byte aligned storage.
    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

    explicit Camera(const Eigen::Vector2f& viewport);
    virtual ~Camera();

    // Does not mark the projection out of date: a perspective projection takes
    // the new aspect only with the next change of another projection input.
    void setViewport(const Eigen::Vector2f& viewport) { m_viewport = viewport; }
    Eigen::Vector2f viewport() const { return m_viewport; }

    const Eigen::Vector3f& position() const { return m_position; }
    void setPosition(const Eigen::Vector3f& position);
    const Eigen::Vector3f& target() const { return m_target; }
    void setTarget(const Eigen::Vector3f& target);
    const Eigen::Quaternionf& orientation() const { return m_orientation; }
    void setOrientation(const Eigen::Quaternionf& orientation);
    void setDirection(const Eigen::Vector3f& direction);

    Eigen::Vector3f up() const;
    Eigen::Vector3f direction() const;
    Eigen::Vector3f rightVector() const;

    float left() const { return m_left; }
    float right() const { return m_right; }
    float top() const { return m_top; }
    float bottom() const { return m_bottom; }
    void setLeft(float left) { p_setProjectionInput(m_left, left); }
    void setRight(float right) { p_setProjectionInput(m_right, right); }
    void setTop(float top) { p_setProjectionInput(m_top, top); }
    void setBottom(float bottom) { p_setProjectionInput(m_bottom, bottom); }
    float nearDistance() const { return m_nearDistance; }
    float farDistance() const { return m_farDistance; }
    void setNearDistance(float distance) { p_setProjectionInput(m_nearDistance, distance); }
    void setFarDistance(float distance) { p_setProjectionInput(m_farDistance, distance); }
    ProjectionType projectionType() const { return m_projectionType; }
    void setProjectionType(ProjectionType type);

    void updateViewMatrix();
    const Eigen::Matrix4f& viewMatrix();
    void computeProjection();
    const Eigen::Matrix4f& projectionMatrix();

    // Moves eye and target together by an offset given in camera axes.
    void localTranslate(const Eigen::Vector3f& offset);
    // Moves the eye toward the target; never onto or past it.
    void zoom(float distance);
    // Turns the eye in place; the target follows at the same distance.
    void localRotate(const Eigen::Quaternionf& rotation);

private:
    void p_setProjectionInput(float& input, float value)
    {
        input = value;
        m_projectionDirty = true;
    }
    void p_aimAtTarget();
    Eigen::Vector3f p_rotate(const Eigen::Vector3f& vector) const;
    void p_computePerspective();
    void p_computeOrthographic();

    Eigen::Vector2f m_viewport;
    Eigen::Vector3f m_position;
    Eigen::Quaternionf m_orientation;
    Eigen::Matrix4f m_viewMatrix;
    Eigen::Matrix4f m_projectionMatrix;
    bool m_viewDirty;
    bool m_projectionDirty;
    float m_fieldOfViewY;
    float m_left;
    float m_right;
    float m_top;
    float m_bottom;
    float m_nearDistance;
    float m_farDistance;
    Eigen::Vector3f m_target;
    ProjectionType m_projectionType;
};

} // namespace renderer
} // namespace oxengine

#endif
