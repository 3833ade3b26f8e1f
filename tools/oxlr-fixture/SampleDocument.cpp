/*
 * Builds sample documents from ImageFactory pictures and DocumentBuilder records, and derives from
 * them the variants the tests need. make lays out each page in index order: geometry, then every
 * zoom level's tiles row by row, then the photos, then an optional thumbnail, appending each
 * encoded image to the builder. The variants either rebuild with make and then edit records of the
 * first page, or build a single page by hand in which many tiles share one appended image.
 */
#include "tools/oxlr-fixture/SampleDocument.h"

#include "tools/oxlr-fixture/ImageFactory.h"

#include <algorithm>
#include <cmath>

namespace oxlr {
namespace fixture {

namespace {

const int kThumbnailWidth = 96;

// Names read kind-page-a-b-c, e.g. "tile-0-2-1-3" for page 0, level 2, column 1, row 3; unused
// slots are 0.
std::string imageName(const char* kind, int page, int a, int b, int c)
{
    return std::string(kind) + "-" + std::to_string(page) + "-" + std::to_string(a) + "-" + std::to_string(b) + "-"
        + std::to_string(c);
}

void addTiles(DocumentBuilder& builder, const ImageFactory& images, const SampleDocument::Options& options,
              int page, KRMultiLayerRaster::Document_Page& pageMessage)
{
    for (int level = 0; level < options.zoomLevels; ++level) {
        KRMultiLayerRaster::Document_ZoomLevel* zoomLevel = pageMessage.add_zoom_level();
        zoomLevel->set_level(level);
        const int columns = SampleDocument::tilesAcross(options.pageWidth, level, options.tileSize);
        const int rows = SampleDocument::tilesAcross(options.pageHeight, level, options.tileSize);
        // Rows run outer and columns inner, so tile index 1 of a level is column 1 of row 0
        // whenever the level has two columns; edge tiles are still encoded at the full tile size.
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                KRMultiLayerRaster::Document_Tile* tile = zoomLevel->add_tile();
                tile->set_x(column);
                tile->set_y(row);
                *tile->mutable_data() = builder.appendImage(
                    imageName("tile", page, level, column, row),
                    images.tile(page, level, column, row, options.tileSize, options.tileSize));
            }
    }
}

void addPhotos(DocumentBuilder& builder, const ImageFactory& images, const SampleDocument::Options& options,
               int page, KRMultiLayerRaster::Document_Page& pageMessage)
{
    for (int index = 0; index < options.photosPerPage; ++index) {
        KRMultiLayerRaster::Document_Photo* photo = pageMessage.add_photo();
        // Photos stack down the page's left half, each a quarter of the page wide.
        const float width = options.pageWidth / 4;
        // With the defaults, 384 / 4 = 96 by 72 units, placed at x 48 and y 64 + 90 per index.
        const float height = width * 3 / 4;
        KRMultiLayerRaster::Document_FloatRect* rect = photo->mutable_rect();
        rect->set_x(options.pageWidth / 8);
        rect->set_y(options.pageHeight / 8 + index * height * 1.25f);
        rect->set_width(width);
        rect->set_height(height);
        // Encoded at two pixels a unit and at least 8 wide: 96 units give a 192 x 144 image.
        const int pixels = std::max(8, static_cast<int>(width * 2));
        *photo->mutable_data() = builder.appendImage(imageName("photo", page, index, 0, 0),
                                                     images.photo(page, index, pixels, pixels * 3 / 4));
    }
}

void addThumbnail(DocumentBuilder& builder, const ImageFactory& images, const SampleDocument::Options& options,
                  int page, KRMultiLayerRaster::Document_Page& pageMessage)
{
    // Keeps the page's aspect at 96 pixels wide: 96 x 512 / 384 is 128; at least 1.
    const int height = std::max(1, static_cast<int>(kThumbnailWidth * options.pageHeight / options.pageWidth));
    KRMultiLayerRaster::Document_Thumbnail* thumbnail = pageMessage.add_thumbnail();
    thumbnail->mutable_size()->set_width(kThumbnailWidth);
    thumbnail->mutable_size()->set_height(static_cast<float>(height));
    *thumbnail->mutable_data() = builder.appendImage(imageName("thumbnail", page, 0, 0, 0),
                                                     images.thumbnail(page, kThumbnailWidth, height));
}

void setGeometry(KRMultiLayerRaster::Document_Page& page, float width, float height, int tileSize)
{
    page.mutable_size()->set_width(width);
    page.mutable_size()->set_height(height);
    page.mutable_tile_size()->set_width(tileSize);
    page.mutable_tile_size()->set_height(tileSize);
}

} // namespace

DocumentBuilder SampleDocument::make(const Options& options)
{
    DocumentBuilder builder;
    ImageFactory images;
    for (int page = 0; page < options.pages; ++page) {
        KRMultiLayerRaster::Document_Page* pageMessage = builder.document().add_page();
        pageMessage->set_index(page);
        setGeometry(*pageMessage, options.pageWidth, options.pageHeight, options.tileSize);
        addTiles(builder, images, options, page, *pageMessage);
        addPhotos(builder, images, options, page, *pageMessage);
        if (options.thumbnails)
            addThumbnail(builder, images, options, page, *pageMessage);
    }
    return builder;
}

DocumentBuilder SampleDocument::withImageReplaced(const Options& options, Part part, const std::string& bytes)
{
    return withImagesReplaced(options, {part}, bytes);
}

DocumentBuilder SampleDocument::withImagesReplaced(const Options& options, const std::vector<Part>& parts,
                                                   const std::string& bytes)
{
    DocumentBuilder builder = make(options);
    // Only the first page is edited; Tile needs its level 0 to hold at least two tiles, Photo
    // needs a photo and Thumbnail a thumbnail.
    KRMultiLayerRaster::Document_Page* page = builder.document().mutable_page(0);
    // The bytes are appended once and every part chosen points at that one substream, so listing a
    // part twice changes nothing and an empty list leaves the sample's records as they were.
    KRMultiLayerRaster::Document_Substream replaced = builder.appendImage("replaced", bytes);
    for (Part part : parts) {
        switch (part) {
        case Part::Tile:
            *page->mutable_zoom_level(0)->mutable_tile(1)->mutable_data() = replaced;
            break;
        case Part::Photo:
            *page->mutable_photo(0)->mutable_data() = replaced;
            break;
        case Part::Thumbnail:
            *page->mutable_thumbnail(0)->mutable_data() = replaced;
            break;
        }
    }
    return builder;
}

DocumentBuilder SampleDocument::sharedImageTiles(float width, float height, int tileSize,
                                                 const std::vector<std::pair<int, int>>& positions)
{
    DocumentBuilder builder;
    KRMultiLayerRaster::Document_Page* page = builder.document().add_page();
    page->set_index(0);
    setGeometry(*page, width, height, tileSize);
    KRMultiLayerRaster::Document_ZoomLevel* level = page->add_zoom_level();
    level->set_level(0);
    // One image, encoded at the full tile size and appended once; each tile record receives a copy
    // of its substream rather than an image of its own, duplicates and negative positions
    // included.
    const KRMultiLayerRaster::Document_Substream image =
        builder.appendImage(imageName("tile", 0, 0, 0, 0), ImageFactory().tile(0, 0, 0, 0, tileSize, tileSize));
    for (const std::pair<int, int>& position : positions) {
        KRMultiLayerRaster::Document_Tile* tile = level->add_tile();
        tile->set_x(position.first);
        tile->set_y(position.second);
        *tile->mutable_data() = image;
    }
    return builder;
}

DocumentBuilder SampleDocument::sizedPages(const std::vector<std::pair<float, float>>& sizes)
{
    Options options;
    options.pages = static_cast<int>(sizes.size());
    options.zoomLevels = 1;
    options.pageWidth = 64;
    options.pageHeight = 64;
    options.photosPerPage = 0;
    options.thumbnails = false;
    // Built at 64 x 64 units, one tile since 64 / 256 rounds up to 1, and only then given the
    // claimed size, so no image depends on that size.
    DocumentBuilder builder = make(options);
    for (size_t i = 0; i < sizes.size(); ++i) {
        KRMultiLayerRaster::Document_FloatSize* size = builder.document().mutable_page(static_cast<int>(i))->mutable_size();
        size->set_width(sizes[i].first);
        size->set_height(sizes[i].second);
    }
    return builder;
}

DocumentBuilder SampleDocument::tileFlood(int tiles)
{
    // At 256 pixels a tile, only column 0 and 1 of rows 0 and 1 meet the page.
    std::vector<std::pair<int, int>> positions = {{0, 0}};
    // Index 0 is the real tile; after it, index % 4 cycles through a duplicate of (0, 0), a column
    // past the page, a row past the page and a negative diagonal: tiles = 6 gives (0,0), (3,0),
    // (0,4), (-3,-3), (0,0), (7,0). Any count below 2 gives the real tile alone.
    for (int index = 1; index < tiles; ++index) {
        switch (index % 4) {
        case 0:
            positions.emplace_back(0, 0);
            break;
        case 1:
            positions.emplace_back(2 + index, 0);
            break;
        case 2:
            positions.emplace_back(0, 2 + index);
            break;
        default:
            positions.emplace_back(-index, -index);
            break;
        }
    }
    return sharedImageTiles(384, 512, 256, positions);
}

int SampleDocument::tilesAcross(float pageUnits, int level, int tileSize)
{
    // ldexp scales by 2^level exactly: 384 units at level 1 are 768 pixels, 3 tiles of 256.
    const double pixels = std::ldexp(static_cast<double>(pageUnits), level);
    // At least one tile, so a page of zero or negative size still gets one.
    return std::max(1, static_cast<int>(std::ceil(pixels / tileSize)));
}

} // namespace fixture
} // namespace oxlr
