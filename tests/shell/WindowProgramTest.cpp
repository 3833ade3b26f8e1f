// The whole reader in a window of a private X server: what it draws, and what
// the JavaScript side hears when a user drags, taps or presses Escape.

#include "ReaderDocuments.h"
#include "ReaderSession.h"
#include "XDisplayInput.h"
#include "WindowedReader.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace oxtest {
namespace {

const int kWindowWidth = 400;
const int kWindowHeight = 300;
// Pages of 256 x 512 units, two tiles high, fit the window's height: 150 x 300
// pixels, centred between white margins of 125 pixels.
const float kPageWidth = 256;
const float kPageHeight = 512;
const int kPageLeft = 125;
const int kPageRight = 275;
const uint32_t kWhite = 0xffffff;

class ReaderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string unavailable = WindowedReader::startDisplay(xvfb, input, "640x480x24");
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        reader = WindowedReader::start(xvfb, kWindowWidth, kWindowHeight);
        document = reader->directory().file("sample.oxlr");
        ReaderDocuments::writeSample(document, 3, kPageWidth, kPageHeight);
        ASSERT_TRUE(WindowedReader::waitUntilShown(*reader, *input, kWindowWidth, kWindowHeight));
    }

    // Share of the pixels in the given columns that are not white.
    static double coverage(const XDisplayInput::Image& image, const std::vector<int>& columns)
    {
        size_t drawn = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x : columns)
                if (image.at(x, y) != kWhite)
                    ++drawn;
        const size_t all = columns.size() * static_cast<size_t>(image.height);
        return all ? static_cast<double>(drawn) / all : 0.0;
    }

    // Share of the margins' pixels that are not white: columns outside the
    // page, which it covers once it is zoomed wider than the room between them.
    static double marginCoverage(const XDisplayInput::Image& image)
    {
        return coverage(image, {0, 40, kPageLeft - 4, kPageRight + 4, image.width - 40, image.width - 1});
    }

    // The margins white all the way down.
    static bool marginsWhite(const XDisplayInput::Image& image) { return marginCoverage(image) == 0.0; }

    // Share of the page's pixels that are not white.
    static double pageCoverage(const XDisplayInput::Image& image)
    {
        std::vector<int> columns;
        for (int x = kPageLeft + 4; x < kPageRight - 4; ++x)
            columns.push_back(x);
        return coverage(image, columns);
    }

    // A point of the window well inside the drawn page: no white around it.
    static std::optional<std::pair<int, int>> drawnSpot(const XDisplayInput::Image& image)
    {
        const int reach = 8;
        for (int y = 20; y < image.height - 20; y += 10)
            for (int x = 20; x < image.width - 20; x += 10) {
                bool drawn = true;
                for (int dy = -reach; dy <= reach && drawn; dy += 4)
                    for (int dx = -reach; dx <= reach && drawn; dx += 4)
                        drawn = image.at(x + dx, y + dy) != kWhite;
                if (drawn)
                    return std::make_pair(x, y);
            }
        return std::nullopt;
    }

    static bool pageShown(const XDisplayInput::Image& image)
    {
        return image.width == kWindowWidth && image.height == kWindowHeight && marginsWhite(image)
            && pageCoverage(image) > 0.5;
    }

    // Polls the window until the page shows between its margins.
    ::testing::AssertionResult waitForPage()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
        XDisplayInput::Image image;
        for (;;) {
            image = input->capture();
            if (pageShown(image))
                return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::ostringstream seen;
        seen << "the page did not show: window " << image.width << " x " << image.height;
        if (image.width == kWindowWidth && image.height == kWindowHeight)
            seen << std::hex << ", corner 0x" << image.at(0, 0) << ", centre 0x"
                 << image.at(kWindowWidth / 2, kWindowHeight / 2) << std::dec << ", page coverage "
                 << pageCoverage(image) << ", margins white " << marginsWhite(image);
        return ::testing::AssertionFailure() << seen.str() << "\n" << reader->context();
    }

    // The JavaScript side opens the document and lets the reader draw.
    void openAndWaitForPage()
    {
        ASSERT_TRUE(reader->call({"open", document}).result) << reader->context();
        ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
        ASSERT_TRUE(waitForPage());
    }

    // The window is hidden, and the reader has seen it go.
    void hideAndWaitForTheLossOfTheForeground()
    {
        const char* const activation = ":main Processing ACTIVEEVENT event in thread ";
        const size_t activations = reader->log().countContaining(activation);
        input->hide();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
        while (reader->log().countContaining(activation) == activations
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_GT(reader->log().countContaining(activation), activations)
            << "the loss of the foreground was not seen\n" << reader->context();
    }

    // After refused opens: the page being read is still in the window,
    // whole, and a tap on it is still heard.
    void expectThePageStillShownAndAnsweringTaps()
    {
        // Time for the frames that a blank document in its place would draw.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const XDisplayInput::Image image = input->capture();
        EXPECT_TRUE(pageShown(image)) << "page coverage " << pageCoverage(image) << ", margins white "
                                      << marginsWhite(image);
        input->tap(kWindowWidth / 2, kWindowHeight / 2);
        EXPECT_TRUE(reader->process().waitForLineStartingWith("call\tonPageTap\t", kAnswerTimeoutMs))
            << reader->context();
    }

    // A tap, a drag across the window and a double tap at its middle, each
    // left to come to rest: everything a user does to a page but pinch.
    void tapDragAndDoubleTap()
    {
        const int x = kWindowWidth / 2;
        const int y = kWindowHeight / 2;
        input->tap(x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        input->drag(kWindowWidth - 10, y, 10, y, 12, 15);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        input->tap(x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        input->tap(x, y);
    }

    // The Error records logged while the reader lies at rest for a while,
    // after what it was doing has settled.
    std::vector<std::string> errorsAtRest()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const size_t before = reader->log().recordsContaining("Error:").size();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const std::vector<std::string> errors = reader->log().recordsContaining("Error:");
        return std::vector<std::string>(errors.begin() + static_cast<std::ptrdiff_t>(before), errors.end());
    }

    XvfbServer xvfb;
    std::unique_ptr<XDisplayInput> input;
    std::unique_ptr<ReaderSession> reader;
    std::string document;
};

TEST_F(ReaderWindow, DrawsTheOpenedPageBetweenWhiteMarginsOnceResumed)
{
    ASSERT_TRUE(reader->call({"open", document}).result) << reader->context();
    ASSERT_TRUE(reader->call({"getPageSize", "0"}).answered) << reader->context();
    EXPECT_EQ(reader->log().countContaining(":main Wating for event"), 0u) << "drawing before resume";

    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();

    EXPECT_TRUE(waitForPage());
    EXPECT_EQ(reader->log().countContaining(":main Wating for event"), 1u) << reader->context();
}

TEST_F(ReaderWindow, LeavingTheForegroundStopsTheLoopAndComingBackRestartsTheFrames)
{
    ASSERT_NO_FATAL_FAILURE(openAndWaitForPage());

    ASSERT_NO_FATAL_FAILURE(hideAndWaitForTheLossOfTheForeground());
    EXPECT_EQ(reader->log().countContaining(":main Restart frame update timer."), 0u);

    input->show();

    ASSERT_TRUE(reader->log().waitFor(":main Restart frame update timer.", kAnswerTimeoutMs)) << reader->context();
    EXPECT_TRUE(waitForPage());
    EXPECT_EQ(reader->log().countContaining(":main Wating for event"), 2u) << reader->context();
    EXPECT_EQ(reader->log().countContaining("Unable to"), 0u) << reader->context();
}

// Out of the foreground the frame timer is stopped and nothing else comes to
// the event loop's wait: the request itself must wake it.
TEST_F(ReaderWindow, SigtermOutOfTheForegroundWithNoFrameDueEndsTheReaderInOrder)
{
    ASSERT_NO_FATAL_FAILURE(openAndWaitForPage());
    ASSERT_NO_FATAL_FAILURE(hideAndWaitForTheLossOfTheForeground());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    reader->process().signal(SIGTERM);

    const std::optional<ReaderProcess::Exit> exit = reader->process().waitForExit(5000);
    ASSERT_TRUE(exit) << "still running 5 s after SIGTERM\n" << reader->context();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit) << "\n" << reader->context();
}

