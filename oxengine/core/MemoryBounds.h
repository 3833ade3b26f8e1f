#ifndef OXENGINE_CORE_MEMORYBOUNDS_H
#define OXENGINE_CORE_MEMORYBOUNDS_H

#include <cstdint>

namespace oxengine {
namespace core {

// Every bound that the reader keeps on what a document can make it hold, with
// its reason. A document is untrusted input: a few kilobytes can claim images
// of billions of pixels or millions of tiles. Each bound is set so that a
// well-formed document never meets it; the README gives them in one line.
//
// Pixels are counted as the textures will hold them: each side rounded up to
// a power of two, four bytes a pixel.
class MemoryBounds {
public:
    // --- One image

    // OpenGL ES 1.1 implementations of the reader's class of devices take
    // textures of 2048 or at most 4096 pixels a side (GL_MAX_TEXTURE_SIZE).
    // The texture loader stretches each side up to a power of two, so any
    // image wider or taller than 4096 pixels could only become a texture that
    // no such device can take: it is of no use to decode it.
    static constexpr uint32_t kMaxImageSide = 4096;
    static constexpr uint64_t kMaxImagePixels = static_cast<uint64_t>(kMaxImageSide) * kMaxImageSide;

    // A PNG's text and other ancillary chunks are of no use to the reader,
    // yet the library inflates every compressed one (up to 8 MB each, for up
    // to a thousand of them) while it reads the header, for a ping as for a
    // decode: a few megabytes of file could keep a thread busy for a minute.
    // No chunk other than the pixel data may hold or inflate to more than
    // this; an image with a larger one fails to decode. The chunks a
    // well-formed image needs (a palette of 768 bytes, a colour profile of a
    // few kilobytes, an XMP packet) are far smaller. A thousand chunks of this
    // size inflate in about a second.
    static constexpr uint64_t kImageChunkBytes = 64 * 1024;

    // --- The images of the document, from their header to their texture

    // The image library keeps 16 bits for each of four samples, and counts a
    // 16-bit colour index beside them against its memory (160 MiB for an
    // image of 4096 x 4096, measured).
    static constexpr uint64_t kLibraryBytesPerPixel = 10;
    // The one account of the process (ImageMemoryGate): every image of the
    // document, tiles, photos and thumbnails alike, is charged from the
    // moment its header is read until its texture is deleted or its work is
    // dropped. A decode is charged its pixels as the library holds them, plus
    // the copy of power-of-two sides that its conversion resamples it into;
    // once converted, the charge shrinks to what its texture holds, mipmaps
    // included. A decode waits its turn beyond this, and gives up after the
    // lock time-out or once its page is no longer shown; a thumbnail, decoded
    // on the drawing thread, never waits and is tried again on a later frame.
    //
    // What a well-formed document needs at once fits with room to spare:
    // every tile that meets a 2048 x 1536 window at the finest level of a
    // five-level page (about 50 Mi texture pixels, 267 MiB with mipmaps)
    // beside the level it replaces and the neighbouring pages' coarsest
    // levels; or three single-level A3 pages scanned at 300 dpi (17.5 Mi
    // pixels each, 280 MiB in all). Two images of the largest texture's size
    // (160 MiB each) are decoded at once. With the reader's own 200 MiB or
    // so, the process stays under a gigabyte.
    static constexpr uint64_t kImageMemoryBytes = 512ull * 1024 * 1024;
    // The library's own memory limit. An image takes at most twice its
    // decoding charge: a colour conversion (CMYK to RGB) copies the pixels,
    // and the decoder of an interlaced PNG holds a whole frame of its own
    // besides them. So: twice the account, with 64 MiB for what the library
    // reads outside it (headers read without decoding). An image within the
    // per-image bound then never fails because others are decoded at the
    // same time; past this limit the library would move pixels to disk,
    // which it is not allowed to do.
    static constexpr uint64_t kLibraryMemoryBytes = 2 * kImageMemoryBytes + 64ull * 1024 * 1024;

    // --- One page view

    // Each tile is charged at least this many pixels: a tile also costs a
    // scene node, a texture name and a draw call, so a page of tiny tiles must
    // not hold millions of them. 128 x 128 is a quarter of the usual 256-pixel
    // tile; well-formed pages pay their real size.
    static constexpr uint64_t kMinimumTilePixels = 128 * 128;
    // The coarsest level is held whole, whatever the window: room for a
    // single-level A3 page scanned at 300 dpi (3508 x 4961 pixels, 280 tiles
    // of 256, 17.5 Mi pixels) with a fifth to spare.
    static constexpr uint64_t kCoarsestLevelPixels = 21ull * 1024 * 1024;
    // A finer level holds the tiles that meet the visible window grown 1.5
    // times; the page view works out what that takes for the window and
    // scale in use, and takes the tiles nearest the window's centre first,
    // so that this bound cuts the margin before anything seen. Level L is
    // drawn from a scale product (zoom times fit) of L on, where a window
    // pixel shows 2^L / L level pixels a side: 4 at level 4, the finest of a
    // pyramid of 5 levels, which a pinch reaches. A window of 2048 x 1536
    // then shows 8192 x 6144 level pixels, met by at most 9 x 7 tiles of
    // 1024 (63 Mi pixels) or 33 x 25 of 256 (52 Mi): every tile seen fits
    // at every zoom a pinch or a double tap reaches. Past this a level holds
    // no more: the deepest levels of a taller pyramid are used at scales
    // where a level pixel is far smaller than a window pixel, and even a
    // well-formed one could then ask for gigabytes.
    static constexpr uint64_t kFinerLevelPixels = 64ull * 1024 * 1024;
    // A tile side taken into account for the margin of a finer level's
    // window: well-formed pyramids use tiles of 256 to 1024 pixels.
    static constexpr uint32_t kLargestTileSide = 1024;
    // A page's photos: a magazine page's worth, such as sixteen photos of
    // 1024 x 1024 or one of the largest size.
    static constexpr uint64_t kPhotoPixels = 16ull * 1024 * 1024;
};

} // namespace core
} // namespace oxengine

#endif
