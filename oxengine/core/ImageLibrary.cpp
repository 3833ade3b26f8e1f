#include "oxengine/core/ImageLibrary.h"

#include <Magick++.h>

namespace oxengine {
namespace core {

void ImageLibrary::start(const std::string& workingDirectory)
{
    Magick::InitializeMagick(workingDirectory.c_str());
    MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, kMaxSide);
    MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, kMaxSide);
    MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, static_cast<MagickLib::magick_int64_t>(kMaxPixels));
    MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource,
                                      static_cast<MagickLib::magick_int64_t>(kMaxMemoryBytes));
    // Past its memory the library would move pixels to a cache on disk: slow,
    // and a document would fill the disk instead of the memory.
    MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, 0);
    useOneThreadPerImageHere();
}

void ImageLibrary::useOneThreadPerImageHere()
{
    thread_local bool applied = false;
    if (applied)
        return;
    MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, kThreadsPerImage);
    applied = true;
}

} // namespace core
} // namespace oxengine
