#ifndef TOOLS_OXLR_FIXTURE_PNGSTRINGOUTPUT_H
#define TOOLS_OXLR_FIXTURE_PNGSTRINGOUTPUT_H

#include <png.h>

#include <string>

namespace oxlr {
namespace fixture {

// libpng's output into a string: hand these to png_set_write_fn with the
// string as the io pointer.
class PngStringOutput {
public:
    static void append(png_structp png, png_bytep data, png_size_t length)
    {
        static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
    }

    static void flush(png_structp) {}
};

} // namespace fixture
} // namespace oxlr

#endif
