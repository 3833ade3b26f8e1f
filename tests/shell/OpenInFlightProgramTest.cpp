// What a user has under way when the JavaScript side opens another document
// or moves to another page, on the whole reader in a window of a private X
// server: a turn, a drag, a pan or a zoom ends there, and the page shown
// afterwards is the one asked for, fitted and whole, with nothing logged as an
// error and no other page told to JavaScript.

#include "LevelShares.h"
#include "ReaderSession.h"
#include "XDisplayInput.h"
#include "WindowedReader.h"
#include "XvfbServer.h"

#include "tools/oxlr-fixture/PyramidDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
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
const int kMiddleY = kWindowHeight / 2;
// The page fits the window at 2: level 2 at zoom 1.
const int kFittedLevel = 2;
const char* const kScrollCall = "call\tonScrollToPage\t";
// A sanitized reader runs several times slower: there the same paths are
// driven for the sanitizer to watch and no error may be logged, but a page is
// only demanded whole of the plain build, and a sanitized run only looks briefly.
const bool kWholeDemanded = std::string(OX_READER_SANITIZER).empty();
const milliseconds kWholeTimeout(kWholeDemanded ? 15000 : 1000);
// Longer than any turn, zoom or slide back of the reader, and than the wait
// for a second tap.
const milliseconds kSettle(700);

void pause(int ms)
{
    std::this_thread::sleep_for(milliseconds(ms));
}

