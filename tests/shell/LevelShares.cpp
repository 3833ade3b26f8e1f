#include "LevelShares.h"

#include "tools/oxlr-fixture/PyramidDocument.h"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <thread>

namespace oxtest {

namespace {

using oxlr::fixture::PyramidDocument;

// Per channel: the tiles' greens lie 48 apart, reds and blues 64, and a
// display of 16 bits a pixel would round by at most 8.
const int kColourTolerance = 12;
// Pixels looked at: one in this many along each axis.
const int kSampleStep = 8;
const std::chrono::milliseconds kCaptureInterval(100);

bool isThumbnail(uint32_t rgb)
{
    const uint32_t magenta = PyramidDocument::thumbnailColour().rgb();
    for (int shift : {16, 8, 0})
        if (std::abs(int(rgb >> shift & 0xff) - int(magenta >> shift & 0xff)) > kColourTolerance)
            return false;
    return true;
}

} // namespace

double LevelShares::levelShare() const
{
    return all ? double(level) / all : 0.0;
}

double LevelShares::thumbnailShare() const
{
    return all ? double(thumbnail) / all : 0.0;
}

bool LevelShares::whole() const
{
    return all > 0 && level == all;
}

LevelShares LevelShares::of(const XDisplayInput::Image& image, int level, int width, int height)
{
    LevelShares shares;
    if (image.width != width || image.height != height)
        return shares;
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
    mostThumbnail = 0;
    while (std::chrono::steady_clock::now() < deadline && !(giveUp && giveUp())) {
        shares = of(input.capture(), level, width, height);
        mostThumbnail = std::max(mostThumbnail, shares.thumbnail);
        if (shares.whole())
            break;
        std::this_thread::sleep_for(kCaptureInterval);
    }
    return shares;
}

std::string percent(double share)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << 100.0 * share << " %";
    return text.str();
}

} // namespace oxtest
