#ifndef TESTS_SHELL_LEVELSHARES_H
#define TESTS_SHELL_LEVELSHARES_H

#include "XDisplayInput.h"

#include "tools/oxlr-fixture/PyramidDocument.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace oxtest {

// What one capture of a window showing a pyramid document shows: the share of
// the sampled pixels at one level's colours, at the thumbnail's, and in all.
// A capture of another size than the one asked for counts nothing.
struct LevelShares {
    size_t level = 0;
    size_t thumbnail = 0;
    size_t all = 0;

    double levelShare() const;
    double thumbnailShare() const;
    // Every sampled pixel shows the level.
    bool whole() const;

    static LevelShares of(const XDisplayInput::Image& image, int level, int width, int height);
    // Captures the window until it shows the level whole, the time runs out
    // or giveUp answers true; answers the last capture's shares and the most
    // pixels of the thumbnail that any capture showed.
    static LevelShares waitForWhole(XDisplayInput& input, int level, int width, int height,
                                    std::chrono::milliseconds timeout, size_t& mostThumbnail,
                                    const std::function<bool()>& giveUp = std::function<bool()>());

    // Whether the window's corners show the level's corner tiles: the page
    // fitted, neither zoomed nor moved.
    static bool showsCornerTiles(const XDisplayInput::Image& image, int level,
                                 const oxlr::fixture::PyramidDocument::Options& page, int width, int height);
    // Captures the window until it shows the level whole and fitted, or the
    // time runs out; answers whether it did.
    static bool waitForFitted(XDisplayInput& input, int level, const oxlr::fixture::PyramidDocument::Options& page,
                              int width, int height, std::chrono::milliseconds timeout);
};

std::string percent(double share);

} // namespace oxtest

#endif
