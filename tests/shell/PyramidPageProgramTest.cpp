// Well-formed pages with a pyramid of five levels on the largest window, in
// tiles of every side a pyramid is cut into, drawn by the whole reader in a
// window of a private X server: after a double tap zooms the first page to its
// finest level, the page never shows its thumbnail again, and once drawing
// settles every pixel of the window shows a tile of that level; turned from
// there to the next page, the window shows that page's fitted level whole. A
// page put in the middle of a row held away by a drag shows whole once let go.

#include "LevelShares.h"
#include "ReaderSession.h"
#include "XDisplayInput.h"
#include "WindowedReader.h"
#include "XvfbServer.h"

#include "tools/oxlr-fixture/PyramidDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace oxtest {
namespace {

using oxlr::fixture::PyramidDocument;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const int kWindowWidth = 2048;
const int kWindowHeight = 1536;
// Hundreds of tiles decoded, converted and uploaded with a software
// rasteriser on a loaded machine.
const milliseconds kDrawingTimeout(25000);
// A reader built with a sanitizer runs several times slower: there the
// double tap drives the same paths for the sanitizer to watch, the thumbnail
// must never show and no error be logged, but the finest level is only
// demanded whole of the plain build, and the wait for it is shorter.
const bool kWholeLevelDemanded = std::string(OX_READER_SANITIZER).empty();
// Each wait of a sanitized run, kept so that the whole test stays well within
// the test runner's limit while other sanitized tests run beside it.
const milliseconds kSanitizedWait(15000);
const milliseconds kSanitizedTurnWait(5000);

// The parameter is the side of the tiles.
class ReaderPyramidPage : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        options.width = 1024;
        options.height = 768;
        options.levels = 5;
        options.tileSide = GetParam();
        options.pages = 3;
        // A sanitized reader drives the paths of the smallest and the largest
        // tiles; those between are only timed by the plain build.
        if (!kWholeLevelDemanded && GetParam() != 256 && GetParam() != 1024)
            GTEST_SKIP() << "tiles of " << GetParam() << " are left to the plain build";
        const std::string unavailable =
            WindowedReader::startDisplay(xvfb, input, WindowedReader::screen(kWindowWidth, kWindowHeight));
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        reader = WindowedReader::start(xvfb, kWindowWidth, kWindowHeight);
        document = reader->directory().file("pyramid.oxlr");
        writeFile(document, PyramidDocument::make(options).build());
        ASSERT_TRUE(WindowedReader::waitUntilShown(*reader, *input, kWindowWidth, kWindowHeight));
    }

    // Captures the window until every sampled pixel shows the level, or the
    // time runs out; answers the last capture's shares and the most pixels
    // of the thumbnail that any capture showed, and records how long the
    // level took to show whole since the time given, under the name given.
    // Gives up early once giveUp answers true.
    LevelShares waitForLevel(int level, size_t& mostThumbnail, milliseconds timeout = kDrawingTimeout,
                             const std::string& timing = std::string(), Clock::time_point start = Clock::now(),
                             const std::function<bool()>& giveUp = std::function<bool()>())
    {
        const LevelShares shares =
            LevelShares::waitForWhole(*input, level, kWindowWidth, kWindowHeight, timeout, mostThumbnail, giveUp);
        if (!timing.empty() && shares.whole()) {
            const long long took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
            RecordProperty(timing + "Ms", std::to_string(took));
            std::cout << "tiles of " << GetParam() << ": " << timing << " after " << took << " ms" << std::endl;
        }
        return shares;
    }

    std::string errorRecords() const
    {
        std::ostringstream errors;
        for (const std::string& record : reader->log().records())
            if (record.rfind("Error:", 0) == 0)
                errors << "  " << record << "\n";
        return errors.str();
    }

    void doubleTapTheCentre()
    {
        input->tap(kWindowWidth / 2, kWindowHeight / 2);
        std::this_thread::sleep_for(milliseconds(100));
        input->tap(kWindowWidth / 2, kWindowHeight / 2);
    }

    // Double taps the centre and waits for the finest level. On a loaded
    // machine the reader's event loop may handle the second tap too late,
    // and then tells of two single taps half a second after the last: the
    // double tap is tried again then, a few times. The time is counted from
    // the double tap that was taken as one.
    LevelShares zoomWithADoubleTap(size_t& mostThumbnail, milliseconds timeout, bool& takenAsSingleTaps)
    {
        LevelShares shares;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const size_t singleTaps = reader->log().countContaining("onPageTap x:");
            const Clock::time_point tapped = Clock::now();
            doubleTapTheCentre();
            takenAsSingleTaps = false;
            shares = waitForLevel(4, mostThumbnail, timeout, "finestLevelWhole", tapped, [&] {
                takenAsSingleTaps = reader->log().countContaining("onPageTap x:") != singleTaps;
                return takenAsSingleTaps;
            });
            if (!takenAsSingleTaps)
                break;
        }
        return shares;
    }

    PyramidDocument::Options options;
    XvfbServer xvfb;
    std::unique_ptr<XDisplayInput> input;
    std::unique_ptr<ReaderSession> reader;
    std::string document;
};

