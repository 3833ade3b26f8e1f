// Well-formed pages whose tiles at the right and bottom edges are cut to the
// page, or padded past it, drawn at rest by the whole reader in a window of a
// private X server: the drawn page covers exactly its size times the fit,
// centred, its tiles meet without a seam, and the margins stay white; taps
// on pages of any size a document may hold are told in their units.

#include "ReaderSession.h"
#include "XDisplayInput.h"
#include "WindowedReader.h"
#include "XvfbServer.h"

#include "tools/oxlr-fixture/PyramidDocument.h"
#include "tools/oxlr-fixture/SampleDocument.h"
#include "tools/oxlr-fixture/ScanDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace oxtest {
namespace {

using oxlr::fixture::DocumentBuilder;
using oxlr::fixture::PyramidDocument;
using oxlr::fixture::SampleDocument;
using oxlr::fixture::ScanDocument;
using std::chrono::milliseconds;

// Per channel: a display of 16 bits a pixel would round by at most 8.
const int kColourTolerance = 12;
// The drawn page's edges may lie this far from the fitted page's.
const double kEdgeTolerance = 2.0;
// Drawing has settled when the window showed this long unchanged, without
// the thumbnail's colour.
const milliseconds kSettled(1000);
const milliseconds kDrawingTimeout(20000);
const milliseconds kCaptureInterval(100);
// A sanitized reader runs several times slower: it draws the first cases
// only, one of tiles cut to the page and one of tiles padded past it.
const bool kSanitized = !std::string(OX_READER_SANITIZER).empty();
const size_t kSanitizedCases = 2;

struct GeometryCase {
    const char* name;
    std::function<DocumentBuilder()> document;
    float pageWidth;
    float pageHeight;
    int windowWidth;
    int windowHeight;
    // Tiles of flat colours, none of them white: every pixel of the page
    // shows one. Other tiles may hold white, but no whole line of them.
    bool flatTiles;
    // The colour of the preview, which the tiles replace; 0 for none to
    // wait for.
    uint32_t thumbnail;
};

void PrintTo(const GeometryCase& geometry, std::ostream* out)
{
    *out << geometry.name;
}

bool near(uint32_t seen, uint32_t expected)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int(seen >> shift & 0xff) - int(expected >> shift & 0xff)) > kColourTolerance)
            return false;
    return true;
}

bool isWhite(uint32_t rgb)
{
    return near(rgb, 0xffffff);
}

// The smallest rectangle holding every pixel that is not white; empty when
// every pixel is.
struct Bounds {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom past the last pixel
    bool empty() const { return right <= left || bottom <= top; }
};

std::ostream& operator<<(std::ostream& out, const Bounds& bounds)
{
    return out << "x " << bounds.left << " to " << bounds.right << ", y " << bounds.top << " to " << bounds.bottom;
}

