// Well-formed scanned pages, one zoom level larger than the window, drawn by
// the whole reader in a window of a private X server: once drawing settles,
// every tile of the page shows in the place the fitted, centred page gives
// it, none left at the thumbnail's resolution, and opening logs no error.

#include "ReaderSession.h"
#include "XDisplayInput.h"
#include "WindowedReader.h"
#include "XvfbServer.h"

#include "tools/oxlr-fixture/ScanDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace oxtest {
namespace {

using oxlr::fixture::FlatImage;
using oxlr::fixture::ScanDocument;
using std::chrono::milliseconds;

// Per channel: the tiles' colours lie 32 apart, and a display of 16 bits a
// pixel would round by at most 8.
const int kColourTolerance = 12;
// Drawing has settled when the whole page showed this long unchanged.
const milliseconds kSettled(1000);
// Hundreds of tiles uploaded with a software rasteriser under a sanitizer
// take far longer than the usual wait for an answer.
const milliseconds kDrawingTimeout(40000);
const milliseconds kCaptureInterval(100);
// Wrong tiles named in a failure message; the count says the rest.
const size_t kTilesListed = 24;

struct ScanCase {
    const char* name;
    int pageWidth;
    int pageHeight;
    int windowWidth;
    int windowHeight;
};

void PrintTo(const ScanCase& scan, std::ostream* out)
{
    *out << scan.name;
}

bool near(uint32_t seen, FlatImage::Colour expected)
{
    const int channels[3][2] = {{int(seen >> 16 & 0xff), expected.red},
                                {int(seen >> 8 & 0xff), expected.green},
                                {int(seen & 0xff), expected.blue}};
    for (const auto& channel : channels)
        if (std::abs(channel[0] - channel[1]) > kColourTolerance)
            return false;
    return true;
}

// Where a tile's part of the page lands in the window: the page is fitted
// into the window and centred, rows counted from the top.
class PageGeometry {
public:
    PageGeometry(const ScanDocument::Options& options, int windowWidth, int windowHeight)
        : m_options(options)
        , m_fit(std::min(double(windowWidth) / options.width, double(windowHeight) / options.height))
        , m_left((windowWidth - m_fit * options.width) / 2)
        , m_top((windowHeight - m_fit * options.height) / 2)
    {
    }

    // The window pixel at the centre of the tile's part of the page.
    std::pair<int, int> centreOf(int column, int row) const
    {
        const int side = m_options.tileSide;
        const double x = (column * side + std::min(m_options.width, (column + 1) * side)) / 2.0;
        const double y = (row * side + std::min(m_options.height, (row + 1) * side)) / 2.0;
        return {int(std::floor(m_left + m_fit * x)), int(std::floor(m_top + m_fit * y))};
    }

private:
    ScanDocument::Options m_options;
    double m_fit;
    double m_left;
    double m_top;
};

// What one capture shows of the page's tiles.
struct TileCheck {
    int shown = 0;
    int thumbnail = 0;
    std::vector<std::string> wrong; // "column,row: 0xRRGGBB"
};

class ReaderScanPage : public ::testing::TestWithParam<ScanCase> {
protected:
    void SetUp() override
    {
        options.width = GetParam().pageWidth;
        options.height = GetParam().pageHeight;
        options.pages = 2;
        const std::string unavailable = WindowedReader::startDisplay(xvfb, input, "1024x1280x24");
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        const int width = GetParam().windowWidth;
        const int height = GetParam().windowHeight;
        reader = WindowedReader::start(xvfb, width, height);
        document = reader->directory().file("scan.oxlr");
        writeFile(document, ScanDocument::make(options).build());
        ASSERT_TRUE(WindowedReader::waitUntilShown(*reader, *input, width, height));
    }

    TileCheck check(const XDisplayInput::Image& image) const
    {
        const PageGeometry geometry(options, GetParam().windowWidth, GetParam().windowHeight);
        TileCheck result;
        for (int row = 0; row < ScanDocument::rows(options); ++row)
            for (int column = 0; column < ScanDocument::columns(options); ++column) {
                const std::pair<int, int> at = geometry.centreOf(column, row);
                const uint32_t seen = image.at(at.first, at.second);
                if (near(seen, ScanDocument::tileColour(options, 0, column, row))) {
                    ++result.shown;
                    continue;
                }
                result.thumbnail += near(seen, ScanDocument::thumbnailColour()) ? 1 : 0;
                std::ostringstream wrong;
                wrong << column << "," << row << ": 0x" << std::hex << seen;
                result.wrong.push_back(wrong.str());
            }
        return result;
    }

    bool complete(const XDisplayInput::Image& image) const
    {
        return image.width == GetParam().windowWidth && image.height == GetParam().windowHeight
            && check(image).wrong.empty();
    }

    // Captures the window until every tile shows and a second later still
    // does, or until the time runs out; answers the last capture.
    XDisplayInput::Image waitUntilDrawingSettles()
    {
        return input->captureOnceSettled(kSettled, kDrawingTimeout, kCaptureInterval,
                                         [this](const XDisplayInput::Image& image) { return complete(image); });
    }

    ScanDocument::Options options;
    XvfbServer xvfb;
    std::unique_ptr<XDisplayInput> input;
    std::unique_ptr<ReaderSession> reader;
    std::string document;
};

TEST_P(ReaderScanPage, ShowsEveryTileOfTheCoarsestLevelAndLogsNoError)
{
    ASSERT_TRUE(reader->call({"open", document}).result) << reader->context();
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();

    const XDisplayInput::Image image = waitUntilDrawingSettles();

    ASSERT_EQ(image.width, GetParam().windowWidth);
    ASSERT_EQ(image.height, GetParam().windowHeight);
    const TileCheck seen = check(image);
    const int tiles = ScanDocument::columns(options) * ScanDocument::rows(options);
    std::ostringstream wrong;
    for (size_t i = 0; i < seen.wrong.size() && i < kTilesListed; ++i)
        wrong << " " << seen.wrong[i];
    if (seen.wrong.size() > kTilesListed)
        wrong << " ...";
    EXPECT_EQ(seen.shown, tiles) << seen.wrong.size() << " tile(s) wrong, " << seen.thumbnail
                                 << " of them showing the thumbnail, at (column,row: colour seen):" << wrong.str()
                                 << "\n" << reader->context();
    std::ostringstream errors;
    for (const std::string& record : reader->log().records())
        if (record.rfind("Error:", 0) == 0)
            errors << "  " << record << "\n";
    EXPECT_EQ(errors.str(), "") << "opening a well-formed document logged errors";
}

// A4 and A3 scanned at 300 dpi, and a page of 7 x 8 tiles, on the default
// window, the smallest and a narrow one.
INSTANTIATE_TEST_SUITE_P(Pages, ReaderScanPage,
                         ::testing::Values(ScanCase{"A4OnDefaultWindow", 2480, 3508, 768, 1024},
                                           ScanCase{"A4OnSmallestWindow", 2480, 3508, 320, 240},
                                           ScanCase{"A3OnDefaultWindow", 3508, 4961, 768, 1024},
                                           ScanCase{"A3OnSmallestWindow", 3508, 4961, 320, 240},
                                           ScanCase{"SevenByEightTilesOnNarrowWindow", 1792, 2048, 320, 480}),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

} // namespace
} // namespace oxtest