TEST_F(ReaderWindow, DraggingThePageToTheLeftTurnsToTheNextPage)
{
    ASSERT_NO_FATAL_FAILURE(openAndWaitForPage());
    const int y = kWindowHeight / 2;

    input->drag(kWindowWidth - 10, y, 10, y, 12, 15);

    const std::optional<std::string> scrolled =
        reader->process().waitForLineStartingWith("call\tonScrollToPage\t", kAnswerTimeoutMs);
    ASSERT_TRUE(scrolled) << reader->context();
    EXPECT_EQ(*scrolled, "call\tonScrollToPage\t1");
    EXPECT_GE(reader->log().countContaining(":main Mouse button down event x="), 1u);
    EXPECT_GE(reader->log().countContaining(":main Mouse button up event x="), 1u);
}

TEST_F(ReaderWindow, ATapIsReportedInPageUnitsCountedFromTheBottomLeft)
{
    ASSERT_NO_FATAL_FAILURE(openAndWaitForPage());

    // A quarter of the way down the window, in the middle across: the page's
    // units count from its bottom left corner, as the view's do.
    input->tap(kWindowWidth / 2, kWindowHeight / 4);

    const std::optional<std::string> tapped =
        reader->process().waitForLineStartingWith("call\tonPageTap\t", kAnswerTimeoutMs);
    ASSERT_TRUE(tapped) << reader->context();
    std::istringstream fields(tapped->substr(std::string("call\tonPageTap\t").size()));
    float x = 0;
    float y = 0;
    fields >> x >> y;
    ASSERT_FALSE(fields.fail()) << *tapped;
    const float unitsPerPixel = kPageHeight / kWindowHeight;
    EXPECT_NEAR(x, kPageWidth / 2, 2 * unitsPerPixel) << *tapped;
    EXPECT_NEAR(y, kPageHeight * 3 / 4, 2 * unitsPerPixel) << *tapped;
    EXPECT_EQ(reader->log().countContaining(":onPageTap onPageTap x:"), 1u) << reader->context();
}