Bounds drawnBounds(const XDisplayInput::Image& image)
{
    Bounds bounds{image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (!isWhite(image.at(x, y))) {
                bounds.left = std::min(bounds.left, x);
                bounds.top = std::min(bounds.top, y);
                bounds.right = std::max(bounds.right, x + 1);
                bounds.bottom = std::max(bounds.bottom, y + 1);
            }
    return bounds;
}

bool showsColour(const XDisplayInput::Image& image, uint32_t colour)
{
    for (uint32_t pixel : image.pixels)
        if (near(pixel, colour))
            return true;
    return false;
}

// Where white shows inside the bounds: any pixel for flat tiles, a whole
// row or column of them otherwise. Empty when none does.
std::string seamIn(const XDisplayInput::Image& image, const Bounds& bounds, bool flatTiles)
{
    std::ostringstream seam;
    for (int y = bounds.top; y < bounds.bottom && seam.str().empty(); ++y) {
        int white = 0;
        for (int x = bounds.left; x < bounds.right; ++x)
            if (isWhite(image.at(x, y))) {
                if (flatTiles) {
                    seam << "white at " << x << ", " << y;
                    break;
                }
                ++white;
            }
        if (!flatTiles && white == bounds.right - bounds.left)
            seam << "a white row at y " << y;
    }
    for (int x = bounds.left; x < bounds.right && seam.str().empty() && !flatTiles; ++x) {
        int white = 0;
        for (int y = bounds.top; y < bounds.bottom; ++y)
            white += isWhite(image.at(x, y)) ? 1 : 0;
        if (white == bounds.bottom - bounds.top)
            seam << "a white column at x " << x;
    }
    return seam.str();
}

// Where the page fitted into the window and centred lies, in window pixels.
struct FittedBox {
    double fit, left, top, right, bottom;
};

FittedBox fittedBox(float pageWidth, float pageHeight, int windowWidth, int windowHeight)
{
    const double fit = std::min(windowWidth / pageWidth, windowHeight / pageHeight);
    const double left = (windowWidth - fit * pageWidth) / 2;
    const double top = (windowHeight - fit * pageHeight) / 2;
    return FittedBox{fit, left, top, left + fit * pageWidth, top + fit * pageHeight};
}

::testing::AssertionResult drawnOver(const Bounds& drawn, const FittedBox& box)
{
    if (drawn.empty())
        return ::testing::AssertionFailure() << "nothing drawn";
    if (std::fabs(drawn.left - box.left) > kEdgeTolerance || std::fabs(drawn.top - box.top) > kEdgeTolerance
        || std::fabs(drawn.right - box.right) > kEdgeTolerance
        || std::fabs(drawn.bottom - box.bottom) > kEdgeTolerance)
        return ::testing::AssertionFailure() << "drawn " << drawn << ", fitted x " << box.left << " to " << box.right
                                             << ", y " << box.top << " to " << box.bottom;
    return ::testing::AssertionSuccess();
}

// Captures the window until it showed kSettled unchanged, drawn by the
// reader and without the preview's colour, or the time runs out; answers
// the last capture. A slow reader may leave the window as the server made
// it, black, for longer than kSettled; once a frame is drawn its corner
// shows the white margin or a page, never black.
XDisplayInput::Image waitUntilDrawingSettles(XDisplayInput& input, uint32_t preview)
{
    return input.captureOnceSettled(kSettled, kDrawingTimeout, kCaptureInterval,
                                    [preview](const XDisplayInput::Image& image) {
                                        return image.width > 0 && !near(image.at(0, 0), 0x000000)
                                            && !drawnBounds(image).empty()
                                            && !(preview && showsColour(image, preview));
                                    });
}

// The reader in a window of the case's size, on a screen of the same size,
// the case's document written and not yet opened.
class WindowedPageTest : public ::testing::TestWithParam<GeometryCase> {
protected:
    void SetUp() override
    {
        if (kSanitized && !isDrawnUnderSanitizers())
            GTEST_SKIP() << "left to the plain build";
        const int width = GetParam().windowWidth;
        const int height = GetParam().windowHeight;
        const std::string unavailable = WindowedReader::startDisplay(xvfb, input, WindowedReader::screen(width, height));
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        reader = WindowedReader::start(xvfb, width, height);
        document = reader->directory().file("page.oxlr");
        writeFile(document, GetParam().document().build());
        ASSERT_TRUE(WindowedReader::waitUntilShown(*reader, *input, width, height));
    }

    virtual bool isDrawnUnderSanitizers() const = 0;

    FittedBox fitted() const
    {
        const GeometryCase& page = GetParam();
        return fittedBox(page.pageWidth, page.pageHeight, page.windowWidth, page.windowHeight);
    }

    XvfbServer xvfb;
    std::unique_ptr<XDisplayInput> input;
    std::unique_ptr<ReaderSession> reader;
    std::string document;
};

class ReaderPageGeometry : public WindowedPageTest {
protected:
    bool isDrawnUnderSanitizers() const override;
};

TEST_P(ReaderPageGeometry, DrawsThePageOverItsFittedRectangleWithoutSeamsAndNothingPastIt)
{
    const GeometryCase& page = GetParam();
    ASSERT_TRUE(reader->call({"open", document}).result) << reader->context();
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();

    const XDisplayInput::Image image = waitUntilDrawingSettles(*input, page.thumbnail);
    ASSERT_EQ(image.width, page.windowWidth);
    ASSERT_EQ(image.height, page.windowHeight);
    EXPECT_FALSE(page.thumbnail && showsColour(image, page.thumbnail)) << "the preview still shows";

    const Bounds drawn = drawnBounds(image);
    ASSERT_FALSE(drawn.empty()) << "nothing drawn\n" << reader->context();
    EXPECT_TRUE(drawnOver(drawn, fitted()));
    const Bounds inside{drawn.left + 1, drawn.top + 1, drawn.right - 1, drawn.bottom - 1};
    EXPECT_EQ(seamIn(image, inside, page.flatTiles), "") << drawn;
}

DocumentBuilder scan(int tileSide)
{
    ScanDocument::Options options;
    options.tileSide = tileSide;
    return ScanDocument::make(options);
}

DocumentBuilder pyramid(int tileSide)
{
    PyramidDocument::Options options;
    options.tileSide = tileSide;
    return PyramidDocument::make(options);
}

const uint32_t kScanThumbnail = ScanDocument::thumbnailColour().rgb();
const uint32_t kPyramidThumbnail = PyramidDocument::thumbnailColour().rgb();

// A4 scanned at 300 dpi (2480 x 3508) and a pyramid page of 1024 x 768 whose
// shown level leaves part tiles at its right and bottom edges; the sample's
// second column is padded past its page. On 1536 x 1024 the pyramid page
// fills the window's height, so its bottom row's cut lies at the window's
// edge. Pyramid tiles of 256 on 1024 x 1024 divide the shown level evenly:
// none is cut.
const GeometryCase kCases[] = {
    {"A4ScanInTilesOf1024On1536x1024", [] { return scan(1024); }, 2480, 3508, 1536, 1024, true, kScanThumbnail},
    {"SampleOn600x400", [] { return SampleDocument::make(SampleDocument::Options()); }, 384, 512, 600, 400, false, 0},
    {"A4ScanInTilesOf1024On768x1024", [] { return scan(1024); }, 2480, 3508, 768, 1024, true, kScanThumbnail},
    {"A4ScanInTilesOf256On768x1024", [] { return scan(256); }, 2480, 3508, 768, 1024, true, kScanThumbnail},
    {"A4ScanInTilesOf256On1536x1024", [] { return scan(256); }, 2480, 3508, 1536, 1024, true, kScanThumbnail},
    {"PyramidInTilesOf1024On768x1024", [] { return pyramid(1024); }, 1024, 768, 768, 1024, true, kPyramidThumbnail},
    {"PyramidInTilesOf512On768x1024", [] { return pyramid(512); }, 1024, 768, 768, 1024, true, kPyramidThumbnail},
    {"PyramidInTilesOf1024On512x512", [] { return pyramid(1024); }, 1024, 768, 512, 512, true, kPyramidThumbnail},
    {"PyramidInTilesOf512On800x1200", [] { return pyramid(512); }, 1024, 768, 800, 1200, true, kPyramidThumbnail},
    {"PyramidInTilesOf1024On1536x1024", [] { return pyramid(1024); }, 1024, 768, 1536, 1024, true, kPyramidThumbnail},
    {"PyramidInTilesOf512On1536x1024", [] { return pyramid(512); }, 1024, 768, 1536, 1024, true, kPyramidThumbnail},
    {"PyramidInWholeTilesOf256On1024x1024", [] { return pyramid(256); }, 1024, 768, 1024, 1024, true,
     kPyramidThumbnail},
};

bool ReaderPageGeometry::isDrawnUnderSanitizers() const
{
    for (size_t i = 0; i < kSanitizedCases; ++i)
        if (std::string(kCases[i].name) == GetParam().name)
            return true;
    return false;
}

INSTANTIATE_TEST_SUITE_P(Pages, ReaderPageGeometry, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });

// Pages whose fit outgrows their finest level: a single level of 512 x 384
// on 1024 x 768 (a fit of 2), and the sample's three levels of 384 x 512 on a
// monitor of 3840 x 2160 (a fit of 4.2). A drag that turns nothing, a call
// for the page shown and a tap each find the page at its fit.
DocumentBuilder oneLevelPyramid()
{
    PyramidDocument::Options options;
    options.width = 512;
    options.height = 384;
    options.levels = 1;
    return PyramidDocument::make(options);
}

const GeometryCase kRestCases[] = {
    {"OneLevelOn1024x768", oneLevelPyramid, 512, 384, 1024, 768, true, kPyramidThumbnail},
    {"SampleOn3840x2160", [] { return SampleDocument::make(SampleDocument::Options()); }, 384, 512, 3840, 2160, false,
     0},
};

class ReaderPageAtRest : public WindowedPageTest {
protected:
    // A sanitized reader draws the monitor's 8 million pixels too slowly.
    bool isDrawnUnderSanitizers() const override { return GetParam().windowWidth <= 2048; }

    ::testing::AssertionResult restsAtItsFit()
    {
        return drawnOver(drawnBounds(waitUntilDrawingSettles(*input, GetParam().thumbnail)), fitted());
    }
};

TEST_P(ReaderPageAtRest, ComesBackToItsFitAfterShortDragsAndAPageCallAndTellsTapsAgainstIt)
{
    const GeometryCase& rest = GetParam();
    ASSERT_TRUE(reader->call({"open", document}).result) << reader->context();
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
    ASSERT_TRUE(restsAtItsFit()) << "once opened";

    // Towards the page before the first: short and slow, it turns nothing.
    const int y = rest.windowHeight / 2;
    for (int drag = 1; drag <= 2; ++drag) {
        input->drag(rest.windowWidth / 2 - 150, y, rest.windowWidth / 2 + 150, y, 15, 40);
        EXPECT_TRUE(restsAtItsFit()) << "after drag " << drag;
    }
    ASSERT_TRUE(reader->call({"setPageIndex", "0"}).result) << reader->context();
    EXPECT_TRUE(restsAtItsFit()) << "after a call for the page shown";

    // A quarter of the page in from its right and bottom edges; taps count y
    // upward from the page's bottom edge.
    const FittedBox box = fitted();
    input->tap(static_cast<int>(box.left + box.fit * rest.pageWidth * 0.75),
               static_cast<int>(box.top + box.fit * rest.pageHeight * 0.75));
    ASSERT_TRUE(reader->log().waitFor("onPageTap x:", kAnswerTimeoutMs)) << reader->context();
    const std::string told = reader->log().recordsContaining("onPageTap x:").back();
    float tapX = 0.f, tapY = 0.f;
    ASSERT_EQ(std::sscanf(told.substr(told.find("onPageTap x:")).c_str(), "onPageTap x:%f, y:%f", &tapX, &tapY), 2)
        << told;
    EXPECT_NEAR(tapX, rest.pageWidth * 0.75f, 1.f) << told;
    EXPECT_NEAR(tapY, rest.pageHeight * 0.25f, 1.f) << told;
    EXPECT_EQ(reader->log().countContaining("Error:"), 0u) << reader->log().text();
}