TEST_P(ReaderPyramidPage, ADoubleTapShowsTheFinestLevelWholeAndATurnTheNextPageWholeNeverTheThumbnail)
{
    const milliseconds wait = kWholeLevelDemanded ? kDrawingTimeout : kSanitizedWait;
    ASSERT_TRUE(reader->call({"open", document}).result) << reader->context();
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
    // The page fits the window at 2: level 2 at zoom 1.
    size_t thumbnail = 0;
    const LevelShares fitted = waitForLevel(2, thumbnail, wait);
    // Under a sanitizer on a loaded machine even the fitted level may take
    // longer than the wait: the zoom is then only driven, and where no level
    // lay under the finer one yet, the thumbnail may show through.
    const bool fittedWhole = fitted.all > 0 && fitted.level == fitted.all;
    if (kWholeLevelDemanded) {
        ASSERT_TRUE(fittedWhole) << "the fitted page did not show level 2 whole\n" << reader->context();
    }

    bool takenAsSingleTaps = false;
    const LevelShares zoomed = zoomWithADoubleTap(thumbnail, wait, takenAsSingleTaps);
    ASSERT_FALSE(takenAsSingleTaps) << "every double tap was taken as two single taps\n" << reader->context();
    RecordProperty("finestLevelShare", percent(zoomed.levelShare()));
    if (fittedWhole) {
        EXPECT_EQ(thumbnail, 0u) << "pixels of the thumbnail showed while the finer level loaded";
    }
    if (kWholeLevelDemanded) {
        EXPECT_EQ(zoomed.level, zoomed.all) << "the finest level covers " << percent(zoomed.levelShare())
                                             << " of the window\n" << reader->context();
    }

    // The zoomed page goes back to its fit beside the next one, which comes
    // to the centre at its fit: level 2 again, of the other page.
    // A sanitized reader only drives the turn, whose result is not demanded
    // there: a short look keeps the sanitized stages within their time.
    ASSERT_TRUE(reader->call({"setPageIndex", "1"}).answered) << reader->context();
    const LevelShares turned =
        waitForLevel(2, thumbnail, kWholeLevelDemanded ? wait : kSanitizedTurnWait, "nextPageWhole");
    RecordProperty("nextPageShare", percent(turned.levelShare()));
    if (kWholeLevelDemanded) {
        EXPECT_EQ(turned.level, turned.all) << "the next page's fitted level covers "
                                             << percent(turned.levelShare()) << " of the window, its thumbnail "
                                             << percent(turned.all ? double(turned.thumbnail) / turned.all : 0.0)
                                             << "\n" << reader->context();
        EXPECT_EQ(turned.thumbnail, 0u) << "the next page's thumbnail is still seen";
    }
    EXPECT_EQ(errorRecords(), "") << "a well-formed document logged errors";

    // A sanitizer's report ends the reader with a status of its own.
    const std::optional<ReaderProcess::Exit> exit = reader->terminate();
    ASSERT_TRUE(exit) << "the reader did not end after SIGTERM\n" << reader->context();
    EXPECT_TRUE(exit->exited && exit->status == 0)
        << "status " << exit->status << ", signal " << exit->signal << "\n" << reader->context();
}

