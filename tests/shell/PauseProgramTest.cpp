// The whole reader in a window of a private X server, paused by JavaScript,
// its window hidden and shown, while the user touches it: drawing always comes
// back once the window shows and JavaScript has resumed, and not before; a
// finger down when the reader stops taking touches is cancelled, so the page
// comes back to rest fitted and nothing is told for it; and only the left
// button is a finger.

#include "LevelShares.h"
#include "ReaderSession.h"
#include "XDisplayInput.h"
#include "WindowedReader.h"
#include "XvfbServer.h"

#include "tools/oxlr-fixture/PyramidDocument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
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
// The pages of 1024 x 768 units fit the window at 2: level 2 at zoom 1.
const int kFittedLevel = 2;
const bool kSanitized = !std::string(OX_READER_SANITIZER).empty();
// How soon the fitted page must show whole again once it may; a sanitized
// reader is several times slower.
const milliseconds kRestWait(kSanitized ? 15000 : 3000);
// The first drawing of the page decodes and uploads every tile.
const milliseconds kFirstDrawingWait(25000);
// Longer than a tap waits for a second one, so a tap would have been told.
const milliseconds kTapReportWait(1200);
const char* const kActivation = ":main Processing ACTIVEEVENT event in thread ";
const char* const kTimerRestart = ":main Restart frame update timer.";
const char* const kActiveLevel = ":main Wating for event";

class ReaderPause : public ::testing::Test {
protected:
    void SetUp() override
    {
        PyramidDocument::Options options;
        options.width = 1024;
        options.height = 768;
        options.levels = 5;
        options.tileSide = 512;
        options.pages = 3;
        const std::string unavailable =
            WindowedReader::startDisplay(xvfb, input, WindowedReader::screen(kWindowWidth, kWindowHeight));
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        reader = WindowedReader::start(xvfb, kWindowWidth, kWindowHeight);
        const std::string document = reader->directory().file("pyramid.oxlr");
        writeFile(document, PyramidDocument::make(options).build());
        ASSERT_TRUE(WindowedReader::waitUntilShown(*reader, *input, kWindowWidth, kWindowHeight));
        ASSERT_TRUE(reader->call({"open", document}).result) << reader->context();
        ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
        ASSERT_TRUE(fittedPageWithin(kFirstDrawingWait)) << reader->context();
    }

    ::testing::AssertionResult fittedPageWithin(milliseconds timeout)
    {
        size_t thumbnail = 0;
        const LevelShares shares =
            LevelShares::waitForWhole(*input, kFittedLevel, kWindowWidth, kWindowHeight, timeout, thumbnail);
        if (shares.whole())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "the fitted page covers " << percent(shares.levelShare()) << " of the window, its thumbnail "
            << percent(shares.thumbnailShare()) << ", after " << timeout.count() << " ms";
    }

    // Waits until the reader has logged one more record containing text.
    ::testing::AssertionResult oneMoreRecord(const char* text, size_t before)
    {
        const Clock::time_point deadline = Clock::now() + milliseconds(kAnswerTimeoutMs);
        while (reader->log().countContaining(text) == before && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(20));
        if (reader->log().countContaining(text) > before)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no record \"" << text << "\" came\n" << reader->context();
    }

    // The window goes, and the reader has seen it go.
    ::testing::AssertionResult hide()
    {
        const size_t activations = reader->log().countContaining(kActivation);
        input->hide();
        return oneMoreRecord(kActivation, activations);
    }

    // The window comes back, and the reader has seen it come.
    ::testing::AssertionResult show()
    {
        const size_t restarts = reader->log().countContaining(kTimerRestart);
        input->show();
        return oneMoreRecord(kTimerRestart, restarts);
    }

    // The JavaScript calls the reader made since the transcript held mark lines.
    std::vector<std::string> callsSince(size_t mark)
    {
        while (reader->process().nextLine(0)) {
        }
        std::vector<std::string> calls;
        const std::vector<std::string>& lines = reader->process().transcript();
        for (size_t i = mark; i < lines.size(); ++i)
            if (lines[i].rfind("call\t", 0) == 0)
                calls.push_back(lines[i]);
        return calls;
    }

    size_t mark()
    {
        while (reader->process().nextLine(0)) {
        }
        return reader->process().transcript().size();
    }

    // Pulls the page 600 pixels to the left, slowly, and keeps the button down.
    void dragAndHold()
    {
        const int y = kWindowHeight / 2;
        input->moveTo(1400, y);
        std::this_thread::sleep_for(milliseconds(50));
        input->button(true);
        for (int x = 1350; x >= 800; x -= 50) {
            std::this_thread::sleep_for(milliseconds(40));
            input->moveTo(x, y);
        }
        std::this_thread::sleep_for(milliseconds(300));
    }