TEST_F(ReaderWindow, ADoubleTapZoomsThePageAndIsNotReportedAsATap)
{
    ASSERT_NO_FATAL_FAILURE(openAndWaitForPage());
    const int middle = kWindowHeight / 2;

    input->tap(kWindowWidth / 2, middle);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    input->tap(kWindowWidth / 2, middle);

    // Zoomed in, the page is wider than the room between the margins and
    // covers a good part of them (about 0.45 once it has settled). Its middle
    // may show mostly the white digit of the thumbnail until the finer tiles
    // come, so the page's own share of drawn pixels says nothing here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    XDisplayInput::Image image;
    bool zoomed = false;
    while (!zoomed && std::chrono::steady_clock::now() < deadline) {
        image = input->capture();
        zoomed = image.width == kWindowWidth && image.height == kWindowHeight && marginCoverage(image) > 0.2;
        if (!zoomed)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(zoomed) << "last seen: " << image.width << " x " << image.height << ", margin coverage "
                        << marginCoverage(image) << "\n"
                        << reader->context();

    // Well past the window in which a first tap waits for a second one,
    // nothing the reader wrote is a tap.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    while (const std::optional<std::string> line = reader->process().nextLine(0))
        EXPECT_EQ(line->rfind("call\tonPageTap\t", 0), std::string::npos) << "the double tap was reported: " << *line;

    // The zoomed page still reports a single tap on it: the first one heard.
    image = input->capture();
    const std::optional<std::pair<int, int>> onPage = drawnSpot(image);
    ASSERT_TRUE(onPage) << "no part of the page is in the window";
    input->tap(onPage->first, onPage->second);
    const std::optional<std::string> tapped =
        reader->process().waitForLineStartingWith("call\tonPageTap\t", kAnswerTimeoutMs);
    EXPECT_TRUE(tapped) << reader->context();
}

// A document that did not load is refused: the page being read stays in the
// window, whole, and taps on it are still heard.
TEST_F(ReaderWindow, AnOpenOfADocumentThatDidNotLoadLeavesThePageShownAndAnsweringTaps)
{
    ASSERT_NO_FATAL_FAILURE(openAndWaitForPage());
    const std::string empty = reader->directory().file("empty.oxlr");
    writeFile(empty, "");
    const std::string unparsable = reader->directory().file("unparsable.oxlr");
    ReaderDocuments::writeSample(unparsable, 2, kPageWidth, kPageHeight, oxlr::fixture::Fault::UnparsableToc);

    for (const std::string& path : {empty, unparsable})
        EXPECT_FALSE(reader->call({"open", path}).result) << reader->context();
    expectThePageStillShownAndAnsweringTaps();
}

// Pages of impossible or extreme sizes are refused: the page being read stays
// shown, and a user working it afterwards sees no Error beyond the refusals.
TEST_F(ReaderWindow, AnOpenOfPagesOfImpossibleSizeLeavesThePageShownAndQuietUnderGestures)
{
    ASSERT_NO_FATAL_FAILURE(openAndWaitForPage());
    const std::vector<std::pair<float, float>> sizes = {
        {std::numeric_limits<float>::quiet_NaN(), 100}, {0, 0}, {1e30f, 1e30f}, {1e-30f, 1e-30f}};
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string path = reader->directory().file("impossible-" + std::to_string(i) + ".oxlr");
        ReaderDocuments::writeSizedPages(path, {sizes[i]});
        EXPECT_FALSE(reader->call({"open", path}).result) << reader->context();
    }
    expectThePageStillShownAndAnsweringTaps();
    tapDragAndDoubleTap();
    EXPECT_TRUE(errorsAtRest().empty()) << reader->context();
    EXPECT_EQ(reader->log().recordsContaining("Error:").size(), sizes.size()) << reader->context();
    EXPECT_EQ(reader->log().countContaining("a size no page can have."), sizes.size()) << reader->context();
}

