/*
 * Builds documents that push a reader's limits: tile pyramids of huge pages, many photos on each
 * page, a first page with a chosen number of one-pixel tiles, and pages that each carry their own
 * large thumbnail. Each builder appends a few PNGs once and points many table entries at the same
 * substream. This lets the table of contents grow while the image bytes stay small.
 */
#include "tools/oxlr-fixture/HostileDocument.h"

#include "tools/oxlr-fixture/FlatImage.h"

#include <cmath>
#include <string>
#include <vector>

namespace oxlr {
namespace fixture {

namespace {

using Page = KRMultiLayerRaster::Document_Page;
using Substream = KRMultiLayerRaster::Document_Substream;

const int kThumbnailSide = 96;
const float kHugePageUnits = 16384;
const float kPhotoPageWidth = 768;
const float kPhotoPageHeight = 1024;
const int kPhotoPageTileSide = 256;
const int kPhotoPageLevels = 2;
const int kPhotoColumns = 4;

// A colour per zoom level, so that a screenshot shows which level is drawn.
const FlatImage::Colour kLevelColours[] = {{40, 90, 200}, {40, 170, 90}, {200, 150, 40}, {150, 60, 160}};
const FlatImage::Colour kPhotoColour = {230, 220, 200};
const FlatImage::Colour kThumbnailColour = {128, 128, 128};

Page& addPage(DocumentBuilder& builder, int index, float width, float height, int tileSide)
{
    Page& page = *builder.document().add_page();
    page.set_index(index);
    page.mutable_size()->set_width(width);
    page.mutable_size()->set_height(height);
    page.mutable_tile_size()->set_width(tileSide);
    page.mutable_tile_size()->set_height(tileSide);
    return page;
}

// The record always states 96 x 96, whatever size the image it names has.
void addThumbnail(Page& page, const Substream& image)
{
    KRMultiLayerRaster::Document_Thumbnail* thumbnail = page.add_thumbnail();
    thumbnail->mutable_size()->set_width(kThumbnailSide);
    thumbnail->mutable_size()->set_height(kThumbnailSide);
    *thumbnail->mutable_data() = image;
}

// Every tile of each level, in row order, all of a level naming one image.
void addPyramid(Page& page, const std::vector<Substream>& levelImages, int tileSide)
{
    // Level L covers the page times 2^L: a 768 x 1024 page with 256-unit tiles has 3 x 4 tiles at
    // level 0 and 6 x 8 at level 1.
    for (size_t level = 0; level < levelImages.size(); ++level) {
        KRMultiLayerRaster::Document_ZoomLevel* zoomLevel = page.add_zoom_level();
        zoomLevel->set_level(static_cast<int>(level));
        const double scale = std::ldexp(1.0, static_cast<int>(level));
        const int columns = static_cast<int>(std::ceil(page.size().width() * scale / tileSide));
        const int rows = static_cast<int>(std::ceil(page.size().height() * scale / tileSide));
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                KRMultiLayerRaster::Document_Tile* tile = zoomLevel->add_tile();
                tile->set_x(column);
                tile->set_y(row);
                *tile->mutable_data() = levelImages[level];
            }
    }
}

// Colours come from kLevelColours, which has four entries, so levels must not exceed 4.
std::vector<Substream> levelImages(DocumentBuilder& builder, int levels, int side)
{
    std::vector<Substream> images;
    for (int level = 0; level < levels; ++level)
        images.push_back(builder.appendImage("level-" + std::to_string(level),
                                             FlatImage::palettePng(side, side, kLevelColours[level])));
    return images;
}

Substream thumbnailImage(DocumentBuilder& builder)
{
    return builder.appendImage("thumbnail", FlatImage::palettePng(kThumbnailSide, kThumbnailSide, kThumbnailColour));
}

} // namespace

// Every page shares one set of level images and one thumbnail, so only the table of contents grows
// with kPages.
DocumentBuilder HostileDocument::hugeTiles()
{
    DocumentBuilder builder;
    const std::vector<Substream> images = levelImages(builder, kHugeTileLevels, kHugeTileSide);
    const Substream thumbnail = thumbnailImage(builder);
    for (int index = 0; index < kPages; ++index) {
        Page& page = addPage(builder, index, kHugePageUnits, kHugePageUnits, kHugeTileSide);
        addPyramid(page, images, kHugeTileSide);
        addThumbnail(page, thumbnail);
    }
    return builder;
}

DocumentBuilder HostileDocument::manyPhotos()
{
    DocumentBuilder builder;
    const std::vector<Substream> images = levelImages(builder, kPhotoPageLevels, kPhotoPageTileSide);
    // One image serves every photo on every page.
    const Substream photo = builder.appendImage("photo", FlatImage::palettePng(kPhotoSide, kPhotoSide, kPhotoColour));
    const Substream thumbnail = thumbnailImage(builder);
    // The photos share the page in a grid of 4 x 8 cells, a margin around each.
    const int photoRows = kPhotosPerPage / kPhotoColumns;
    const float cellWidth = kPhotoPageWidth / kPhotoColumns;
    const float cellHeight = kPhotoPageHeight / photoRows;
    for (int index = 0; index < kPages; ++index) {
        Page& page = addPage(builder, index, kPhotoPageWidth, kPhotoPageHeight, kPhotoPageTileSide);
        addPyramid(page, images, kPhotoPageTileSide);
        for (int number = 0; number < kPhotosPerPage; ++number) {
            KRMultiLayerRaster::Document_Photo* record = page.add_photo();
            KRMultiLayerRaster::Document_FloatRect* rect = record->mutable_rect();
            // Each cell is 768 / 4 = 192 wide. A photo starts a tenth into its cell and covers 80%
            // of it, so photo 5, in column 1, gets x = 192 + 19.2 = 211.2.
            rect->set_x((number % kPhotoColumns) * cellWidth + cellWidth / 10);
            rect->set_y((number / kPhotoColumns) * cellHeight + cellHeight / 10);
            rect->set_width(cellWidth * 0.8f);
            rect->set_height(cellHeight * 0.8f);
            *record->mutable_data() = photo;
        }
        addThumbnail(page, thumbnail);
    }
    return builder;
}

DocumentBuilder HostileDocument::tinyTiles(int firstPageTiles)
{
    DocumentBuilder builder;
    // A one-letter name: the table of contents repeats it in every tile.
    const Substream pixel = builder.appendImage("p", FlatImage::rgbPng(1, 1, kLevelColours[0]));
    const Substream thumbnail = thumbnailImage(builder);
    for (int index = 0; index < kPages; ++index) {
        // Only the first page takes the caller's count; the others use kTinyTiles.
        const int tiles = index == 0 ? firstPageTiles : kTinyTiles;
        // Tiles fill a square grid row by row: 10 tiles give side 4, with rows 0 and 1 full and 2
        // tiles in row 2.
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(tiles))));
        Page& page = addPage(builder, index, static_cast<float>(side), static_cast<float>(side), 1);
        KRMultiLayerRaster::Document_ZoomLevel* level = page.add_zoom_level();
        level->set_level(0);
        // Reserving first avoids growing the repeated field again and again for large counts.
        level->mutable_tile()->Reserve(tiles);
        for (int number = 0; number < tiles; ++number) {
            KRMultiLayerRaster::Document_Tile* tile = level->add_tile();
            tile->set_x(number % side);
            tile->set_y(number / side);
            *tile->mutable_data() = pixel;
        }
        addThumbnail(page, thumbnail);
    }
    return builder;
}

DocumentBuilder HostileDocument::hugeThumbnails()
{
    DocumentBuilder builder;
    const std::vector<Substream> images = levelImages(builder, kPhotoPageLevels, kPhotoPageTileSide);
    for (int index = 0; index < kHugeThumbnailPages; ++index) {
        Page& page = addPage(builder, index, kPhotoPageWidth, kPhotoPageHeight, kPhotoPageTileSide);
        addPyramid(page, images, kPhotoPageTileSide);
        // Colours cycle through the four level colours. Each page's thumbnail is a separate image,
        // so the image bytes grow with the page count.
        const FlatImage::Colour colour = kLevelColours[index % 4];
        addThumbnail(page, builder.appendImage("thumbnail-" + std::to_string(index),
                                               FlatImage::palettePng(kHugeThumbnailSide, kHugeThumbnailSide, colour)));
    }
    return builder;
}

} // namespace fixture
} // namespace oxlr
