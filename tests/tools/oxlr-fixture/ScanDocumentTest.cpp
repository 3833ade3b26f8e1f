/*
 * Checks that ScanDocument writes pages whose tiles decode to PNGs of the right size, each in a
 * colour a screenshot can tell apart. Each ScanCase gives a page size and the tile count it
 * expects. The fixture builds a two-page document of that size and opens it with InputFile. The
 * test then walks the first page's single zoom level and decodes each tile through the substream
 * it names. Colours are compared within kTolerance per channel against the thumbnail's colour,
 * against white, and against every tile seen before.
 */
#include "tools/oxlr-fixture/ImageFactory.h"
#include "tools/oxlr-fixture/ScanDocument.h"

#include "backend/oxlr/core/InputFile.h"
#include "backend/oxlr/core/Page.h"
#include "backend/oxlr/core/Substream.h"

#include "PngProbe.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>

namespace oxtest {
namespace {

using oxlr::fixture::FlatImage;
using oxlr::fixture::ScanDocument;

// A screenshot test tells colours apart within this much per channel.
const int kTolerance = 12;

// One page size to test, where tiles is the count expected at level 0 with 256-pixel tiles: A4's
// 2480 x 3508 gives 10 columns (2480 / 256 rounded up) by 14 rows, 140 tiles.
struct ScanCase {
    const char* name;
    int width;
    int height;
    int tiles;
};

// gtest prints a parameter through this overload, so a failure shows the case's name instead of
// the struct's raw bytes.
void PrintTo(const ScanCase& scan, std::ostream* out)
{
    *out << scan.name;
}

// Near only when every 8-bit channel differs by at most kTolerance: 0x102030 and 0x1c2030 differ
// by 12 in red and still count as near.
bool near(uint32_t a, uint32_t b)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)) > kTolerance)
            return false;
    return true;
}

// Copies out the bytes a substream names, as InputFile resolves them within the file, so that
// PngProbe can decode them.
std::string bytesOf(const oxlr::core::InputFile& file, const KRMultiLayerRaster::Document_Substream& substream)
{
    const oxlr::core::Buffer buffer = file.bufferWithSubstream(boost::make_shared<oxlr::core::Substream>(substream));
    return std::string(buffer.data, buffer.size);
}

class ScanDocumentPages : public ::testing::TestWithParam<ScanCase> {
protected:
    ScanDocumentPages()
    {
        options.width = GetParam().width;
        options.height = GetParam().height;
        // Two pages, so the page count check also covers a document of more than one page.
        options.pages = 2;
    }

    oxlr::fixture::ImageFactory library;
    ScanDocument::Options options;
};

// Every tile in its place, as large as what is left of the page, of its own
// colour: what the window test samples is what the document holds.
TEST_P(ScanDocumentPages, HoldEveryTileAtItsPlaceInItsOwnColourUnderAMagentaThumbnail)
{
    const std::string bytes = ScanDocument::make(options).build();
    const oxlr::core::InputFile file(bytes.data(), static_cast<int64_t>(bytes.size()), true);
    ASSERT_EQ(file.numberOfPages(), 2);
    const boost::shared_ptr<oxlr::core::Page> first = file.pageAtIndex(0);
    const KRMultiLayerRaster::Document_Page& page = first->message();
    ASSERT_EQ(page.zoom_level_size(), 1);
    ASSERT_EQ(page.zoom_level(0).tile_size(), GetParam().tiles);
    EXPECT_EQ(ScanDocument::columns(options) * ScanDocument::rows(options), GetParam().tiles);
    EXPECT_EQ(page.size().width(), options.width);
    EXPECT_EQ(page.size().height(), options.height);
    EXPECT_EQ(page.tile_size().width(), 256);

    std::set<uint32_t> colours;
    for (const KRMultiLayerRaster::Document_Tile& tile : page.zoom_level(0).tile()) {
        Magick::Image image = PngProbe::decode(bytesOf(file, tile.data()));
        // Edge tiles hold only what is left of the page: in A4, column 9 starts at 2304, so its
        // tile is 2480 - 2304 = 176 pixels wide.
        EXPECT_EQ(int(image.columns()), std::min(256, options.width - 256 * tile.x())) << tile.x() << ", " << tile.y();
        EXPECT_EQ(int(image.rows()), std::min(256, options.height - 256 * tile.y())) << tile.x() << ", " << tile.y();
        const uint32_t colour = PngProbe::rgbAt(image, 0, 0);
        // Pixel (0, 0) must match exactly the colour ScanDocument gives level 0 at this tile's
        // place.
        EXPECT_EQ(colour, ScanDocument::tileColour(options, 0, tile.x(), tile.y()).rgb());
        EXPECT_FALSE(near(colour, ScanDocument::thumbnailColour().rgb())) << tile.x() << ", " << tile.y();
        EXPECT_FALSE(near(colour, 0xffffff)) << "white, as the margins are";
        // Each tile is compared with every earlier one, so the checks grow with the square of the
        // tile count, about 39,000 pairs for A3's 280 tiles.
        for (uint32_t other : colours)
            EXPECT_FALSE(near(colour, other)) << tile.x() << ", " << tile.y() << " looks like another tile";
        colours.insert(colour);
    }
    ASSERT_EQ(page.thumbnail_size(), 1);
    Magick::Image thumbnail = PngProbe::decode(bytesOf(file, page.thumbnail(0).data()));
    // The thumbnail's first pixel must be exactly magenta.
    EXPECT_EQ(PngProbe::rgbAt(thumbnail, 0, 0), 0xff00ffu);
}

// Test names come from ScanCase::name, so each name must be a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Pages, ScanDocumentPages,
                         ::testing::Values(ScanCase{"A4", 2480, 3508, 140}, ScanCase{"A3", 3508, 4961, 280},
                                           ScanCase{"SevenByEight", 1792, 2048, 56}),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

} // namespace
} // namespace oxtest
