#ifndef TOOLS_OXLR_FIXTURE_FLATTILEPAGES_H
#define TOOLS_OXLR_FIXTURE_FLATTILEPAGES_H

#include "tools/oxlr-fixture/DocumentBuilder.h"
#include "tools/oxlr-fixture/FlatImage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>

namespace oxlr {
namespace fixture {

// Pages of width x height units cut into square tiles of flat colours, with
// a flat thumbnail of the page's shape: what the scan and pyramid documents
// share. At level L a page holds 2^L pixels a unit; the tiles of the right
// and bottom edges are only as large as what is left of it. Tiles of one size
// and colour share their bytes, so a level of thousands of tiles names a few
// dozen images.
class FlatTilePages {
public:
    typedef std::function<FlatImage::Colour(int column, int row)> ColourOf;

    FlatTilePages(DocumentBuilder& builder, int width, int height, int tileSide, int thumbnailWidth,
                  const FlatImage::Colour& thumbnailColour);

    KRMultiLayerRaster::Document_Page& addPage(int index);
    void addLevel(KRMultiLayerRaster::Document_Page& page, int level, const ColourOf& colourOf);
    void addThumbnail(KRMultiLayerRaster::Document_Page& page);

    static int tilesAcross(int64_t pixels, int tileSide);

private:
    KRMultiLayerRaster::Document_Substream p_tileImage(int width, int height, const FlatImage::Colour& colour,
                                                       const std::string& name);

    DocumentBuilder& m_builder;
    int m_width;
    int m_height;
    int m_tileSide;
    int m_thumbnailWidth;
    int m_thumbnailHeight;
    KRMultiLayerRaster::Document_Substream m_thumbnail;
    std::map<std::tuple<int, int, uint32_t>, KRMultiLayerRaster::Document_Substream> m_images;
};

} // namespace fixture
} // namespace oxlr

#endif
