#ifndef TOOLS_OXLR_FIXTURE_FOREIGNIMAGE_H
#define TOOLS_OXLR_FIXTURE_FOREIGNIMAGE_H

#include <string>

namespace oxlr {
namespace fixture {

// Images in formats that a document may not carry, as a hostile one would
// carry them: each makes an image library that recognises formats from the
// bytes do more than decode pixels.
class ForeignImage {
public:
    // A one-page PostScript program of 16 x 16 points: a library hands it to
    // Ghostscript ("gs"), whatever it holds.
    static std::string postScript();
    // An SVG of 16 x 16 pixels that draws the image file at the path given:
    // a library that renders it opens and reads that file.
    static std::string svgShowing(const std::string& path);
    // A one-colour image of width x height pixels in the library's format of
    // that name ("GIF", "TIFF", "BMP", ...).
    static std::string encoded(const char* format, unsigned width, unsigned height);
};

} // namespace fixture
} // namespace oxlr

#endif