// The largest and the smallest pages a document may hold open, and stay
// quiet whatever a user does to them.
class ReaderWindowPageAtBound : public ReaderWindow, public ::testing::WithParamInterface<float> {};

TEST_P(ReaderWindowPageAtBound, OpensAndLogsNoErrorAfterATapADragAndADoubleTap)
{
    const std::string path = reader->directory().file("bound.oxlr");
    ReaderDocuments::writeSizedPages(path, {{GetParam(), GetParam()}, {GetParam(), GetParam()}});
    ASSERT_TRUE(reader->call({"open", path}).result) << reader->context();
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
    ASSERT_TRUE(reader->log().waitFor(":main Wating for event", kAnswerTimeoutMs)) << reader->context();

    tapDragAndDoubleTap();

    EXPECT_TRUE(errorsAtRest().empty()) << reader->context();
    // The one Error a gesture may give: a page whose finest level is coarser
    // than the window has no deeper zoom for a double tap to reach.
    for (const std::string& error : reader->log().recordsContaining("Error:"))
        EXPECT_NE(error.find(":zoomToPointWithScaleAnimated Unable to perform zoom, scale factor "),
                  std::string::npos)
            << error;
    EXPECT_TRUE(reader->process().running()) << reader->context();
}

INSTANTIATE_TEST_SUITE_P(Sides, ReaderWindowPageAtBound, ::testing::Values(16777216.f, 1.f / 1024),
                         [](const ::testing::TestParamInfo<float>& info) {
                             return info.param > 1 ? std::string("Largest") : std::string("Smallest");
                         });

TEST_F(ReaderWindow, EscapeIsIgnoredUntilADocumentIsOpenAndThenEndsTheProgramInOrder)
{
    input->moveTo(kWindowWidth / 2, kWindowHeight / 2);
    input->pressEscape();
    // The idle loop drops the press without a word. Hiding and showing the
    // window queues an activation behind it, which the idle loop does log:
    // once it has, the press was taken before the document arrives. While
    // SDL is still setting its window up it can miss the pair, so the pair
    // is sent again until one is heard.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    bool activated = false;
    while (!activated && std::chrono::steady_clock::now() < deadline) {
        input->hide();
        input->show();
        activated = reader->log().waitFor(":main Restart frame update timer.", 2000);
    }
    ASSERT_TRUE(activated) << reader->context();
    ASSERT_TRUE(reader->process().running()) << reader->context();
    ASSERT_NO_FATAL_FAILURE(openAndWaitForPage());
    ASSERT_TRUE(reader->process().running()) << reader->context();

    input->pressEscape();

    const std::optional<ReaderProcess::Exit> exit = reader->process().waitForExit(kExitTimeoutMs);
    ASSERT_TRUE(exit) << "still running after Escape\n" << reader->context();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit) << "\n" << reader->context();
    EXPECT_EQ(reader->log().countContaining(":main Received keydown event"), 1u) << reader->context();
}

// Once pages have been drawn, textures exist until the very end: an orderly
// end lets each go while the loader that made it can still take its name back.
TEST_F(ReaderWindow, AnOrderlyEndAfterDrawingLetsEveryTextureGoWithoutAnError)
{
    ASSERT_NO_FATAL_FAILURE(openAndWaitForPage());

    reader->process().closeInput();

    const std::optional<ReaderProcess::Exit> exit = reader->process().waitForExit(kExitTimeoutMs);
    ASSERT_TRUE(exit) << "still running after the end of its input\n" << reader->context();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit) << "\n" << reader->context();
    EXPECT_EQ(reader->log().countContaining("Error:oxengine/renderer/Texture.cpp:"), 0u) << reader->context();
}

} // namespace
} // namespace oxtest