class ReaderInFlight : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string unavailable =
            WindowedReader::startDisplay(xvfb, input, WindowedReader::screen(kWindowWidth, kWindowHeight));
        if (!unavailable.empty())
            GTEST_SKIP() << unavailable;
        reader = WindowedReader::start(xvfb, kWindowWidth, kWindowHeight);
        pageOptions.width = 1024;
        pageOptions.height = 768;
        pageOptions.levels = 5;
        pageOptions.tileSide = 512;
        pageOptions.pages = 3;
        threePages = reader->directory().file("p512.oxlr");
        writeFile(threePages, PyramidDocument::make(pageOptions).build());
        PyramidDocument::Options single = pageOptions;
        single.pages = 1;
        onePage = reader->directory().file("p1.oxlr");
        writeFile(onePage, PyramidDocument::make(single).build());
        ASSERT_TRUE(WindowedReader::waitUntilShown(*reader, *input, kWindowWidth, kWindowHeight));
    }

    void TearDown() override
    {
        if (!reader)
            return;
        // A sanitizer's report ends the reader with a status of its own.
        const std::optional<ReaderProcess::Exit> exit = reader->terminate();
        ASSERT_TRUE(exit) << "the reader did not end after SIGTERM\n" << reader->context();
        EXPECT_TRUE(exit->exited && exit->status == 0)
            << "status " << exit->status << ", signal " << exit->signal << "\n" << reader->context();
    }

    bool open(const std::string& path) { return reader->call({"open", path}).result; }

    bool callPage(int index) { return reader->call({"setPageIndex", std::to_string(index)}).answered; }

    // Where in the transcript the last answer to that call ends: what the
    // reader wrote after it came after the call.
    size_t afterLastResultOf(const std::string& call) const
    {
        const std::vector<std::string>& lines = reader->process().transcript();
        for (size_t i = lines.size(); i > 0; --i)
            if (lines[i - 1].rfind("result\t" + call + "\t", 0) == 0)
                return i;
        return lines.size();
    }

    // The pages told to JavaScript from that line of the transcript on, but
    // page 0.
    std::vector<std::string> scrollsOtherThanZeroSince(size_t from)
    {
        while (reader->process().nextLine(0)) {
        }
        std::vector<std::string> scrolls;
        const std::vector<std::string>& lines = reader->process().transcript();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(kScrollCall, 0) == 0 && lines[i] != std::string(kScrollCall) + "0")
                scrolls.push_back(lines[i]);
        return scrolls;
    }

    std::vector<std::string> errors() const { return reader->log().recordsContaining("Error:"); }

    std::vector<std::string> errorsSince(size_t from) const
    {
        const std::vector<std::string> all = errors();
        return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
    }

    // Whether the window shows the fitted level over every pixel, polled for
    // a bounded time. A sanitized run only looks.
    bool fittedPageWhole()
    {
        return LevelShares::waitForFitted(*input, kFittedLevel, pageOptions, kWindowWidth, kWindowHeight, kWholeTimeout) || !kWholeDemanded;
    }

    // The reader logs each pointer event it handles twice, as it starts and
    // when it is done; the text names the kind of event and where it was.
    static std::string pointerEvent(const char* kind, int x)
    {
        return std::string(kind) + " event x=" + std::to_string(x) + ", y=" + std::to_string(kMiddleY) + ",";
    }

    size_t handled(const std::string& event) const { return reader->log().countContaining(event); }

    // Waits, bounded, until the reader has handled that many more such
    // events than before: X delivers the pointer apart from the bridge, and
    // a busy reader may take a call before the events sent ahead of it.
    void waitUntilHandled(const std::string& event, size_t before, size_t more)
    {
        const Clock::time_point deadline = Clock::now() + milliseconds(kAnswerTimeoutMs);
        while (handled(event) < before + 2 * more && Clock::now() < deadline)
            pause(10);
        EXPECT_GE(handled(event), before + 2 * more) << "the reader did not handle " << event;
    }

    // Quick enough for a swipe, and far enough past half the width to turn
    // as a drag alone.
    void flick(int fromX, int toX)
    {
        const std::string release = pointerEvent("Mouse button up", toX);
        const size_t before = handled(release);
        input->drag(fromX, kMiddleY, toX, kMiddleY, 4, 15);
        waitUntilHandled(release, before, 1);
    }

    void doubleTapTheCentre()
    {
        const std::string release = pointerEvent("Mouse button up", kWindowWidth / 2);
        const size_t before = handled(release);
        input->tap(kWindowWidth / 2, kMiddleY);
        pause(100);
        input->tap(kWindowWidth / 2, kMiddleY);
        waitUntilHandled(release, before, 2);
    }

    // The pointer already over the centre, the taps as short as a user's.
    // The second press is handled before the second release is sent: the
    // whole touch begins on the document shown, and only its release may
    // come after what JavaScript sends next.
    void quickDoubleTapTheCentre()
    {
        const std::string press = pointerEvent("Mouse button down", kWindowWidth / 2);
        const size_t before = handled(press);
        input->button(true);
        pause(30);
        input->button(false);
        pause(60);
        input->button(true);
        waitUntilHandled(press, before, 2);
        pause(30);
        input->button(false);
    }

    void press(int x)
    {
        input->moveTo(x, kMiddleY);
        pause(30);
        input->button(true);
    }

    void moveInSteps(int fromX, int toX, int steps)
    {
        const std::string last = pointerEvent("Mouse motion", toX);
        const size_t before = handled(last);
        for (int i = 1; i <= steps; ++i) {
            pause(20);
            input->moveTo(fromX + (toX - fromX) * i / steps, kMiddleY);
        }
        waitUntilHandled(last, before, 1);
    }

    XvfbServer xvfb;
    std::unique_ptr<XDisplayInput> input;
    std::unique_ptr<ReaderSession> reader;
    PyramidDocument::Options pageOptions;
    std::string threePages;
    std::string onePage;
};

