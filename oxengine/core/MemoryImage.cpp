#include "oxengine/core/MemoryImage.h"

#include "oxengine/core/ImageLibrary.h"
#include "oxengine/core/ImageMemoryGate.h"
#include "oxengine/core/MemoryBounds.h"
#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <Magick++.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace oxengine {
namespace core {

namespace {

// Neither MallocAllocator nor NewAllocator: a blob given this value frees
// nothing when it goes, which is what borrowed bytes need (freeing memory
// inside a file mapping would corrupt the heap).
const Magick::Blob::Allocator kBorrowedBytes = static_cast<Magick::Blob::Allocator>(2);

// "%#X" is the pointer's width on the devices the log format was written
// for; wider addresses show their low 32 bits.
unsigned int printable(const void* address)
{
    return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(address));
}

// A document's images are JPEG or PNG. Left to itself, the library picks one
// of its two hundred coders from marks anywhere in the first bytes: it hands
// PostScript to Ghostscript, draws the files that an SVG names, reads every
// frame of a GIF, and takes a JPEG with "DICM" at byte 128 for a DICOM file.
const char* formatOf(const void* data, int32_t size)
{
    static const unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF};
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data && size >= static_cast<int32_t>(sizeof kJpeg) && memcmp(data, kJpeg, sizeof kJpeg) == 0)
        return "JPEG";
    if (data && size >= static_cast<int32_t>(sizeof kPng) && memcmp(data, kPng, sizeof kPng) == 0)
        return "PNG";
    throw std::runtime_error("its bytes are not a JPEG or PNG image");
}

// Set on every image before it reads anything: the header of a PNG is read by
// a ping as well as by a decode. Only a "PNG:"-style name makes the library
// use the coder it names without looking at the bytes; a format set alone
// (Image::magick) is still overruled by what the bytes look like.
void prepareToRead(Magick::Image& image, const char* format)
{
    image.fileName(std::string(format) + ":");
    image.defineValue("png", "chunk-malloc-max", std::to_string(MemoryBounds::kImageChunkBytes));
}

// The sides that the header states; throws what the library throws.
void readHeader(const Magick::Blob& blob, const char* format, uint32_t& width, uint32_t& height)
{
    Magick::Image header;
    prepareToRead(header, format);
    header.ping(blob);
    width = static_cast<uint32_t>(header.columns());
    height = static_cast<uint32_t>(header.rows());
}

// Thrown when the image got no room, or was no longer wanted while it waited:
// nothing about the image itself is wrong.
class NoRoom : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The decode's charge covers the image as the library holds it, and the copy
// of power-of-two sides its conversion resamples it into. Cropping makes a
// second image of the kept part while the whole one is still alive: its
// pixels are charged besides, at the library's bytes a pixel. Once the whole
// image has gone, the kept part and its own resampled copy (of sides no
// larger than the whole image's) fit within that charge as well.
ImageMemoryGate::Pass admitDecode(uint32_t width, uint32_t height, uint32_t keptWidth, uint32_t keptHeight,
                                  const MemoryImage::RoomWait& wait)
{
    ImageMemoryGate* gate = ImageMemoryGate::getInstance();
    if (!gate)
        throw NoRoom("no account of image memory");
    uint64_t bytes = ImageMemoryGate::bytesToDecode(width, height);
    if (keptWidth < width || keptHeight < height)
        bytes += static_cast<uint64_t>(std::min(keptWidth, width)) * std::min(keptHeight, height)
            * MemoryBounds::kLibraryBytesPerPixel;
    ImageMemoryGate::Pass pass = wait.mayWait ? gate->admit(bytes, util::lockDeadline(), wait.stillWanted)
                                              : gate->admitWithoutWaiting(bytes, wait.keepFree);
    if (!pass)
        throw NoRoom("no room in memory for its " + std::to_string(width) + " x " + std::to_string(height)
                     + " pixels" + (wait.mayWait ? " within the lock time-out" : ""));
    return pass;
}

// The library refuses such an image anyway: it fails before it asks for room,
// rather than wait for room it could never use.
void refuseOversized(uint32_t width, uint32_t height)
{
    if (width > MemoryBounds::kMaxImageSide || height > MemoryBounds::kMaxImageSide)
        throw std::runtime_error("its " + std::to_string(width) + " x " + std::to_string(height)
                                 + " pixels are more than " + std::to_string(MemoryBounds::kMaxImageSide)
                                 + " a side");
}

} // namespace

class MemoryImage_Impl {
public:
    MemoryImage_Impl(const void* data, int32_t size, uint32_t width, uint32_t height,
                     const MemoryImage::RoomWait& wait, uint32_t keptWidth, uint32_t keptHeight);

    const void* data;
    int32_t size;
    bool valid;
    bool lackedRoom;
    Magick::Image image;
    // Refers to the caller's bytes for the object's whole life.
    Magick::Blob blob;
    // The decoded pixels' room in memory; empty unless valid.
    ImageMemoryGate::Pass pass;

private:
    // The sides the header states, 0 until read.
    uint32_t m_width;
    uint32_t m_height;
    MemoryImage::RoomWait m_wait;
    // The most of the image's top-left part to keep.
    uint32_t m_keptWidth;
    uint32_t m_keptHeight;

