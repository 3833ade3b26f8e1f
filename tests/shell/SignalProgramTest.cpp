// The host ends the whole reader with SIGTERM or SIGINT, seen from outside:
// whatever the reader was doing, from its first instruction to its last, it
// ends in order with status 0, and soon.

#include "ReaderDocuments.h"
#include "ReaderSession.h"
#include "TemporaryDirectory.h"
#include "XDisplayInput.h"
#include "XvfbServer.h"

#include "tools/oxlr-fixture/PyramidDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <csignal>
#include <memory>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace oxtest {
namespace {

using oxlr::fixture::PyramidDocument;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const bool kSanitized = !std::string(OX_READER_SANITIZER).empty();

// What the test asks of the end: status 0 within this long of the signal.
// The limit is the plain build's; a sanitized reader only has to end in
// order. It needs some 1.5 s to end on a quiet machine, and among other
// sanitized tests that fill every core it once took 7.7 s.
const milliseconds kEndLimit(kSanitized ? 15000 : 2000);

std::string describeEnd(const std::optional<ReaderProcess::Exit>& exit)
{
    return exit ? describe(*exit) : "still running";
}

// --- a full output while frames are due

const int kWindowWidth = 2048;
const int kWindowHeight = 1536;

// The JavaScript side stops reading while the reader shows a page of tiles of
// 512 on the largest window: the main thread waits on the output, and the
// frame timer keeps on meanwhile, but queues no tick while one waits. Asked
// to end, the reader draws no frame more and is gone well within the limit
// (the probe logs each swap and each tick that the timer queues).
TEST(ReaderEndRequested, AfterSecondsOfAFullOutputWhileFramesAreDueSigtermEndsItWithinTwoSeconds)
{
    XvfbServer xvfb;
    if (!xvfb.start(std::to_string(kWindowWidth) + "x" + std::to_string(kWindowHeight) + "x24", 10000))
        GTEST_SKIP() << "no X server for the window: " << xvfb.error();
    XDisplayInput input(xvfb.display());
    if (!input.error().empty())
        GTEST_SKIP() << "no window: " << input.error();
    ReaderSession reader({"SDL_VIDEODRIVER=x11", "DISPLAY=" + xvfb.display(),
                          "PAGORA_SCREEN_SIZE=" + std::to_string(kWindowWidth) + "x" + std::to_string(kWindowHeight),
                          "OX_SWAP_DELAY_MS=1", "OX_FRAME_INTERVAL_MS=30"});
    PyramidDocument::Options options;
    options.levels = 3;
    options.tileSide = 512;
    const std::string document = reader.directory().file("pyramid.oxlr");
    writeFile(document, PyramidDocument::make(options).build());
    ASSERT_TRUE(reader.process().waitForLineStartingWith("ready", kAnswerTimeoutMs)) << reader.context();
    ASSERT_TRUE(input.waitForWindow(kWindowWidth, kWindowHeight, kAnswerTimeoutMs)) << reader.context();
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();
    ASSERT_TRUE(reader.log().waitFor("FrameTickProbe: slow swap done", kAnswerTimeoutMs)) << reader.context();

    // Answers of some 80 KB, more than the pipe holds, left unread.
    std::string calls;
    for (int i = 0; i < 2000; ++i)
        calls += "getPageSize\t0\n";
    ASSERT_TRUE(reader.process().write(calls));
    // Once the main thread waits on the output, a second of it already left
    // a reader that queued a tick every 30 ms drawing for seconds after the
    // signal. How soon the output fills depends on how fast frames are drawn.
    ASSERT_TRUE(reader.process().waitUntilOutputIsFull(kAnswerTimeoutMs))
        << reader.process().unreadOutputBytes() << " bytes unread: the output is not full\n" << reader.context();
    std::this_thread::sleep_for(milliseconds(2000));

    const Clock::time_point signalled = Clock::now();
    reader.process().signal(SIGTERM);
    const std::optional<ReaderProcess::Exit> exit =
        reader.process().waitForExit(static_cast<int>(kEndLimit.count()), ReaderProcess::OutputWhileWaiting::Unread);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - signalled).count();

