#ifndef CLIENT_PAGEPIXELBUDGET_H
#define CLIENT_PAGEPIXELBUDGET_H

#include "oxengine/math/Rect.h"

#include <cstdint>

// The texture pixels that one layer of a page view may hold and ask for: the
// tiles of one zoom level, or the page's photos. The bounds themselves and
// their reasons are in oxengine::core::MemoryBounds; this works out what they
// come to for a layer, and counts what the layer holds against them. A tile
// is charged from the moment it is asked for, so the pixels that wait for
// their decoding, conversion or upload count as well as the ones drawn.
class PagePixelBudget {
public:
    explicit PagePixelBudget(uint64_t allowance);

    // The whole coarsest level, whatever the window.
    static PagePixelBudget forCoarsestLevel();
    // The tiles of a finer level that cover the window, grown and in the view's
    // frame at zoom 1, with one ring of tiles around it. A level pixel measures
    // levelPixelSize view units there; tileWidth and tileHeight are the page's.
    static PagePixelBudget forFinerLevel(const oxengine::math::Rect& grownWindow, double levelPixelSize,
                                         uint32_t tileWidth, uint32_t tileHeight);
    static PagePixelBudget forPhotos();

    // An image of width x height pixels as its texture holds it: each side
    // rounded up to a power of two, and never less than the smallest charge.
    static uint64_t chargeFor(uint32_t width, uint32_t height);

    // Counts pixels already held, whether or not they fit.
    void chargeHeld(uint64_t pixels);
    // Counts the pixels if they fit and says whether they did.
    bool tryCharge(uint64_t pixels);
    // Gives back a charge whose image came to nothing.
    void refund(uint64_t pixels);

    uint64_t allowance() const { return m_allowance; }
    uint64_t used() const { return m_used; }

private:
    uint64_t m_allowance;
    uint64_t m_used;
};

#endif
