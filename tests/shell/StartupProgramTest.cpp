// Start-up and shut-down of the whole reader, seen from outside: its standard
// output, its system log and its exit status.

#include "ReaderDocuments.h"
#include "ReaderSession.h"
#include "WindowedReader.h"

#include "tools/oxlr-fixture/ScanDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace oxtest {
namespace {

TEST(ReaderStartup, LogsItsStartAndGivesTheDecompressionWorkersOnePerConfiguredProcessor)
{
    ReaderSession reader(ReaderSession::headless());
    const std::string document = reader.directory().file("sample.oxlr");
    ReaderDocuments::writeSample(document, 2, 384, 512);

    ASSERT_TRUE(reader.process().waitForLineStartingWith("ready", kAnswerTimeoutMs)) << reader.context();
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();

    const std::vector<std::string> records = reader.log().records();
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records.front().find(":main Starting PagoraReader webos\\n"), std::string::npos) << records.front();
    EXPECT_EQ(reader.log().countContaining(":main Init common properties\\n"), 1u) << reader.context();
    EXPECT_EQ(reader.log().countContaining(":main Surface created with dimensions 320, 240"), 1u)
        << reader.context();
    EXPECT_EQ(reader.log().countContaining(":resize Setting renderer size to 320 x 240"), 1u) << reader.context();

    // The renderer's texture loader reads "system.num_conf_processors" when
    // the first document makes it.
    long processors = sysconf(_SC_NPROCESSORS_CONF);
    if (processors < 1)
        processors = 1;
    EXPECT_EQ(reader.log().countContaining("Initialisation of TextureLoader with " + std::to_string(processors)
                                           + " decompression threads."),
              1u)
        << reader.context();
    EXPECT_EQ(reader.log().countContaining("The number of processor available is not configured."), 0u);
}

// --- where the reader may draw

// Standard output carries the JavaScript bridge wherever the reader starts.
// Left to itself, SDL without a display falls back to a driver that draws
// with characters on the terminal (TERM set, as in any terminal): the reader
// never lets it, and with nothing to draw on it says on standard error why
// and how to run it, and ends before "ready" with status 1.
struct NowhereToDrawCase {
    const char* name;
    std::vector<std::string> environment;
};

// A display that no server holds: the name of one left in a terminal whose
// forwarding has gone.
const char* const kDisplayOfNoServer = "DISPLAY=:4093";