    EXPECT_TRUE(exit && exit->exited && exit->status == 0)
        << describeEnd(exit) << " " << took << " ms after SIGTERM\n" << reader.log().text();
    std::cout << "SIGTERM to the end: " << took << " ms\n";
    const std::vector<std::string> records = reader.log().records();
    size_t framesAfterTheRequest = 0;
    bool requested = false;
    for (const std::string& record : records) {
        requested = requested || record.find("JavaScript bridge: asked to end") != std::string::npos;
        if (requested && record.find("FrameTickProbe: slow swap done") != std::string::npos)
            ++framesAfterTheRequest;
    }
    EXPECT_TRUE(requested) << "the bridge never heard of the request";
    EXPECT_EQ(framesAfterTheRequest, 0u) << "frames drawn once asked to end";
    // While the main thread waited on the output, the timer found a tick
    // still queued each time after the first: one, or two should the last
    // frame have been drawn as the timer fired.
    size_t ticksWhileHeld = 0;
    for (const std::string& record : records) {
        if (record.find("FrameTickProbe: slow swap done") != std::string::npos)
            ticksWhileHeld = 0;
        else if (record.find("FrameTickProbe: timer tick") != std::string::npos)
            ++ticksWhileHeld;
        else if (record.find("JavaScript bridge: asked to end") != std::string::npos)
            break;
    }
    EXPECT_LE(ticksWhileHeld, 2u) << "frame ticks queued while the main thread waited on the output";
}

// --- text printed after the request

