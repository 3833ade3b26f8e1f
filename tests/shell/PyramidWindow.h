#ifndef TESTS_SHELL_PYRAMIDWINDOW_H
#define TESTS_SHELL_PYRAMIDWINDOW_H

#include "XDisplayInput.h"

#include "tools/oxlr-fixture/PyramidDocument.h"

#include <chrono>
#include <cstddef>
#include <functional>

namespace oxtest {

// What the reader's window shows of a pyramid document's page, told by the
// colours of its tiles: how much of the window one level covers, and how much
// the thumbnail does.
class PyramidWindow {
public:
    // The share of the sampled pixels at the level looked for, at the
    // thumbnail, or at anything.
    struct Shares {
        size_t level = 0;
        size_t thumbnail = 0;
        size_t all = 0;

        double levelShare() const { return all ? double(level) / all : 0.0; }
        double thumbnailShare() const { return all ? double(thumbnail) / all : 0.0; }
        bool whole() const { return all > 0 && level == all; }
    };

    PyramidWindow(XDisplayInput& input, int width, int height);

    Shares sharesOf(const XDisplayInput::Image& image, int level) const;
    // Captures the window until every sampled pixel shows the level, the time
    // runs out or giveUp answers true; answers the last capture's shares and
    // the most pixels of the thumbnail that any capture showed.
    Shares waitForLevel(int level, size_t& mostThumbnail, std::chrono::milliseconds timeout,
                        const std::function<bool()>& giveUp = std::function<bool()>());

    // Whether the window's corners show the level's corner tiles: the page
    // fitted, neither zoomed nor moved.
    bool showsCornerTiles(const XDisplayInput::Image& image, int level,
                          const oxlr::fixture::PyramidDocument::Options& page) const;
    // Captures the window until it shows the level whole and fitted, or the
    // time runs out; answers whether it did.
    bool waitForFittedLevel(int level, const oxlr::fixture::PyramidDocument::Options& page,
                            std::chrono::milliseconds timeout);

private:
    XDisplayInput& m_input;
    int m_width;
    int m_height;
};

} // namespace oxtest

#endif
