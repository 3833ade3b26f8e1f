/*
 * Produces inputs in formats other than a document's own. They are fixed PostScript and SVG texts,
 * plus a teal image in an ImageMagick format chosen by name and written to a blob.
 */
#include "tools/oxlr-fixture/ForeignImage.h"

#include "tools/oxlr-fixture/ImageFactory.h"

#include <Magick++.h>

namespace oxlr {
namespace fixture {

std::string ForeignImage::postScript()
{
    return "%!PS-Adobe-3.0\n"
           "%%BoundingBox: 0 0 16 16\n"
           "%%Pages: 1\n"
           "%%EndComments\n"
           "newpath 0 0 moveto 16 16 lineto stroke\n"
           "showpage\n"
           "%%EOF\n";
}

std::string ForeignImage::svgShowing(const std::string& path)
{
    return "<?xml version=\"1.0\" standalone=\"no\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
           " width=\"16\" height=\"16\">\n"
           "<image x=\"0\" y=\"0\" width=\"16\" height=\"16\" xlink:href=\"" +
           path + "\"/>\n</svg>\n";
}

std::string ForeignImage::encoded(const char* format, unsigned width, unsigned height)
{
    // Built first and kept for the whole call, so the library is started before any Magick++
    // object is made.
    const ImageFactory factory; // starts the library
    Magick::Image image(Magick::Geometry(width, height), Magick::Color("teal"));
    // The format's name picks the encoder that write() uses on the blob.
    image.magick(format);
    Magick::Blob blob;
    image.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

} // namespace fixture
} // namespace oxlr