// A page dragged far to the right and held while the JavaScript side moves to
// the page before it: once let go, the row slides back and that page shows
// its fitted level over the whole window, not its thumbnail beside the part
// of it that was in view while the row stood away.
TEST_P(ReaderPyramidPage, APageCalledForWhileTheRowIsHeldAwayShowsWholeOnceLetGo)
{
    // The smallest and the largest tiles; a sanitized reader the largest alone.
    if (GetParam() == 512 || (!kWholeLevelDemanded && GetParam() != 1024))
        GTEST_SKIP() << "tiles of " << GetParam() << " are left to the other cases";
    const milliseconds wait = kWholeLevelDemanded ? kDrawingTimeout : kSanitizedWait;
    ASSERT_TRUE(reader->call({"open", document}).result) << reader->context();
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
    ASSERT_TRUE(reader->call({"setPageIndex", "1"}).answered) << reader->context();
    size_t thumbnail = 0;
    const LevelShares fitted = waitForLevel(2, thumbnail, wait);
    if (kWholeLevelDemanded) {
        ASSERT_EQ(fitted.level, fitted.all) << "page 1 did not show level 2 whole\n" << reader->context();
    }

    const int y = kWindowHeight / 2;
    input->moveTo(300, y);
    std::this_thread::sleep_for(milliseconds(50));
    input->button(true);
    for (int x = 350; x <= 1700; x += 50) {
        std::this_thread::sleep_for(milliseconds(20));
        input->moveTo(x, y);
    }
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(reader->call({"setPageIndex", "0"}).answered) << reader->context();
    std::this_thread::sleep_for(milliseconds(300));
    input->button(false);
    const Clock::time_point letGo = Clock::now();

    const LevelShares rested = waitForLevel(2, thumbnail, wait, "wholeAfterLetGo", letGo);
    RecordProperty("restedShare", percent(rested.levelShare()));
    if (kWholeLevelDemanded) {
        EXPECT_EQ(rested.level, rested.all) << "the page's fitted level covers " << percent(rested.levelShare())
                                             << " of the window, its thumbnail "
                                             << percent(rested.all ? double(rested.thumbnail) / rested.all : 0.0)
                                             << "\n" << reader->context();
    }
    EXPECT_EQ(errorRecords(), "") << "a well-formed document logged errors";

    const std::optional<ReaderProcess::Exit> exit = reader->terminate();
    ASSERT_TRUE(exit) << "the reader did not end after SIGTERM\n" << reader->context();
    EXPECT_TRUE(exit->exited && exit->status == 0)
        << "status " << exit->status << ", signal " << exit->signal << "\n" << reader->context();
}

// Ending is orderly while hundreds of the finest level's tiles are still on
// their way to the window: every texture goes while its loader still exists,
// and nothing is logged as an error.
TEST_P(ReaderPyramidPage, ASigtermWhileTheFinestLevelLoadsEndsWithoutAnError)
{
    ASSERT_TRUE(reader->call({"open", document}).result) << reader->context();
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
    // Whether or not the fitted level is whole yet, tiles are on their way.
    size_t thumbnail = 0;
    waitForLevel(2, thumbnail, milliseconds(5000));
    doubleTapTheCentre();
    std::this_thread::sleep_for(milliseconds(1500));

    const std::optional<ReaderProcess::Exit> exit = reader->terminate();

    ASSERT_TRUE(exit) << "the reader did not end after SIGTERM\n" << reader->context();
    EXPECT_TRUE(exit->exited && exit->status == 0)
        << "status " << exit->status << ", signal " << exit->signal << "\n" << reader->context();
    EXPECT_EQ(errorRecords(), "") << "the reader logged errors on its way out";
}

INSTANTIATE_TEST_SUITE_P(TileSides, ReaderPyramidPage, ::testing::Values(256, 512, 1024),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

} // namespace
} // namespace oxtest
