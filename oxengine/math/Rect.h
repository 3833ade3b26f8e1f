#ifndef OXENGINE_MATH_RECT_H
#define OXENGINE_MATH_RECT_H

#include <Eigen/Core>

namespace oxengine {
namespace math {

// An axis-aligned rectangle whose y axis points up, so a normal rectangle has
// top > bottom. Nothing keeps the edges ordered: operations take reversed
// rectangles as they come, and all edges 0 stands for "no rectangle".
class Rect {
public:
    Rect();
    Rect(float left, float top, float right, float bottom);
    // Takes the corners as given, without re-ordering them.
    Rect(const Eigen::Vector2f& topLeft, const Eigen::Vector2f& bottomRight);

    float width() const { return right - left; }
    float height() const { return top - bottom; }

    // Shrinks the rectangle by four borders; borders that would leave no
    // width or no height are refused (logged) and the rectangle kept.
    void insets(float top, float bottom, float left, float right);
    // Maps the (left, top) and (right, bottom) corners through m applied about
    // the anchor point, given in units of the rectangle's size from its
    // bottom-left corner. A rotation is not turned into a bounding box and a
    // mirrored result is not re-ordered.
    void transform(const Eigen::Matrix4f& m, const Eigen::Vector3f& anchor);
    // The overlap of the two rectangles, or the all-zero rectangle when they
    // do not overlap with positive area.
    Rect intersection(const Rect& other) const;

    float left;
    float top;
    float right;
    float bottom;

private:
    bool p_overlaps(const Rect& other) const;
    bool p_hasNaNEdge() const;
};

} // namespace math
} // namespace oxengine

#endif
