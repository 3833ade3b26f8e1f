#ifndef TOOLS_OXLR_FIXTURE_IMAGEFACTORY_H
#define TOOLS_OXLR_FIXTURE_IMAGEFACTORY_H

#include <string>
#include <vector>

namespace Magick {
class Image;
}

namespace oxlr {
namespace fixture {

// Encoded image files that show a person which image is which: coloured by page
// and level, framed, and numbered with plain segment digits (no fonts needed).
class ImageFactory {
public:
    ImageFactory();

    // PNG, 8 bits per sample: "page-level" over "column-row".
    std::string tile(int page, int level, int column, int row, int width, int height) const;
    // JPEG: "page-photo".
    std::string photo(int page, int index, int width, int height) const;
    // JPEG: the page number.
    std::string thumbnail(int page, int width, int height) const;

private:
    static std::string p_encode(Magick::Image& image, const char* format);
    static void p_drawLines(Magick::Image& image, const std::vector<std::string>& lines);
};

} // namespace fixture
} // namespace oxlr

#endif