INSTANTIATE_TEST_SUITE_P(Pages, ReaderPageAtRest, ::testing::ValuesIn(kRestCases),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });

// Page sizes are floats, and a page of fractional size is touched like any
// other: a page under one unit wide, and the last fraction of a unit of a
// wider one, tell their taps and long presses in page units.
class ReaderFractionalPages : public ::testing::Test {
protected:
    static const int kWidth = 1024;
    static const int kHeight = 768;

    void SetUp() override
    {
        // Where a tap lands is worked out on one thread, and its long press
        // holds for seconds: nothing a sanitizer would find here.
        if (kSanitized)
            GTEST_SKIP() << "left to the plain build";
        const std::string unavailable =
            WindowedReader::startDisplay(xvfb, input, WindowedReader::screen(kWidth, kHeight));
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        reader = WindowedReader::start(xvfb, kWidth, kHeight);
        ASSERT_TRUE(WindowedReader::waitUntilShown(*reader, *input, kWidth, kHeight));
    }

    // Where a window pixel lies on a fitted page, in its units from its
    // bottom-left corner; the window counts y downward from its top.
    static std::pair<float, float> pagePoint(const FittedBox& box, int x, int y)
    {
        return {static_cast<float>((x - box.left) / box.fit), static_cast<float>((box.bottom - y) / box.fit)};
    }