// The reader prints the failure of a JavaScript call with puts, which stdio
// holds until the exit. Here that failure comes from the request itself: a
// page change waits on an output that has no room left for the call it makes
// (a pipe of one page holding a long error line), and the signal ends the
// wait. The exit must not then wait for room to print it.
TEST(ReaderEndRequested, TextPrintedAfterTheRequestDoesNotHoldTheExitOnAFullOutput)
{
    ReaderSession reader(ReaderSession::headless());
    const std::string document = reader.directory().file("sample.oxlr");
    ReaderDocuments::writeSample(document, 2, 768, 1024);
    ASSERT_TRUE(reader.process().waitForLineStartingWith("ready", kAnswerTimeoutMs)) << reader.context();
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    const size_t kPage = 4096;
    ASSERT_TRUE(reader.process().setOutputCapacity(kPage));

    // "error<TAB>unknown handler: " and the name and the line break leave 20
    // bytes of the page, fewer than the printed failure takes.
    const std::string unknown(kPage - 20 - std::string("error\tunknown handler: \n").size(), 'h');
    ASSERT_TRUE(reader.process().send({unknown}));
    ASSERT_TRUE(reader.process().send({"setPageIndex", "1"}));
    const auto deadline = Clock::now() + milliseconds(kAnswerTimeoutMs);
    while (reader.process().unreadOutputBytes() < kPage - 20 && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    ASSERT_EQ(reader.process().unreadOutputBytes(), kPage - 20) << reader.context();
    ASSERT_TRUE(reader.log().waitFor("unknown handler", kAnswerTimeoutMs)) << reader.context();
    std::this_thread::sleep_for(milliseconds(300)); // the call now waits for room

    reader.process().signal(SIGTERM);
    const std::optional<ReaderProcess::Exit> exit =
        reader.process().waitForExit(static_cast<int>(kEndLimit.count()), ReaderProcess::OutputWhileWaiting::Unread);

    EXPECT_TRUE(exit && exit->exited && exit->status == 0) << describeEnd(exit) << "\n" << reader.log().text();
    EXPECT_EQ(reader.log().countContaining("JavaScript bridge: asked to end"), 1u) << reader.log().text();
}

// --- a signal before the surface is made

// Making the surface loads and sets up the GL driver, the costliest step of
// the start. A reader asked to end before that step begins (here while its
// start is held once the bridge takes calls, which the probe logs) makes no
// surface and no GL context, and ends in order.
TEST(ReaderEndRequested, BeforeItsSurfaceIsMadeItEndsWithoutMakingOne)
{
    std::vector<std::string> environment = ReaderSession::headless();
    environment.push_back("OX_START_HOLD_MS=500");
    ReaderSession reader(environment);
    ASSERT_TRUE(reader.log().waitFor("StartHoldProbe: the start held", kAnswerTimeoutMs)) << reader.context();

    reader.process().signal(SIGTERM);
    const std::optional<ReaderProcess::Exit> exit = reader.process().waitForExit(kExitTimeoutMs);

    EXPECT_TRUE(exit && exit->exited && exit->status == 0) << describeEnd(exit) << "\n" << reader.log().text();
    EXPECT_TRUE(reader.log().recordsContaining("OpenGL ES 1.1 context").empty())
        << "a GL context made once asked to end\n" << reader.log().text();
    EXPECT_TRUE(reader.log().recordsContaining("Surface created").empty())
        << "a surface made once asked to end\n" << reader.log().text();
}

// --- a signal at any moment of start-up or teardown

// Polls until the system log has its first record, written by main's first
// step, so that moments count from main and not from the program's loading,
// before any code of its own runs.
bool waitUntilMainRuns(const SystemLog& log, milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    struct stat status;
    while (Clock::now() < deadline) {
        if (stat(log.path().c_str(), &status) == 0 && status.st_size > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

// A first signal at the moment, and a second one 30 to 50 ms later, of the
// other kind every other time; answers when the first was sent.
Clock::time_point signalTwiceAt(ReaderSession& reader, milliseconds moment, int index)
{
    std::this_thread::sleep_for(moment);
    const Clock::time_point first = Clock::now();
    reader.process().signal(index % 2 == 0 ? SIGTERM : SIGINT);
    std::this_thread::sleep_for(milliseconds(30 + index * 7 % 21));
    reader.process().signal(index % 3 == 0 ? SIGTERM : SIGINT);
    return first;
}

// Twenty moments 10 ms apart over the first 200 ms; a sanitized reader, whose
// start and end last many times longer, is signalled at five of them.
std::vector<int> moments()
{
    std::vector<int> result;
    for (int i = 0; i < 20; i += kSanitized ? 4 : 1)
        result.push_back(i);
    return result;
}

// The readers a sweep runs at once: as many as the cores it may use, and no
// more than the cores it tells ctest it takes (program.cmake), so that each
// reader has one and the time it takes to end is its own, not the time it
// waits for a core behind the others.
size_t readersAtOnce()
{
    const size_t kCoresTaken = 2;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return std::clamp<size_t>(static_cast<size_t>(CPU_COUNT(&cores)), 1, kCoresTaken);
}

// Runs one reader: what it does before the signal, then the signals; answers
// nothing when it ended with status 0 within the limit of the first signal,
// else how it ended or why it could not be signalled.
std::string signalAtMoment(const std::function<std::string(ReaderSession&)>& prepare, const std::string& from,
                           int index)
{
    ReaderSession reader(ReaderSession::headless());
    std::string outcome = prepare(reader);
    if (outcome.empty()) {
        const Clock::time_point signalled = signalTwiceAt(reader, milliseconds(index * 10), index);
        const std::optional<ReaderProcess::Exit> exit = reader.process().waitForExit(kExitTimeoutMs);
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - signalled);
        if (!(exit && exit->exited && exit->status == 0))
            outcome = describeEnd(exit) + "\n" + reader.context();
        else if (took > kEndLimit)
            outcome = "ended " + std::to_string(took.count()) + " ms after the signal\n" + reader.context();
    }
    return outcome.empty() ? std::string()
                           : "signalled " + std::to_string(index * 10) + " ms after " + from + ": " + outcome;
}

// Runs one reader a moment, readersAtOnce() at a time, each driven by a
// thread that takes the next moment as soon as its reader has ended; answers
// the outcome of each.
std::vector<std::string> signalAtEachMoment(const std::function<std::string(ReaderSession&)>& prepare,
                                            const std::string& from)
{
    const std::vector<int> all = moments();
    std::vector<std::string> outcomes(all.size());
    std::atomic<size_t> next(0);
    std::vector<std::thread> drivers;
    for (size_t driver = 0; driver < readersAtOnce(); ++driver) {
        drivers.emplace_back([&] {
            for (size_t i = next++; i < all.size(); i = next++)
                outcomes[i] = signalAtMoment(prepare, from, all[i]);
        });
    }
    for (std::thread& driver : drivers)
        driver.join();
    return outcomes;
}

void expectAllEndedWithStatusZero(const std::vector<std::string>& outcomes)
{
    for (const std::string& outcome : outcomes)
        EXPECT_EQ(outcome, "");
}

TEST(ReaderEndRequested, ASignalAtAnyMomentOfItsStartEndsItWithStatusZero)
{
    expectAllEndedWithStatusZero(signalAtEachMoment(
        [](ReaderSession& reader) {
            return waitUntilMainRuns(reader.log(), milliseconds(kAnswerTimeoutMs)) ? std::string()
                                                                                   : "main never ran";
        },
        "main started"));
}

// The JavaScript side goes, and the reader tears down its scene and SDL
// meanwhile: a signal then must not end it otherwise.
TEST(ReaderEndRequested, ASignalAtAnyMomentOfItsTeardownEndsItWithStatusZero)
{
    // One document for every reader, written before they start: the image
    // library that draws it is not for several threads at once.
    TemporaryDirectory directory;
    const std::string document = directory.file("sample.oxlr");
    ReaderDocuments::writeSample(document, 3, 768, 1024);
    expectAllEndedWithStatusZero(signalAtEachMoment(
        [&document](ReaderSession& reader) {
            if (!reader.call({"open", document}).result || !reader.call({"resume"}).result
                || !reader.log().waitFor(":main Wating for event", kAnswerTimeoutMs))
                return "no page shown\n" + reader.context();
            reader.process().closeInput();
            return std::string();
        },
        "the input ended"));
}

} // namespace
} // namespace oxtest