void PrintTo(const NowhereToDrawCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReaderWithNowhereToDraw : public ::testing::TestWithParam<NowhereToDrawCase> {
};

TEST_P(ReaderWithNowhereToDraw, EndsWithStatusOneSayingOnStandardErrorHowToRunItAndWritesNothingToTheBridge)
{
    std::vector<std::string> environment = GetParam().environment;
    environment.push_back("TERM=xterm");
    ReaderSession reader(environment, ReaderProcess::User::Test, ReaderProcess::Output::Blocking,
                         ReaderSession::Errors::Kept);

    const std::optional<ReaderProcess::Exit> exit = reader.process().waitForExit(kExitTimeoutMs);
    ASSERT_TRUE(exit) << "still running\n" << reader.context() << "standard error:\n" << reader.errorText();

    EXPECT_TRUE(exit->exited && exit->status == 1) << describe(*exit);
    EXPECT_TRUE(reader.process().transcript().empty()) << reader.context();
    const std::string errors = reader.errorText();
    const std::string prefix = "Could not init SDL: ";
    EXPECT_EQ(errors.rfind(prefix, 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.back(), '\n') << errors;
    EXPECT_NE(errors.find("DISPLAY"), std::string::npos) << errors;
    EXPECT_NE(errors.find("SDL_VIDEODRIVER=dummy"), std::string::npos) << errors;
    EXPECT_EQ(reader.log().countContaining(prefix), 1u) << reader.context();
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ReaderWithNowhereToDraw,
    ::testing::Values(NowhereToDrawCase{"NoDisplayNoDriver", {"DISPLAY=", "SDL_VIDEODRIVER="}},
                      NowhereToDrawCase{"DisplayOfNoServer", {kDisplayOfNoServer, "SDL_VIDEODRIVER="}},
                      NowhereToDrawCase{"X11AskedWithoutDisplay", {"DISPLAY=", "SDL_VIDEODRIVER=x11"}},
                      NowhereToDrawCase{"X11AskedOnADisplayOfNoServer", {kDisplayOfNoServer, "SDL_VIDEODRIVER=X11"}},
                      NowhereToDrawCase{"TerminalDriverAsked", {"DISPLAY=", "SDL_VIDEODRIVER=caca"}},
                      NowhereToDrawCase{"TerminalDriverAskedBesideADisplay", {kDisplayOfNoServer, "SDL_VIDEODRIVER=caca"}},
                      NowhereToDrawCase{"UnknownDriverAsked", {"DISPLAY=", "SDL_VIDEODRIVER=nosuchdriver"}},
                      // SDL starts its dummy driver only when named exactly.
                      NowhereToDrawCase{"HeadlessDriverInCapitals", {"DISPLAY=", "SDL_VIDEODRIVER=DUMMY"}}),
    [](const ::testing::TestParamInfo<NowhereToDrawCase>& info) { return std::string(info.param.name); });

// The way a user with a desktop runs it: a display, and no driver named.
TEST(ReaderStartup, WithADisplayAndNoDriverNamedItOpensItsWindowThere)
{
    XvfbServer xvfb;
    std::unique_ptr<XDisplayInput> input;
    const std::string why = WindowedReader::startDisplay(xvfb, input, WindowedReader::screen(320, 240));
    if (!why.empty())
        GTEST_SKIP() << why;
    ReaderSession reader({"DISPLAY=" + xvfb.display(), "SDL_VIDEODRIVER=", "PAGORA_SCREEN_SIZE=320x240"});

    ASSERT_TRUE(WindowedReader::waitUntilShown(reader, *input, 320, 240));
    EXPECT_TRUE(reader.log().waitFor("OpenGL ES 1.1 context on the X11 window, 320 x 240", kAnswerTimeoutMs))
        << reader.context();
    EXPECT_EQ(reader.process().transcript().front(), "ready") << reader.context();
    const std::optional<ReaderProcess::Exit> exit = reader.terminate();
    ASSERT_TRUE(exit) << "still running\n" << reader.context();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit);
}

// How far the reader got before the platform asks it to quit.
enum class Stage { Started, Opened, Drawing, Paused };

struct QuitCase {
    const char* name;
    Stage stage;
};

class ReaderQuit : public ::testing::TestWithParam<QuitCase> {
protected:
    ReaderQuit()
        : reader(ReaderSession::headless())
    {
    }

    void reachStage()
    {
        const std::string document = reader.directory().file("sample.oxlr");
        ReaderDocuments::writeSample(document, 3, 384, 512);
        ASSERT_TRUE(reader.process().waitForLineStartingWith("ready", kAnswerTimeoutMs)) << reader.context();

        const Stage stage = GetParam().stage;
        if (stage != Stage::Started) {
            ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
        }
        if (stage == Stage::Drawing || stage == Stage::Paused) {
            ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();
            ASSERT_TRUE(reader.log().waitFor(":main Wating for event", kAnswerTimeoutMs)) << reader.context();
        }
        if (stage == Stage::Paused) {
            ASSERT_TRUE(reader.call({"pause"}).result) << reader.context();
        }
    }

    // A document that no stage opens, for the last call.
    std::string lastDocument()
    {
        const std::string document = reader.directory().file("last.oxlr");
        ReaderDocuments::writeSample(document, 2, 300, 400);
        return document;
    }

    void expectOrderlyEnd(const std::optional<ReaderProcess::Exit>& exit)
    {
        ASSERT_TRUE(exit) << "still running\n" << reader.context();
        EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit) << "\n" << reader.context();
        EXPECT_EQ(reader.log().countContaining("Did catch an"), 0u) << reader.context();
    }

    ReaderSession reader;
};

TEST_P(ReaderQuit, SigtermEndsTheProgramInOrderWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(reachStage());

    expectOrderlyEnd(reader.terminate());
}

// The JavaScript side has gone: what it sent last is still answered.
TEST_P(ReaderQuit, TheEndOfTheInputEndsTheProgramInOrderWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(reachStage());

    ASSERT_TRUE(reader.process().send({"getPageSize", "0"}));
    reader.process().closeInput();

    expectOrderlyEnd(reader.process().waitForExit(kExitTimeoutMs));
    const std::vector<std::string>& output = reader.process().transcript();
    EXPECT_NE(std::find_if(output.begin(), output.end(),
                           [](const std::string& line) { return line.rfind("result\tgetPageSize\t", 0) == 0; }),
              output.end())
        << reader.context();
}

// A JavaScript side that goes away closes both pipes: the answers to what it
// sent last cannot be written, and the reader ends as at the end of its input.
TEST_P(ReaderQuit, TheJavaScriptSideHangingUpEndsTheProgramInOrderWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(reachStage());
    const std::string last = lastDocument();

    ASSERT_TRUE(reader.process().send({"getPageSize", "0"}));
    ASSERT_TRUE(reader.process().send({"open", last}));
    reader.process().closeOutput();
    reader.process().closeInput();

    expectOrderlyEnd(reader.process().waitForExit(kExitTimeoutMs));
    EXPECT_EQ(reader.log().countContaining(":open Successfully opened oxlr file '" + last + "'"), 1u)
        << "the calls sent before the hang-up did not run\n"
        << reader.context();
}

