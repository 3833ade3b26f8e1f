#ifndef OXENGINE_MATH_BOUNDS_H
#define OXENGINE_MATH_BOUNDS_H

#include <Eigen/Core>

namespace oxengine {
namespace math {

// A box given by its low corner and its extent. Scene nodes keep their size
// here; their origin stays at (0, 0, 0).
class Bounds {
public:
    Bounds();
    Bounds(const Eigen::Vector3f& origin, const Eigen::Vector3f& size);

    void setOrigin(const Eigen::Vector3f& origin);
    const Eigen::Vector3f& origin() const;
    void setSize(const Eigen::Vector3f& size);
    const Eigen::Vector3f& size() const;

private:
    Eigen::Vector3f m_origin;
    Eigen::Vector3f m_size;
};

} // namespace math
} // namespace oxengine

#endif
