#include "tools/oxlr-fixture/ImageFactory.h"

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace oxlr {
namespace fixture {

namespace {

// Segments of a seven-segment digit: top, upper right, lower right, bottom,
// lower left, upper left, middle.
enum Segment { kTop = 1, kUpperRight = 2, kLowerRight = 4, kBottom = 8, kLowerLeft = 16, kUpperLeft = 32, kMiddle = 64 };

int segmentsOf(char c)
{
    switch (c) {
    case '0': return kTop | kUpperRight | kLowerRight | kBottom | kLowerLeft | kUpperLeft;
    case '1': return kUpperRight | kLowerRight;
    case '2': return kTop | kUpperRight | kMiddle | kLowerLeft | kBottom;
    case '3': return kTop | kUpperRight | kMiddle | kLowerRight | kBottom;
    case '4': return kUpperLeft | kMiddle | kUpperRight | kLowerRight;
    case '5': return kTop | kUpperLeft | kMiddle | kLowerRight | kBottom;
    case '6': return kTop | kUpperLeft | kMiddle | kLowerLeft | kLowerRight | kBottom;
    case '7': return kTop | kUpperRight | kLowerRight;
    case '8': return 127;
    case '9': return kTop | kUpperRight | kLowerRight | kBottom | kUpperLeft | kMiddle;
    case '-': return kMiddle;
    default: return 0;
    }
}

// An axis-aligned rectangle in image coordinates, corners included as the
// drawing primitives would take them.
struct Box {
    double x0, y0, x1, y1;
};

void addDigit(std::vector<Box>& boxes, char c, double left, double top, double width, double height)
{
    const double stroke = std::max(1.0, width / 5);
    const double half = top + height / 2;
    const int segments = segmentsOf(c);
    auto bar = [&](int segment, double x0, double y0, double x1, double y1) {
        if (segments & segment)
            boxes.push_back(Box{x0, y0, x1, y1});
    };
    bar(kTop, left, top, left + width, top + stroke);
    bar(kMiddle, left, half - stroke / 2, left + width, half + stroke / 2);
    bar(kBottom, left, top + height - stroke, left + width, top + height);
    bar(kUpperLeft, left, top, left + stroke, half);
    bar(kUpperRight, left + width - stroke, top, left + width, half);
    bar(kLowerLeft, left, half, left + stroke, top + height);
    bar(kLowerRight, left + width - stroke, half, left + width, top + height);
}

// Straight into the pixel cache rather than through the drawing engine: every
// shape is an axis-aligned box, and drawing would cost a full pass over the
// image per list of shapes (slow enough under the thread sanitizer to make the
// tests that build documents crawl).
void fill(Magick::Image& image, const std::vector<Box>& boxes, const Magick::Color& colour)
{
    const long columns = static_cast<long>(image.columns());
    const long rows = static_cast<long>(image.rows());
    const Magick::PixelPacket value = colour;
    image.modifyImage();
    // A canvas of one colour may be held as a palette image, whose pixels
    // the encoders read through the palette indexes rather than the cache.
    image.classType(Magick::DirectClass);
    for (const Box& box : boxes) {
        const long x0 = std::clamp(std::lround(box.x0), 0L, columns);
        const long y0 = std::clamp(std::lround(box.y0), 0L, rows);
        const long x1 = std::clamp(std::max(std::lround(box.x1), x0 + 1), 0L, columns);
        const long y1 = std::clamp(std::max(std::lround(box.y1), y0 + 1), 0L, rows);
        if (x1 <= x0 || y1 <= y0)
            continue;
        Magick::PixelPacket* pixels = image.getPixels(x0, y0, static_cast<unsigned>(x1 - x0),
                                                      static_cast<unsigned>(y1 - y0));
        std::fill(pixels, pixels + (x1 - x0) * (y1 - y0), value);
        image.syncPixels();
    }
}

Magick::Color backgroundOf(int page, int level, bool alternate)
{
    const double hue = std::fmod(page * 0.17 + level * 0.33, 1.0);
    return Magick::ColorHSL(hue, 0.65, alternate ? 0.42 : 0.58);
}

Magick::Image canvas(int width, int height, const Magick::Color& colour)
{
    Magick::Image image(Magick::Geometry(static_cast<unsigned>(width), static_cast<unsigned>(height)), colour);
    // Exported files carry 8-bit samples whatever the library's own depth.
    image.depth(8);
    return image;
}

} // namespace

ImageFactory::ImageFactory()
{
    static std::once_flag started;
    std::call_once(started, [] {
        Magick::InitializeMagick(nullptr);
        // The images are small: a team of threads per pixel loop costs more in
        // waking and spinning than the loop itself.
        MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, 1);
    });
}

std::string ImageFactory::tile(int page, int level, int column, int row, int width, int height) const
{
    Magick::Image image = canvas(width, height, backgroundOf(page, level, (column + row) % 2 == 1));
    p_drawLines(image, {std::to_string(page) + "-" + std::to_string(level),
                        std::to_string(column) + "-" + std::to_string(row)});
    return p_encode(image, "PNG");
}

std::string ImageFactory::photo(int page, int index, int width, int height) const
{
    Magick::Image image = canvas(width, height, Magick::ColorHSL(std::fmod(0.5 + page * 0.17, 1.0), 0.3, 0.75));
    p_drawLines(image, {std::to_string(page) + "-" + std::to_string(index)});
    return p_encode(image, "JPEG");
}

std::string ImageFactory::thumbnail(int page, int width, int height) const
{
    Magick::Image image = canvas(width, height, backgroundOf(page, 0, false));
    p_drawLines(image, {std::to_string(page)});
    return p_encode(image, "JPEG");
}

std::string ImageFactory::p_encode(Magick::Image& image, const char* format)
{
    image.magick(format);
    if (std::string(format) == "JPEG")
        image.quality(85);
    Magick::Blob blob;
    image.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

void ImageFactory::p_drawLines(Magick::Image& image, const std::vector<std::string>& lines)
{
    const double width = image.columns();
    const double height = image.rows();
    // A dark frame shows where one image ends and the next begins.
    const double frame = std::max(1.0, std::min(width, height) / 64);
    fill(image,
         {Box{0, 0, width, frame}, Box{0, height - frame, width, height}, Box{0, 0, frame, height},
          Box{width - frame, 0, width, height}},
         Magick::Color("black"));

    std::vector<Box> digits;
    size_t longest = 1;
    for (const std::string& line : lines)
        longest = std::max(longest, line.size());
    const double cell = std::min(width * 0.8 / longest, height * 0.8 / lines.size() / 1.8);
    const double digitWidth = cell * 0.7;
    const double digitHeight = cell * 1.4;
    const double lineHeight = cell * 1.8;
    double top = (height - lineHeight * lines.size()) / 2 + (lineHeight - digitHeight) / 2;
    for (const std::string& line : lines) {
        double left = (width - cell * line.size()) / 2 + (cell - digitWidth) / 2;
        for (char c : line) {
            addDigit(digits, c, left, top, digitWidth, digitHeight);
            left += cell;
        }
        top += lineHeight;
    }
    fill(image, digits, Magick::Color("white"));
}

} // namespace fixture
} // namespace oxlr