// Its output is gone while its input stays open: the first line that cannot
// be written is taken as the JavaScript side having gone.
TEST_P(ReaderQuit, AnAnswerThatCannotBeWrittenEndsTheProgramInOrderWithStatusZero)
{
    ASSERT_NO_FATAL_FAILURE(reachStage());
    const std::string last = lastDocument();

    reader.process().closeOutput();
    ASSERT_TRUE(reader.process().send({"open", last}));

    expectOrderlyEnd(reader.process().waitForExit(kExitTimeoutMs));
    EXPECT_EQ(reader.log().countContaining(":open Successfully opened oxlr file '" + last + "'"), 1u)
        << reader.context();
}

INSTANTIATE_TEST_SUITE_P(Stages, ReaderQuit,
                         ::testing::Values(QuitCase{"BeforeAnyDocument", Stage::Started},
                                           QuitCase{"WithADocumentWhileIdle", Stage::Opened},
                                           QuitCase{"WhileDrawing", Stage::Drawing},
                                           QuitCase{"WhilePaused", Stage::Paused}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return info.param.name; });

// Swaps slowed well past the 30 ms tick: a timer that queued ticks while a
// frame is drawn would queue four or five during each. The timer thread may
// have read the drawing flag just before the frame began and push one tick
// late, as a flag shared without a lock allows; never a second one.
TEST(ReaderFrames, NoFrameTickIsQueuedWhileAFrameIsBeingDrawn)
{
    std::vector<std::string> environment = ReaderSession::headless();
    environment.push_back("OX_SWAP_DELAY_MS=150");
    ReaderSession reader(environment);
    const std::string document = reader.directory().file("sample.oxlr");
    ReaderDocuments::writeSample(document, 2, 384, 512);
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();

    const std::string slowFrame = "FrameTickProbe: slow swap done, ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (reader.log().countContaining(slowFrame) < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<std::string> frames = reader.log().recordsContaining(slowFrame);
    ASSERT_GE(frames.size(), 6u) << reader.context();

    for (size_t i = 0; i < frames.size(); ++i) {
        int queued = -1;
        int inAll = -1;
        const std::string counts = frames[i].substr(frames[i].find(slowFrame) + slowFrame.size());
        ASSERT_EQ(std::sscanf(counts.c_str(), "%d frame ticks queued meanwhile, %d in all", &queued, &inAll), 2)
            << frames[i];
        EXPECT_LE(queued, 1) << frames[i];
        // Each frame drawn was a tick: a probe that counts no ticks would
        // pass the bound above whatever the timer did.
        EXPECT_GE(inAll, static_cast<int>(i + 1)) << frames[i];
    }
    const std::optional<ReaderProcess::Exit> exit = reader.terminate();
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << reader.context();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit);
}

// --- textures that take many frames to upload

// Each upload made slower than the slice of time that the drawing thread
// gives uploads at once, so that every texture needs a slice of its own, and a
// frame timer slowed to one tick a second: were the slices to wait for the
// timer, a page of tiles would take a tick per tile.
const int kSlowUploadMs = 60;
const int kSlowTickMs = 1000;

std::vector<std::string> slowUploadEnvironment()
{
    std::vector<std::string> environment = ReaderSession::headless();
    environment.push_back("OX_UPLOAD_DELAY_MS=" + std::to_string(kSlowUploadMs));
    environment.push_back("OX_FRAME_INTERVAL_MS=" + std::to_string(kSlowTickMs));
    return environment;
}

// A page of 4 x 4 tiles and its thumbnail: seventeen textures.
void writeTiledPage(const std::string& path)
{
    oxlr::fixture::ScanDocument::Options options;
    options.width = 1024;
    options.height = 1024;
    options.tileSide = 256;
    writeFile(path, oxlr::fixture::ScanDocument::make(options).build());
}

// What one tick that the frame timer queued saw: its number, counted from the
// start, and the textures uploaded before it.
struct TimerTick {
    int number = 0;
    int uploads = 0;
};

std::vector<TimerTick> timerTicks(const SystemLog& log)
{
    const std::string text = "FrameTickProbe: timer tick ";
    std::vector<TimerTick> ticks;
    for (const std::string& record : log.recordsContaining(text)) {
        TimerTick tick;
        if (std::sscanf(record.c_str() + record.find(text) + text.size(), "%d, %d textures uploaded", &tick.number,
                        &tick.uploads)
            == 2)
            ticks.push_back(tick);
    }
    return ticks;
}