    // The point the next call of the given callback tells.
    ::testing::AssertionResult toldAt(const std::string& callback, std::pair<float, float> expected, double tolerance)
    {
        const std::string prefix = "call\t" + callback + "\t";
        const std::optional<std::string> told = reader->process().waitForLineStartingWith(prefix, kAnswerTimeoutMs);
        if (!told)
            return ::testing::AssertionFailure() << callback << " was not told\n" << reader->context();
        std::istringstream fields(told->substr(prefix.size()));
        float x = 0.f, y = 0.f;
        fields >> x >> y;
        if (fields.fail() || std::fabs(x - expected.first) > tolerance || std::fabs(y - expected.second) > tolerance)
            return ::testing::AssertionFailure() << "told " << *told << ", expected " << expected.first << " "
                                                 << expected.second;
        return ::testing::AssertionSuccess();
    }

    XvfbServer xvfb;
    std::unique_ptr<XDisplayInput> input;
    std::unique_ptr<ReaderSession> reader;
};

TEST_F(ReaderFractionalPages, TellTapsAtTheirCentreAndInTheirLastFractionOfAUnitAndALongPressOnTheSmallest)
{
    const std::vector<std::pair<float, float>> sizes = {{0.5f, 0.5f}, {1.5f, 1.5f}, {2.5f, 3.f}, {100.5f, 100.f}};
    const std::string document = reader->directory().file("fractional.oxlr");
    writeFile(document, SampleDocument::sizedPages(sizes).build());
    ASSERT_TRUE(reader->call({"open", document}).result) << reader->context();
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();

    for (size_t page = 0; page < sizes.size(); ++page) {
        const float width = sizes[page].first;
        const float height = sizes[page].second;
        SCOPED_TRACE(::testing::Message() << "page " << width << " x " << height);
        ASSERT_TRUE(reader->call({"setPageIndex", std::to_string(page)}).result) << reader->context();
        const FittedBox box = fittedBox(width, height, kWidth, kHeight);
        const double twoPixels = 2.0 / box.fit;
        const int middle = static_cast<int>((box.top + box.bottom) / 2);
        const int centre = static_cast<int>((box.left + box.right) / 2);
        const int nearRight = static_cast<int>(box.right) - 2;
        ASSERT_GT(pagePoint(box, nearRight, middle).first, std::floor(width)) << "not in the last fraction";

        for (int x : {centre, nearRight}) {
            input->tap(x, middle);
            EXPECT_TRUE(toldAt("onPageTap", pagePoint(box, x, middle), twoPixels)) << "tap at x " << x;
        }
    }

    ASSERT_TRUE(reader->call({"setPageIndex", "0"}).result) << reader->context();
    const FittedBox smallest = fittedBox(sizes[0].first, sizes[0].second, kWidth, kHeight);
    const int x = kWidth / 2;
    const int y = kHeight / 2;
    input->moveTo(x, y);
    input->button(true);
    EXPECT_TRUE(toldAt("onPageLongTap", pagePoint(smallest, x, y), 2.0 / smallest.fit));
    input->button(false);
    EXPECT_EQ(reader->log().countContaining("Error:"), 0u) << reader->log().text();
}

} // namespace
} // namespace oxtest
