#ifndef BACKEND_OXLR_CORE_PAGESIZEBOUNDS_H
#define BACKEND_OXLR_CORE_PAGESIZEBOUNDS_H

namespace oxlr {
namespace core {

// The sides a page of a document can have, in page units. A page's size sets
// every scale the viewer works with: the fit scale is the window's side over
// the page's, the deepest zoom is the page's number of levels over the fit
// scale, and at level L a page unit holds 2^L pixels. Sides of 0, below 0 or
// not a number leave no scale at all; sides that are finite but extreme give
// scales whose products (a transform's determinant, a zoom times a fit scale
// taken as a level) leave what a float or an int holds, and the page can then
// be neither drawn nor touched. A table of contents is untrusted input, so
// such a page is refused when its document opens.
class PageSizeBounds {
public:
    // A float holds every whole number of units up to 2^24: a side past it
    // is not even held to the unit. Real pages lie far below: A4 at 600 dpi
    // is 4961 x 7016 pixels, A0 at 300 dpi 9933 x 14043, the largest of them
    // a thousandth of the bound. A page this large, zoomed as deep as its
    // levels go on a window of one pixel, is zoomed some 2^24 times per
    // level: a transform's determinant, the zoom squared, stays far inside
    // a float (2^128), where one of 1e30 units overflows it.
    static constexpr float kLargestSide = 16777216.f;
    // A page's side is its side in pixels at its coarsest level, so a real
    // page measures a few units at the least (2 x 3 units with a deep
    // pyramid); 2^-10 units would be a thousandth of a pixel there. On a
    // window of up to 4096 pixels its fit scale is then at most 2^22, which
    // a zoom times a fit scale taken as a level still holds as an int, and
    // its deepest zoom at least 2^-22 per level, whose square stays far
    // above the smallest float (2^-126), where one of 1e-30 units has none.
    static constexpr float kSmallestSide = 1.f / 1024.f;

    // Whether both sides lie within the bounds; not a number does not.
    static bool holds(float width, float height)
    {
        return holdsSide(width) && holdsSide(height);
    }

private:
    static bool holdsSide(float side) { return side >= kSmallestSide && side <= kLargestSide; }
};

} // namespace core
} // namespace oxlr

#endif
