/*
 * Checks the hostile documents the fixture builds by parsing them with the reader's own InputFile
 * and inspecting each page's record. Parsed owns the written bytes, the InputFile over them and
 * every page fetched, so records taken from it stay valid for the whole test. claimedSize pulls
 * one image's bytes out of the file and reads the width and height its PNG header states. Each
 * test checks the shape a document is built to have: huge tiles, many photos, or tiles at every
 * position.
 */
#include "tools/oxlr-fixture/HostileDocument.h"

#include "backend/oxlr/core/InputFile.h"
#include "backend/oxlr/core/Page.h"
#include "backend/oxlr/core/Substream.h"

#include "PngProbe.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace oxtest {
namespace {

using oxlr::fixture::HostileDocument;

std::pair<uint32_t, uint32_t> claimedSize(const oxlr::core::InputFile& file,
                                          const KRMultiLayerRaster::Document_Substream& substream)
{
    // The substream record is copied into a shared Substream for bufferWithSubstream, and the
    // buffer's bytes are copied into a string for PngProbe.
    const oxlr::core::Buffer buffer = file.bufferWithSubstream(boost::make_shared<oxlr::core::Substream>(substream));
    // Both start at 0 and headerSize's answer is not used, so the tests judge the header only by
    // the size that comes back.
    uint32_t width = 0;
    uint32_t height = 0;
    PngProbe::headerSize(std::string(buffer.data, buffer.size), width, height);
    return {width, height};
}

struct Parsed {
    // bytes is declared before file, so it is filled first and file is built over its data;
    // reordering the members would build file over a string not yet constructed.
    explicit Parsed(std::string written)
        : bytes(std::move(written))
        , file(bytes.data(), static_cast<int64_t>(bytes.size()), true)
    {
    }

    // The page record lives as long as the page object that holds it.
    const KRMultiLayerRaster::Document_Page& page(int index)
    {
        // Each call keeps a page of its own, even for an index fetched before; the vector holds
        // pointers, so growing it leaves earlier records where they are.
        pages.push_back(file.pageAtIndex(index));
        return pages.back()->message();
    }

    std::string bytes;
    oxlr::core::InputFile file;
    std::vector<boost::shared_ptr<oxlr::core::Page>> pages;
};

TEST(HostileDocumentTest, HugeTilesAskForThreeLevelsOfFullSizeTilesInAFewTensOfKilobytes)
{
    Parsed document(HostileDocument::hugeTiles().build());

    // The whole document, every page included, stays under 100 KiB.
    EXPECT_LT(document.bytes.size(), 100u * 1024);
    ASSERT_EQ(document.file.numberOfPages(), HostileDocument::kPages);
    for (int index = 0; index < HostileDocument::kPages; ++index) {
        const KRMultiLayerRaster::Document_Page& page = document.page(index);
        EXPECT_EQ(page.size().width(), 16384);
        EXPECT_EQ(page.tile_size().width(), 4096);
        ASSERT_EQ(page.zoom_level_size(), 3);
        // 16, 64 and 256 tiles, each claiming 4096×4096, so a single page claims 336 tiles of
        // 16,777,216 pixels.
        const int tilesPerLevel[] = {16, 64, 256};
        for (int level = 0; level < 3; ++level) {
            ASSERT_EQ(page.zoom_level(level).tile_size(), tilesPerLevel[level]);
            for (const KRMultiLayerRaster::Document_Tile& tile : page.zoom_level(level).tile())
                ASSERT_EQ(claimedSize(document.file, tile.data()), std::make_pair(4096u, 4096u));
        }
        // One thumbnail per page besides the levels.
        EXPECT_EQ(page.thumbnail_size(), 1);
    }
}

TEST(HostileDocumentTest, ManyPhotosPutThirtyTwoFullSizePhotosInsideEachOrdinaryPage)
{
    Parsed document(HostileDocument::manyPhotos().build());

    ASSERT_EQ(document.file.numberOfPages(), HostileDocument::kPages);
    for (int index = 0; index < HostileDocument::kPages; ++index) {
        const KRMultiLayerRaster::Document_Page& page = document.page(index);
        // Each photo claims 4096×4096 and must lie inside the page's width and height.
        ASSERT_EQ(page.photo_size(), 32);
        for (const KRMultiLayerRaster::Document_Photo& photo : page.photo()) {
            EXPECT_EQ(claimedSize(document.file, photo.data()), std::make_pair(4096u, 4096u));
            EXPECT_GE(photo.rect().x(), 0);
            EXPECT_GE(photo.rect().y(), 0);
            EXPECT_LE(photo.rect().x() + photo.rect().width(), page.size().width());
            EXPECT_LE(photo.rect().y() + photo.rect().height(), page.size().height());
        }
        // Two zoom levels of 12 and 48 tiles sit beside the photos.
        ASSERT_EQ(page.zoom_level_size(), 2);
        EXPECT_EQ(page.zoom_level(0).tile_size(), 12);
        EXPECT_EQ(page.zoom_level(1).tile_size(), 48);
    }
}

// Every tile at its own position inside the page: nothing a reader could
// skip as repeated or outside, so all of them ask to be held.
TEST(HostileDocumentTest, TinyTilesFillEveryPositionOfTheirPagesOnce)
{
    Parsed document(HostileDocument::tinyTiles(1024).build());

    ASSERT_EQ(document.file.numberOfPages(), HostileDocument::kPages);
    // Page 0 is 32 on a side with 1024 tiles, the rest 256 on a side with 65,536: the side squared
    // each time, with tiles of width 1.
    const int tiles[] = {1024, 65536, 65536, 65536};
    const float sides[] = {32, 256, 256, 256};
    for (int index = 0; index < HostileDocument::kPages; ++index) {
        const KRMultiLayerRaster::Document_Page& page = document.page(index);
        EXPECT_EQ(page.size().width(), sides[index]);
        EXPECT_EQ(page.size().height(), sides[index]);
        EXPECT_EQ(page.tile_size().width(), 1);
        ASSERT_EQ(page.zoom_level_size(), 1);
        ASSERT_EQ(page.zoom_level(0).tile_size(), tiles[index]);
        std::set<std::pair<int, int>> positions;
        for (const KRMultiLayerRaster::Document_Tile& tile : page.zoom_level(0).tile()) {
            ASSERT_TRUE(tile.x() >= 0 && tile.x() < sides[index] && tile.y() >= 0 && tile.y() < sides[index]);
            positions.insert({tile.x(), tile.y()});
        }
        // Every position in range and as many distinct positions as tiles, with tiles equal to the
        // side squared, means each position is filled exactly once: 32 × 32 = 1024.
        EXPECT_EQ(positions.size(), size_t(tiles[index]));
    }
    // The first tile's image claims a single pixel.
    EXPECT_EQ(claimedSize(document.file, document.page(0).zoom_level(0).tile(0).data()), std::make_pair(1u, 1u));
}

} // namespace
} // namespace oxtest