// Timer ticks from the last one that found no texture uploaded to the first
// one that found every texture there is; none while some are still coming.
int ticksSpentUploading(const std::vector<TimerTick>& ticks)
{
    if (ticks.size() < 2 || ticks.back().uploads == 0 || ticks[ticks.size() - 2].uploads != ticks.back().uploads)
        return -1;
    int before = 0;
    int done = 0;
    for (const TimerTick& tick : ticks) {
        if (tick.uploads == 0)
            before = tick.number;
        if (tick.uploads == ticks.back().uploads && done == 0)
            done = tick.number;
    }
    return done - before;
}

int uploadsLogged(const SystemLog& log)
{
    return static_cast<int>(log.countContaining("FrameTickProbe: texture uploaded, "));
}

// The slices that upload follow each other at once, not a timer tick apart:
// the whole page is there within a few ticks although it takes a slice per
// texture. A reader that waited for the timer needs a tick per texture; the
// wait ends once it has used more ticks than are allowed.
TEST(ReaderFrames, TexturesThatTakeManySlicesAreUploadedWithoutWaitingForTheTimer)
{
    ReaderSession reader(slowUploadEnvironment());
    const std::string document = reader.directory().file("tiles.oxlr");
    writeTiledPage(document);
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();

    // Generous for seventeen slices of 60 ms on a loaded machine under a
    // sanitizer; a reader that waits for the timer needs seventeen ticks.
    const int kTicksAllowed = 6;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    std::vector<TimerTick> ticks = timerTicks(reader.log());
    int spent = ticksSpentUploading(ticks);
    while (spent < 0 && std::chrono::steady_clock::now() < deadline
           && (ticks.empty() || ticks.back().number - ticks.front().number <= kTicksAllowed + 2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ticks = timerTicks(reader.log());
        spent = ticksSpentUploading(ticks);
    }

    ASSERT_GE(spent, 0) << "the textures were still coming after " << ticks.size() << " timer ticks\n"
                        << reader.context();
    EXPECT_GE(ticks.back().uploads, 17) << "not every tile and the thumbnail were uploaded\n" << reader.context();
    EXPECT_LE(spent, kTicksAllowed) << ticks.back().uploads << " textures took " << spent << " timer ticks\n"
                                    << reader.context();
    const std::optional<ReaderProcess::Exit> exit = reader.terminate();
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << reader.context();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit);
}

// The slices that follow each other go through the event queue: a JavaScript
// call that comes while textures are uploaded is answered between two of them,
// not once all are there.
TEST(ReaderFrames, JavaScriptCallsAreAnsweredBetweenTheSlicesThatUpload)
{
    ReaderSession reader(slowUploadEnvironment());
    const std::string document = reader.directory().file("tiles.oxlr");
    writeTiledPage(document);
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();
    ASSERT_TRUE(reader.log().waitFor("FrameTickProbe: texture uploaded, 2 in all", kAnswerTimeoutMs))
        << reader.context();

    const CallOutcome answer = reader.call({"getPageSize", "0"});
    const int uploadsWhenAnswered = uploadsLogged(reader.log());

    ASSERT_TRUE(answer.result) << reader.context();
    ASSERT_EQ(answer.replies.size(), 1u) << reader.context();
    EXPECT_EQ(answer.replies[0], "1024 1024");
    // A slice or two may finish their textures before the call is taken;
    // seventeen textures are on their way.
    EXPECT_LE(uploadsWhenAnswered, 6) << "the call waited for the uploads\n" << reader.context();
    const std::optional<ReaderProcess::Exit> exit = reader.terminate();
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << reader.context();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit);
}

