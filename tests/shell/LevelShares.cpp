/*
 * Measures what a window capture of a pyramid document shows by sampling one pixel in each 8 by 8
 * block, starting 4 pixels in, and counting the samples that match a level's colours and the
 * thumbnail's within a per-channel tolerance. The wait functions capture every 100 ms until the
 * level covers every sample, and for fitting also until the four window corners show the level's
 * four corner tiles, or until their time runs out. A capture of another size than the one asked
 * for counts nothing, so it is never whole.
 */
#include "LevelShares.h"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <thread>
#include <vector>

namespace oxtest {

namespace {

using oxlr::fixture::PyramidDocument;

// Per channel: the tiles' greens lie 48 apart, reds and blues 64, and a
// display of 16 bits a pixel would round by at most 8.
const int kColourTolerance = 12;
// Pixels looked at: one in this many along each axis.
const int kSampleStep = 8;
const std::chrono::milliseconds kCaptureInterval(100);

// Compares the red, green and blue bytes of 0xRRGGBB values and ignores the top byte; red 0x10
// against 0x1c differs by 12 and still matches, 0x1d does not.
bool sameColour(uint32_t a, uint32_t b)
{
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

double LevelShares::levelShare() const
{
    // An empty capture gives 0 rather than dividing by zero.
    return all ? double(level) / all : 0.0;
}

double LevelShares::thumbnailShare() const
{
    return all ? double(thumbnail) / all : 0.0;
}

bool LevelShares::whole() const
{
    // Requires at least one sample, so a capture of the wrong size is never whole.
    return all > 0 && level == all;
}

LevelShares LevelShares::of(const XDisplayInput::Image& image, int level, int width, int height)
{
    LevelShares shares;
    if (image.width != width || image.height != height)
        return shares;
    // A 2048 x 1536 capture samples x = 4, 12, ..., 2044 and y = 4, ..., 1532: 256 by 192, so
    // 49152 pixels.
    for (int y = kSampleStep / 2; y < image.height; y += kSampleStep)
        for (int x = kSampleStep / 2; x < image.width; x += kSampleStep) {
            const uint32_t seen = image.at(x, y);
            ++shares.all;
            shares.level += PyramidDocument::isLevelColour(seen, level, kColourTolerance) ? 1 : 0;
            shares.thumbnail += isThumbnail(seen) ? 1 : 0;
        }
    return shares;
}

LevelShares LevelShares::waitForWhole(XDisplayInput& input, int level, int width, int height,
                                      std::chrono::milliseconds timeout, size_t& mostThumbnail,
                                      const std::function<bool()>& giveUp)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    LevelShares shares;
    // Reset here, so the caller sees only this wait's most.
    mostThumbnail = 0;
    // If the deadline passes or giveUp holds before the first capture, the shares stay all zero.
    while (std::chrono::steady_clock::now() < deadline && !(giveUp && giveUp())) {
        shares = of(input.capture(), level, width, height);
        mostThumbnail = std::max(mostThumbnail, shares.thumbnail);
        if (shares.whole())
            break;
        std::this_thread::sleep_for(kCaptureInterval);
    }
    return shares;
}

bool LevelShares::showsCornerTiles(const XDisplayInput::Image& image, int level,
                                   const PyramidDocument::Options& page, int width, int height)
{
    if (image.width != width || image.height != height)
        return false;
    const int lastColumn = PyramidDocument::columns(page, level) - 1;
    const int lastRow = PyramidDocument::rows(page, level) - 1;
    // Which way the rows run does not matter: each corner of the window must
    // show one corner tile, each tile once.
    std::vector<uint32_t> corners = {PyramidDocument::tileColour(level, 0, 0).rgb(),
                                     PyramidDocument::tileColour(level, lastColumn, 0).rgb(),
                                     PyramidDocument::tileColour(level, 0, lastRow).rgb(),
                                     PyramidDocument::tileColour(level, lastColumn, lastRow).rgb()};
    // The same inset as the sampling grid, clear of any edge pixels.
    const int inset = kSampleStep / 2;
    for (int y : {inset, height - 1 - inset})
        for (int x : {inset, width - 1 - inset}) {
            const uint32_t seen = image.at(x, y);
            const auto match =
                std::find_if(corners.begin(), corners.end(), [seen](uint32_t tile) { return sameColour(seen, tile); });
            if (match == corners.end())
                return false;
            // A matched tile is removed, so two corners showing the same tile cannot both pass.
            corners.erase(match);
        }
    return true;
}

bool LevelShares::waitForFitted(XDisplayInput& input, int level, const PyramidDocument::Options& page, int width,
                                int height, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const XDisplayInput::Image image = input.capture();
        // Both checks run on one capture, so the level being whole and fitted is seen at the same
        // moment.
        if (of(image, level, width, height).whole() && showsCornerTiles(image, level, page, width, height))
            return true;
        std::this_thread::sleep_for(kCaptureInterval);
    }
    return false;
}

std::string percent(double share)
{
    std::ostringstream text;
    // A share of 0.1234 gives "12.3 %".
    text << std::fixed << std::setprecision(1) << 100.0 * share << " %";
    return text.str();
}

} // namespace oxtest
