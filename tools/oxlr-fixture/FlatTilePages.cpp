/*
 * Adds pages, zoom levels and thumbnails to a DocumentBuilder's document and encodes tile PNGs as
 * they are needed. The constructor appends one thumbnail image, which every addThumbnail call
 * reuses. addLevel cuts the page, scaled by 2^level, into squares of tileSide and asks colourOf
 * for each tile's colour. p_tileImage caches images by size and colour, so identical tiles name
 * one substream and the builder stores their bytes once. A caller makes a page with addPage, then
 * adds levels and a thumbnail to the page it returned.
 */
#include "tools/oxlr-fixture/FlatTilePages.h"

#include <algorithm>
#include <string>

namespace oxlr {
namespace fixture {

// The thumbnail keeps the page's shape, rounded down and at least 1 high. A 2480 x 3508 page with
// thumbnail width 128 gives 128 * 3508 / 2480 = 181.
FlatTilePages::FlatTilePages(DocumentBuilder& builder, int width, int height, int tileSide, int thumbnailWidth,
                             const FlatImage::Colour& thumbnailColour)
    : m_builder(builder)
    , m_width(width)
    , m_height(height)
    , m_tileSide(tileSide)
    , m_thumbnailWidth(thumbnailWidth)
    , m_thumbnailHeight(std::max(1, thumbnailWidth * height / width))
    , m_thumbnail(builder.appendImage("thumbnail", FlatImage::rgbPng(static_cast<uint32_t>(thumbnailWidth),
                                                                     static_cast<uint32_t>(m_thumbnailHeight),
                                                                     thumbnailColour)))
{
}

// Division rounded up: 2480 pixels at 256 a tile gives 10.
int FlatTilePages::tilesAcross(int64_t pixels, int tileSide)
{
    return static_cast<int>((pixels + tileSide - 1) / tileSide);
}

KRMultiLayerRaster::Document_Page& FlatTilePages::addPage(int index)
{
    KRMultiLayerRaster::Document_Page& page = *m_builder.document().add_page();
    page.set_index(index);
    page.mutable_size()->set_width(static_cast<float>(m_width));
    page.mutable_size()->set_height(static_cast<float>(m_height));
    page.mutable_tile_size()->set_width(m_tileSide);
    page.mutable_tile_size()->set_height(m_tileSide);
    return page;
}

void FlatTilePages::addLevel(KRMultiLayerRaster::Document_Page& page, int level, const ColourOf& colourOf)
{
    KRMultiLayerRaster::Document_ZoomLevel* zoomLevel = page.add_zoom_level();
    zoomLevel->set_level(level);
    // Each level doubles the pixels, so 2480 units are 4960 pixels at level 1. The value is
    // computed in int64_t so the shift does not overflow int.
    const int64_t levelWidth = static_cast<int64_t>(m_width) << level;
    const int64_t levelHeight = static_cast<int64_t>(m_height) << level;
    const int columns = tilesAcross(levelWidth, m_tileSide);
    const int rows = tilesAcross(levelHeight, m_tileSide);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            // The last column holds what remains: 4960 - 19 * 256 = 96 pixels at level 1.
            const int width = static_cast<int>(std::min<int64_t>(m_tileSide, levelWidth - int64_t(column) * m_tileSide));
            const int height = static_cast<int>(std::min<int64_t>(m_tileSide, levelHeight - int64_t(row) * m_tileSide));
            KRMultiLayerRaster::Document_Tile* tile = zoomLevel->add_tile();
            tile->set_x(column);
            tile->set_y(row);
            *tile->mutable_data() =
                p_tileImage(width, height, colourOf(column, row),
                            "tile-" + std::to_string(page.index()) + "-" + std::to_string(level) + "-"
                                + std::to_string(column) + "-" + std::to_string(row));
        }
}

void FlatTilePages::addThumbnail(KRMultiLayerRaster::Document_Page& page)
{
    KRMultiLayerRaster::Document_Thumbnail* record = page.add_thumbnail();
    record->mutable_size()->set_width(static_cast<float>(m_thumbnailWidth));
    record->mutable_size()->set_height(static_cast<float>(m_thumbnailHeight));
    *record->mutable_data() = m_thumbnail;
}

KRMultiLayerRaster::Document_Substream FlatTilePages::p_tileImage(int width, int height,
                                                                  const FlatImage::Colour& colour,
                                                                  const std::string& name)
{
    // Tiles of equal width, height and colour share one key, and so one image.
    const auto key = std::make_tuple(width, height, colour.rgb());
    const auto found = m_images.find(key);
    if (found != m_images.end())
        return found->second;
    const KRMultiLayerRaster::Document_Substream image = m_builder.appendImage(
        name, FlatImage::rgbPng(static_cast<uint32_t>(width), static_cast<uint32_t>(height), colour));
    // The first tile with a key names the image; later tiles reuse it under that name.
    m_images[key] = image;
    return image;
}

} // namespace fixture
} // namespace oxlr