// While textures stream in, the page is still drawn now and then, so that
// what has come shows and the input moves it: not all at the end. Every swap
// is logged (slowed by a millisecond), in order with the uploads.
TEST(ReaderFrames, ThePageIsDrawnWhileTexturesStillWaitForUpload)
{
    // Uploads slower than the other tests': the ticks after a frame upload for
    // as long as drawing it took, up to several tenths of a second under a
    // sanitizer on a loaded machine.
    std::vector<std::string> environment = ReaderSession::headless();
    environment.push_back("OX_UPLOAD_DELAY_MS=150");
    environment.push_back("OX_FRAME_INTERVAL_MS=" + std::to_string(kSlowTickMs));
    environment.push_back("OX_SWAP_DELAY_MS=1");
    ReaderSession reader(environment);
    const std::string document = reader.directory().file("tiles.oxlr");
    writeTiledPage(document);
    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();
    ASSERT_TRUE(reader.log().waitFor("FrameTickProbe: texture uploaded, 17 in all", kAnswerTimeoutMs))
        << reader.context();

    int framesWhileUploading = 0;
    bool uploading = false;
    for (const std::string& record : reader.log().recordsContaining("FrameTickProbe: ")) {
        if (record.find("texture uploaded, 1 in all") != std::string::npos)
            uploading = true;
        else if (record.find("texture uploaded, 17 in all") != std::string::npos)
            break;
        else if (uploading && record.find("slow swap done") != std::string::npos)
            ++framesWhileUploading;
    }
    // Seventeen uploads of 150 ms take 2.5 s; a frame is drawn every two
    // uploads meanwhile where drawing is quick, and at least once more, after
    // the one that made the first upload, where it is slow.
    const bool quickDrawing = std::string(OX_READER_SANITIZER).empty();
    EXPECT_GE(framesWhileUploading, quickDrawing ? 3 : 2) << reader.context();
    const std::optional<ReaderProcess::Exit> exit = reader.terminate();
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << reader.context();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit);
}

// The most textures uploaded between two frames, as the probe logged them.
int mostUploadsBetweenFrames(const SystemLog& log)
{
    int most = 0;
    int sinceLastFrame = 0;
    for (const std::string& record : log.recordsContaining("FrameTickProbe: ")) {
        if (record.find("texture uploaded, ") != std::string::npos) {
            most = std::max(most, ++sinceLastFrame);
        } else if (record.find("slow swap done") != std::string::npos) {
            sinceLastFrame = 0;
        }
    }
    return most;
}

// Frames and uploads slowed by the probe as `environment` asks, on the page
// of seventeen textures, until every texture is uploaded; the most uploads
// between two frames meanwhile, or -1 when the page did not load.
int mostUploadsBetweenFramesOfATiledPage(const std::vector<std::string>& environment)
{
    ReaderSession reader(environment);
    const std::string document = reader.directory().file("tiles.oxlr");
    writeTiledPage(document);
    const bool loaded = reader.call({"open", document}).result && reader.call({"resume"}).result
        && reader.log().waitFor("FrameTickProbe: texture uploaded, 17 in all", kAnswerTimeoutMs);
    EXPECT_TRUE(loaded) << reader.context();
    const int most = mostUploadsBetweenFrames(reader.log());
    const std::optional<ReaderProcess::Exit> exit = reader.terminate();
    EXPECT_TRUE(exit && exit->exited && exit->status == 0) << reader.context();
    return loaded ? most : -1;
}

// Frames slower than the loading interval, as on a large window on a busy
// machine: after each, the uploads still get as long as the frame took, where
// a frame that followed the last one at once would leave them one slice each.
TEST(ReaderFrames, AfterAFrameSlowerThanTheLoadingIntervalTheUploadsGetAsLong)
{
    std::vector<std::string> environment = ReaderSession::headless();
    environment.push_back("OX_SWAP_DELAY_MS=600");
    environment.push_back("OX_UPLOAD_DELAY_MS=20");

    // The loading interval of 100 ms holds five or so uploads of 20 ms; a
    // frame of 600 ms leaves time for the sixteen the page has left, and for
    // ten on a machine so busy that each upload takes three times as long.
    EXPECT_GE(mostUploadsBetweenFramesOfATiledPage(environment), 10);
}

// Frames made slow by what they upload, not by what they draw: the ticks
// after each go back to drawing a frame a tenth of a second later, where
// taking the frame's whole length for its drawing would leave the page
// undrawn for as long.
TEST(ReaderFrames, AFrameMadeSlowByItsUploadsIsFollowedByTheUsualFrames)
{
    std::vector<std::string> environment = ReaderSession::headless();
    environment.push_back("OX_FRAME_UPLOAD_DELAY_MS=500");
    environment.push_back("OX_UPLOAD_DELAY_MS=60");
    environment.push_back("OX_SWAP_DELAY_MS=1");

    // After a frame of 500 ms, 100 ms hold two uploads of 60 ms, and the
    // next frame makes a third: taking the 500 ms for drawing time would
    // leave eight or nine uploads between two frames. A sanitizer's slow
    // drawing rightly leaves more.
    const int most = mostUploadsBetweenFramesOfATiledPage(environment);
    const bool quickDrawing = std::string(OX_READER_SANITIZER).empty();
    EXPECT_NE(most, -1);
    if (quickDrawing) {
        EXPECT_LE(most, 4);
    }
}

} // namespace
} // namespace oxtest