// One user's sequence: moving away from a page during its zoom and back, then
// opening a document while something is under way on the one shown.
TEST_F(ReaderInFlight, APageLeftDuringAZoomComesBackFittedAndAnOpenEndsWhatIsUnderWay)
{
    ASSERT_TRUE(open(threePages)) << reader->context();
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();

    // A page left during its zoom, then called back.
    {
        SCOPED_TRACE("a page call during a zoom");
        ASSERT_TRUE(callPage(1));
        EXPECT_TRUE(fittedPageWhole()) << "page 1 is not whole\n" << reader->context();
        doubleTapTheCentre();
        pause(200);
        ASSERT_TRUE(callPage(2));
        ASSERT_TRUE(callPage(1));
        pause(kSettle.count());
        EXPECT_TRUE(fittedPageWhole()) << "page 1 came back other than fitted\n" << reader->context();
        EXPECT_EQ(errors(), std::vector<std::string>()) << reader->context();
    }

    // Page 1 of the document shown, then what is under way when the next
    // document opens: the new one must show its first page fitted and whole.
    const auto step = [this](const char* name, const std::function<void()>& underWay, const std::string& next,
                             const std::function<void()>& afterOpen) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(callPage(1)) << reader->context();
        const size_t errorsBefore = errors().size();
        underWay();
        ASSERT_TRUE(open(next)) << reader->context();
        // A turn that a slow reader ended before it took the open was told
        // of the document it turned.
        const size_t from = afterLastResultOf("open");
        afterOpen();
        pause(kSettle.count());
        EXPECT_TRUE(fittedPageWhole()) << "the new document's first page is not fitted and whole\n"
                                       << reader->context();
        EXPECT_EQ(scrollsOtherThanZeroSince(from), std::vector<std::string>());
        EXPECT_EQ(errorsSince(errorsBefore), std::vector<std::string>()) << reader->context();
    };
    const auto nothing = [] {};

    step("a forward turn", [&] {
        flick(1700, 500);
        pause(100);
    }, threePages, nothing);
    step("a backward turn", [&] {
        flick(400, 1600);
        pause(100);
    }, threePages, nothing);
    step("a turn into a one-page document", [&] {
        flick(1700, 500);
        pause(100);
    }, onePage, nothing);
    ASSERT_TRUE(open(threePages)) << reader->context();
    step("a drag", [&] {
        press(1400);
        moveInSteps(1400, 800, 12);
    }, threePages, [&] {
        moveInSteps(800, 200, 12);
        input->button(false);
    });
    step("a pan", [&] {
        doubleTapTheCentre();
        pause(kSettle.count());
        press(1400);
        moveInSteps(1400, 1000, 8);
    }, threePages, [&] {
        moveInSteps(1000, 100, 18);
        input->button(false);
    });
}

// The second tap of a double tap may reach the reader after an open that
// JavaScript sent just after it: it must neither zoom the new page nor leave
// the window blank. Each try double taps the page shown and opens the other
// document.
TEST_F(ReaderInFlight, ADoubleTapThenAnOpenSoonAfterLeavesTheNewPageWholeEveryTime)
{
    const int rounds = kWholeDemanded ? 10 : 1;
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(open(threePages)) << reader->context();
    ASSERT_TRUE(reader->call({"resume"}).result) << reader->context();
    ASSERT_TRUE(callPage(1));
    input->moveTo(kWindowWidth / 2, kMiddleY);
    int tries = 0;
    for (int round = 0; round < rounds; ++round)
        for (int delayMs : {30, 40, 50, 60}) {
            ++tries;
            quickDoubleTapTheCentre();
            pause(delayMs);
            ASSERT_TRUE(open(tries % 2 == 1 ? onePage : threePages)) << reader->context();
            ASSERT_TRUE(fittedPageWhole()) << "try " << tries << ", open " << delayMs
                                           << " ms after the double tap: the page is not fitted and whole\n"
                                           << reader->context();
            ASSERT_EQ(errors(), std::vector<std::string>()) << "try " << tries << "\n" << reader->context();
        }
    const long long took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    RecordProperty("triesMs", std::to_string(took));
    std::cout << tries << " tries in " << took << " ms" << std::endl;
}

} // namespace
} // namespace oxtest