    std::string errorRecords() const
    {
        std::string errors;
        for (const std::string& record : reader->log().records())
            if (record.rfind("Error:", 0) == 0)
                errors += "  " + record + "\n";
        return errors;
    }

    XvfbServer xvfb;
    std::unique_ptr<XDisplayInput> input;
    std::unique_ptr<ReaderSession> reader;
};

TEST_F(ReaderPause, DrawingComesBackOnceTheWindowShowsAndJavaScriptHasResumedAndNotBefore)
{
    // Paused while hidden: the window coming back leaves the reader paused.
    ASSERT_TRUE(hide());
    ASSERT_TRUE(reader->call({"pause"}).result) << reader->context();
    ASSERT_TRUE(show());
    size_t before = mark();
    const int y = kWindowHeight / 2;
    input->drag(1800, y, 200, y, 8, 15);
    std::this_thread::sleep_for(milliseconds(800));
    EXPECT_EQ(callsSince(before), std::vector<std::string>()) << "a swipe was taken while paused";
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
    EXPECT_TRUE(fittedPageWithin(kRestWait)) << "once resumed\n" << reader->context();

    // Resumed while hidden: drawing waits for the window, and comes with it.
    ASSERT_TRUE(hide());
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
    ASSERT_TRUE(show());
    EXPECT_TRUE(fittedPageWithin(kRestWait)) << "hidden, resumed and shown\n" << reader->context();

    // Hidden while paused, then resumed: nothing is drawn for a window that
    // is not there.
    ASSERT_TRUE(reader->call({"pause"}).result) << reader->context();
    std::this_thread::sleep_for(milliseconds(100));
    ASSERT_TRUE(hide());
    const size_t entries = reader->log().countContaining(kActiveLevel);
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(reader->log().countContaining(kActiveLevel), entries) << "drawing resumed for a hidden window";
    ASSERT_TRUE(show());
    EXPECT_TRUE(fittedPageWithin(kRestWait)) << "paused, hidden, resumed and shown\n" << reader->context();
    EXPECT_EQ(callsSince(before), std::vector<std::string>());
    EXPECT_EQ(errorRecords(), "");
}

TEST_F(ReaderPause, AFingerDownWhenTheReaderStopsTakingTouchesIsCancelledAndOnlyTheLeftButtonIsAFinger)
{
    const size_t before = mark();

    // Paused with the page pulled aside, let go while paused.
    dragAndHold();
    ASSERT_TRUE(reader->call({"pause"}).result) << reader->context();
    input->button(false);
    std::this_thread::sleep_for(milliseconds(200));
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
    EXPECT_TRUE(fittedPageWithin(kRestWait)) << "after a drag cancelled by a pause\n" << reader->context();

    // The same with the window hidden and shown; the paths are those of the
    // pause, so a sanitized run leaves it out.
    if (!kSanitized) {
        dragAndHold();
        ASSERT_TRUE(hide());
        input->button(false);
        std::this_thread::sleep_for(milliseconds(200));
        ASSERT_TRUE(show());
        EXPECT_TRUE(fittedPageWithin(kRestWait)) << "after a drag cancelled by the window's loss\n"
                                                 << reader->context();
    }

    // A tap that a pause comes into is no long press once resumed: the press
    // must not be told 3 s after it came.
    input->moveTo(kWindowWidth / 2, kWindowHeight / 2);
    std::this_thread::sleep_for(milliseconds(50));
    const Clock::time_point tapped = Clock::now();
    input->button(true);
    ASSERT_TRUE(reader->call({"pause"}).result) << reader->context();
    input->button(false);
    std::this_thread::sleep_for(milliseconds(2000));
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
    std::this_thread::sleep_until(tapped + milliseconds(kSanitized ? 6000 : 4200));

    // Neither the wheel nor the right button taps or zooms.
    const int x = kWindowWidth / 2;
    const int y = kWindowHeight / 2;
    input->click(x, y, 4);
    std::this_thread::sleep_for(milliseconds(100));
    input->click(x, y, 4);
    std::this_thread::sleep_for(milliseconds(700));
    input->click(x, y, 3);
    std::this_thread::sleep_for(kTapReportWait);
    EXPECT_TRUE(fittedPageWithin(milliseconds(100))) << "after two notches of the wheel and a right click\n"
                                                   << reader->context();

    for (const std::string& call : callsSince(before)) {
        EXPECT_EQ(call.rfind("call\tonPageLongTap\t", 0), std::string::npos) << call;
        EXPECT_EQ(call.rfind("call\tonScrollToPage\t", 0), std::string::npos) << call;
        EXPECT_EQ(call.rfind("call\tonPageTap\t", 0), std::string::npos) << call;
    }
    EXPECT_EQ(errorRecords(), "");
}

} // namespace
} // namespace oxtest