    bool p_decode();
    void p_cropToKeptPart();
    void p_forget();
};

MemoryImage_Impl::MemoryImage_Impl(const void* data, int32_t size, uint32_t width, uint32_t height,
                                   const MemoryImage::RoomWait& wait, uint32_t keptWidth, uint32_t keptHeight)
    : data(data)
    , size(size)
    , valid(false)
    , lackedRoom(false)
    , m_width(width)
    , m_height(height)
    , m_wait(wait)
    , m_keptWidth(keptWidth)
    , m_keptHeight(keptHeight)
{
    try {
        valid = p_decode();
        if (!valid)
            OX_LOG_ERROR("Error loading memory image %#X of size %d, image is invalid.", printable(data), size);
    } catch (const NoRoom& e) {
        lackedRoom = true;
        // Waiting or not, a decode that was given up is no fault of the
        // image; one that waited until the deadline is worth a record.
        if (m_wait.mayWait && (!m_wait.stillWanted || m_wait.stillWanted()))
            OX_LOG_ERROR("Unable to load memory image %#X of size %d, %s", printable(data), size, e.what());
    } catch (const std::exception& e) {
        OX_LOG_ERROR("Unable to load memory image %#X of size %d, %s", printable(data), size, e.what());
    }
    if (!valid)
        p_forget();
}

bool MemoryImage_Impl::p_decode()
{
    // A negative size would reach the library as an enormous length and have
    // it read far past the caller's bytes.
    if (size < 0 || (data == nullptr && size > 0))
        return false;
    const char* format = formatOf(data, size);
    ImageLibrary::useOneThreadPerImageHere();
    blob.updateNoCopy(const_cast<void*>(data), static_cast<size_t>(size), kBorrowedBytes);
    if (m_width == 0 || m_height == 0)
        readHeader(blob, format, m_width, m_height);
    // Without a size there is nothing to charge the decode with.
    if (m_width == 0 || m_height == 0)
        throw std::runtime_error("its header states no size");
    refuseOversized(m_width, m_height);
    pass = admitDecode(m_width, m_height, m_keptWidth, m_keptHeight, m_wait);
    prepareToRead(image, format);
    image.read(blob);
    if (!image.isValid())
        return false;
    p_cropToKeptPart();
    return true;
}

// The crop replaces the handle's pixels, so the whole image goes here.
void MemoryImage_Impl::p_cropToKeptPart()
{
    const uint32_t columns = static_cast<uint32_t>(image.columns());
    const uint32_t rows = static_cast<uint32_t>(image.rows());
    if (m_keptWidth >= columns && m_keptHeight >= rows)
        return;
    image.crop(Magick::Geometry(std::min(m_keptWidth, columns), std::min(m_keptHeight, rows), 0, 0));
}

// A failed decode (a warning of the library counts) may leave pixels behind:
// they go, and their room with them.
void MemoryImage_Impl::p_forget()
{
    image = Magick::Image();
    pass.reset();
}

MemoryImage::MemoryImage(const void* data, int32_t size)
    : m_impl(new MemoryImage_Impl(data, size, 0, 0, RoomWait(), kWholeSide, kWholeSide))
{
}

MemoryImage::MemoryImage(const void* data, int32_t size, uint32_t width, uint32_t height)
    : m_impl(new MemoryImage_Impl(data, size, width, height, RoomWait(), kWholeSide, kWholeSide))
{
}

MemoryImage::MemoryImage(const void* data, int32_t size, uint32_t width, uint32_t height, const RoomWait& wait)
    : m_impl(new MemoryImage_Impl(data, size, width, height, wait, kWholeSide, kWholeSide))
{
}

MemoryImage::MemoryImage(const void* data, int32_t size, uint32_t width, uint32_t height, const RoomWait& wait,
                         uint32_t keptWidth, uint32_t keptHeight)
    : m_impl(new MemoryImage_Impl(data, size, width, height, wait, keptWidth, keptHeight))
{
}

MemoryImage::~MemoryImage() {}

bool MemoryImage::isValid() const
{
    return m_impl->valid;
}

bool MemoryImage::lackedRoom() const
{
    return m_impl->lackedRoom;
}

Magick::Image MemoryImage::image() const
{
    return m_impl->image;
}

boost::shared_ptr<MemoryPass> MemoryImage::memoryPass() const
{
    return m_impl->pass;
}

bool MemoryImage::readSize(const void* data, int32_t size, uint32_t& width, uint32_t& height)
{
    if (size <= 0 || data == nullptr)
        return false;
    try {
        const char* format = formatOf(data, size);
        ImageLibrary::useOneThreadPerImageHere();
        Magick::Blob blob;
        blob.updateNoCopy(const_cast<void*>(data), static_cast<size_t>(size), kBorrowedBytes);
        readHeader(blob, format, width, height);
        return width > 0 && height > 0;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace core
} // namespace oxengine
