/*
 * Samples captures of the reader's window and tells, by the colours of a pyramid document's tiles,
 * how much of it shows one level and how much shows the thumbnail. sharesOf looks at one pixel in
 * every 8 along each axis; waitForLevel and waitForFittedLevel capture every 100 ms until that
 * level covers every sample. waitForFittedLevel also demands that the four window corners show the
 * level's four corner tiles.
 */
#include "PyramidWindow.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace oxtest {

namespace {

using oxlr::fixture::PyramidDocument;
using Clock = std::chrono::steady_clock;

// Per channel: the tiles' greens lie 48 apart, reds and blues 64, and a
// display of 16 bits a pixel would round by at most 8.
const int kColourTolerance = 12;
// Pixels looked at: one in this many along each axis.
const int kSampleStep = 8;
const std::chrono::milliseconds kCaptureInterval(100);

bool sameColour(uint32_t a, uint32_t b)
{
    // Red, green and blue are compared one by one and the top byte is ignored. Greens 48 apart
    // differ by more than 12, so neighbouring tiles never match, while a rounding of 8 still does.
    for (int shift : {16, 8, 0})
        if (std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)) > kColourTolerance)
            return false;
    return true;
}

bool isThumbnail(uint32_t rgb)
{
    return sameColour(rgb, PyramidDocument::thumbnailColour().rgb());
}

} // namespace

PyramidWindow::PyramidWindow(XDisplayInput& input, int width, int height)
    : m_input(input)
    , m_width(width)
    , m_height(height)
{
}

PyramidWindow::Shares PyramidWindow::sharesOf(const XDisplayInput::Image& image, int level) const
{
    Shares shares;
    // A capture of another size gives all of zero, which whole() never accepts.
    if (image.width != m_width || image.height != m_height)
        return shares;
    // Starting at 4 puts each sample in the middle of its 8 x 8 block: 256 x 192 samples on a 2048
    // x 1536 window.
    for (int y = kSampleStep / 2; y < image.height; y += kSampleStep)
        for (int x = kSampleStep / 2; x < image.width; x += kSampleStep) {
            const uint32_t seen = image.at(x, y);
            ++shares.all;
            shares.level += PyramidDocument::isLevelColour(seen, level, kColourTolerance) ? 1 : 0;
            shares.thumbnail += isThumbnail(seen) ? 1 : 0;
        }
    return shares;
}

PyramidWindow::Shares PyramidWindow::waitForLevel(int level, size_t& mostThumbnail, std::chrono::milliseconds timeout,
                                                  const std::function<bool()>& giveUp)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    Shares shares;
    // Reset here, so the caller learns only what this wait saw.
    mostThumbnail = 0;
    // Once giveUp answers true, the previous capture's shares come back, or empty ones if there
    // was none.
    while (Clock::now() < deadline && !(giveUp && giveUp())) {
        shares = sharesOf(m_input.capture(), level);
        mostThumbnail = std::max(mostThumbnail, shares.thumbnail);
        if (shares.whole())
            break;
        std::this_thread::sleep_for(kCaptureInterval);
    }
    return shares;
}

bool PyramidWindow::showsCornerTiles(const XDisplayInput::Image& image, int level,
                                     const PyramidDocument::Options& page) const
{
    if (image.width != m_width || image.height != m_height)
        return false;
    const int lastColumn = PyramidDocument::columns(page, level) - 1;
    const int lastRow = PyramidDocument::rows(page, level) - 1;
    // Which way the rows run does not matter: each corner of the window must
    // show one corner tile, each tile once.
    std::vector<uint32_t> corners = {PyramidDocument::tileColour(level, 0, 0).rgb(),
                                     PyramidDocument::tileColour(level, lastColumn, 0).rgb(),
                                     PyramidDocument::tileColour(level, 0, lastRow).rgb(),
                                     PyramidDocument::tileColour(level, lastColumn, lastRow).rgb()};
    const int inset = kSampleStep / 2;
    for (int y : {inset, m_height - 1 - inset})
        for (int x : {inset, m_width - 1 - inset}) {
            const uint32_t seen = image.at(x, y);
            const auto match =
                std::find_if(corners.begin(), corners.end(), [seen](uint32_t tile) { return sameColour(seen, tile); });
            if (match == corners.end())
                return false;
            // Erasing the match means two corners showing the same tile fail, as when a zoomed
            // page puts one tile in both.
            corners.erase(match);
        }
    return true;
}

bool PyramidWindow::waitForFittedLevel(int level, const PyramidDocument::Options& page,
                                       std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const XDisplayInput::Image image = m_input.capture();
        // A whole level alone would also pass for a page moved or zoomed within that level.
        if (sharesOf(image, level).whole() && showsCornerTiles(image, level, page))
            return true;
        std::this_thread::sleep_for(kCaptureInterval);
    }
    return false;
}

} // namespace oxtest
