#include "tools/oxlr-fixture/ImageFactory.h"

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <list>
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

void addDigit(std::list<Magick::Drawable>& shapes, char c, double left, double top, double width, double height)
{
    const double stroke = std::max(1.0, width / 5);
    const double half = top + height / 2;
    const int segments = segmentsOf(c);
    auto bar = [&](int segment, double x0, double y0, double x1, double y1) {
        if (segments & segment)
            shapes.push_back(Magick::DrawableRectangle(x0, y0, x1, y1));
    };
    bar(kTop, left, top, left + width, top + stroke);
    bar(kMiddle, left, half - stroke / 2, left + width, half + stroke / 2);
    bar(kBottom, left, top + height - stroke, left + width, top + height);
    bar(kUpperLeft, left, top, left + stroke, half);
    bar(kUpperRight, left + width - stroke, top, left + width, half);
    bar(kLowerLeft, left, half, left + stroke, top + height);
    bar(kLowerRight, left + width - stroke, half, left + width, top + height);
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
    std::call_once(started, [] { Magick::InitializeMagick(nullptr); });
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
    // A dark frame shows where one image ends and the next begins. It is a
    // drawing of its own: within one list the last fill colour wins.
    const double frame = std::max(1.0, std::min(width, height) / 64);
    std::list<Magick::Drawable> frameShapes;
    frameShapes.push_back(Magick::DrawableFillColor(Magick::Color("black")));
    frameShapes.push_back(Magick::DrawableRectangle(0, 0, width, frame));
    frameShapes.push_back(Magick::DrawableRectangle(0, height - frame, width, height));
    frameShapes.push_back(Magick::DrawableRectangle(0, 0, frame, height));
    frameShapes.push_back(Magick::DrawableRectangle(width - frame, 0, width, height));
    image.draw(frameShapes);

    std::list<Magick::Drawable> shapes;

    size_t longest = 1;
    for (const std::string& line : lines)
        longest = std::max(longest, line.size());
    const double cell = std::min(width * 0.8 / longest, height * 0.8 / lines.size() / 1.8);
    const double digitWidth = cell * 0.7;
    const double digitHeight = cell * 1.4;
    const double lineHeight = cell * 1.8;
    double top = (height - lineHeight * lines.size()) / 2 + (lineHeight - digitHeight) / 2;
    shapes.push_back(Magick::DrawableFillColor(Magick::Color("white")));
    for (const std::string& line : lines) {
        double left = (width - cell * line.size()) / 2 + (cell - digitWidth) / 2;
        for (char c : line) {
            addDigit(shapes, c, left, top, digitWidth, digitHeight);
            left += cell;
        }
        top += lineHeight;
    }
    image.draw(shapes);
}

} // namespace fixture
} // namespace oxlr
