// Drives the bridge as the JavaScript side does: lines into its input, the
// shell's SDL_WaitEvent on the main thread, lines read back from its output.
#include "platform/pdl/PDL.h"
#include "platform/pdl/PDLBridge.h"

#include "SDLPushEventSeam.h"

#include <SDL/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using oxplatform::PDLBridge;
using ::testing::ElementsAre;
using namespace std::string_literals;

namespace {

const int kTimeoutMs = 5000;
const int kTickCode = 42;

struct HandlerCall {
    std::string name;
    std::vector<std::string> params;
    std::thread::id thread;
    bool outOfRangeIsNull;
};

// Written by the handlers, read by the test: both on the main thread.
std::vector<HandlerCall> g_calls;

void recordCall(const char* name, PDL_JSParameters* params)
{
    HandlerCall call{name, {}, std::this_thread::get_id(), false};
    const int count = PDL_GetNumJSParams(params);
    for (int i = 0; i < count; ++i) {
        call.params.push_back(PDL_GetJSParamString(params, i));
    }
    call.outOfRangeIsNull = !PDL_GetJSParamString(params, -1) && !PDL_GetJSParamString(params, count);
    g_calls.push_back(call);
}

PDL_bool openHandler(PDL_JSParameters* params)
{
    recordCall("open", params);
    return PDL_TRUE;
}

PDL_bool pauseHandler(PDL_JSParameters* params)
{
    recordCall("pause", params);
    return PDL_TRUE;
}

// Like the shell's "resume": wakes the event loop with an event of its own.
PDL_bool resumeHandler(PDL_JSParameters* params)
{
    recordCall("resume", params);
    SDL_Event event = {};
    event.type = SDL_ACTIVEEVENT;
    event.active.gain = 1;
    SDL_PushEvent(&event);
    return PDL_TRUE;
}

PDL_bool getPageSizeHandler(PDL_JSParameters* params)
{
    recordCall("getPageSize", params);
    PDL_JSReply(params, "768 1024");
    return PDL_TRUE;
}

// The JavaScript side as it goes away while its first call runs: a last call
// goes into the input, then it stops reading. The bridge sees the last call
// only after the answer to this one has failed.
int g_hangUpInput = -1;
int* g_hangUpOutputReader = nullptr;

PDL_bool hangUpHandler(PDL_JSParameters* params)
{
    recordCall("hangUp", params);
    const std::string last = "open\t/tmp/last.oxlr\n";
    if (write(g_hangUpInput, last.data(), last.size()) != static_cast<ssize_t>(last.size())) {
        ADD_FAILURE() << "the last call could not be sent";
    }
    close(*g_hangUpOutputReader);
    *g_hangUpOutputReader = -1;
    return PDL_TRUE;
}

PDL_bool refuseHandler(PDL_JSParameters* params)
{
    recordCall("refuse", params);
    return PDL_FALSE;
}

PDL_bool throwingHandler(PDL_JSParameters* params)
{
    recordCall("throws", params);
    throw std::runtime_error("boom");
}

class PDLBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        m_mainThread = std::this_thread::get_id();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(pipe(m_toBridge), 0);
        ASSERT_EQ(pipe(m_fromBridge), 0);
        PDLBridge::instance().useFileDescriptors(m_toBridge[0], m_fromBridge[1]);
        ASSERT_EQ(PDL_Init(0), PDL_NOERROR);
    }

    void TearDown() override
    {
        EXPECT_EQ(PDL_Quit(), PDL_NOERROR);
        oxtest::SDLPushEventSeam::refuseQuits(0);
        PDLBridge::instance().useFileDescriptors(STDIN_FILENO, STDOUT_FILENO);
        SDL_Quit();
        for (int fd : {m_toBridge[0], m_toBridge[1], m_fromBridge[0], m_fromBridge[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    void registerHandlers()
    {
        PDL_RegisterJSHandler("open", openHandler);
        PDL_RegisterJSHandler("pause", pauseHandler);
        PDL_RegisterJSHandler("resume", resumeHandler);
        PDL_RegisterJSHandler("getPageSize", getPageSizeHandler);
        PDL_RegisterJSHandler("refuse", refuseHandler);
        PDL_RegisterJSHandler("throws", throwingHandler);
        PDL_RegisterJSHandler("hangUp", hangUpHandler);
        g_hangUpInput = m_toBridge[1];
        g_hangUpOutputReader = &m_fromBridge[0];
    }

    void startBridge()
    {
        registerHandlers();
        ASSERT_EQ(PDL_JSRegistrationComplete(), PDL_NOERROR);
        ASSERT_EQ(readLine(), "ready");
    }

    void send(const std::string& text)
    {
        size_t written = 0;
        while (written < text.size()) {
            const ssize_t count = write(m_toBridge[1], text.data() + written, text.size() - written);
            ASSERT_GT(count, 0) << "write to the bridge failed";
            written += static_cast<size_t>(count);
        }
    }

    // The next output line, or "<timeout>".
    std::string readLine(int timeoutMs = kTimeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_output.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (!p_readOutput(left.count() > 0 ? static_cast<int>(left.count()) : 0)) {
                return "<timeout>";
            }
        }
        const size_t end = m_output.find('\n');
        const std::string line = m_output.substr(0, end);
        m_output.erase(0, end + 1);
        return line;
    }

    // Plays the shell's event loop on this (the main) thread until the bridge
    // has written `count` lines and the wait has handed out `events` events
    // other than ticks; a ticker keeps SDL_WaitEvent returning so the loop can
    // look at the output, and bounds the wait.
    std::vector<std::string> runEventLoopUntilLines(size_t count, size_t events = 0)
    {
        Ticker ticker;
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while ((lines.size() < count || m_eventsSeen.size() < events) && std::chrono::steady_clock::now() < deadline) {
            p_waitForEvent();
            for (std::string line = readLine(0); line != "<timeout>"; line = readLine(0)) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Plays the event loop until the wait hands out SDL_QUIT, leaving the
    // output unread; false when none came in time.
    bool runEventLoopUntilQuit()
    {
        Ticker ticker;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (p_waitForEvent() == SDL_QUIT) {
                return true;
            }
        }
        return false;
    }

    // The output holds something and has taken nothing more for a while: the
    // bridge waits for room. Bounded.
    void waitUntilOutputIsFull()
    {
        int unread = 0;
        for (int i = 0; i < kTimeoutMs / 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int before = unread;
            if (ioctl(m_fromBridge[0], FIONREAD, &unread) != 0 || (unread > 0 && unread == before)) {
                return;
            }
        }
    }

    // The JavaScript side goes away: the bridge reads the end of its input.
    void closeInput()
    {
        close(m_toBridge[1]);
        m_toBridge[1] = -1;
    }

    // The JavaScript side stops reading what the bridge writes.
    void closeOutputReader()
    {
        close(m_fromBridge[0]);
        m_fromBridge[0] = -1;
    }

    std::thread::id m_mainThread;
    std::vector<SDL_Event> m_eventsSeen;
    int m_toBridge[2] = {-1, -1};
    int m_fromBridge[2] = {-1, -1};

private:
    // Keeps SDL_WaitEvent returning while it lives, with events of its own.
    class Ticker {
    public:
        Ticker()
            : m_thread([this] {
                while (!m_stop) {
                    SDL_Event tick = {};
                    tick.type = SDL_USEREVENT;
                    tick.user.code = kTickCode;
                    SDL_PushEvent(&tick);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            })
        {
        }
        ~Ticker()
        {
            m_stop = true;
            m_thread.join();
        }

    private:
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };

    // One wait of the shell's loop; answers the type of an event other than
    // a tick, which is kept, or SDL_NOEVENT.
    Uint8 p_waitForEvent()
    {
        SDL_Event event;
        if (!SDL_WaitEvent(&event) || (event.type == SDL_USEREVENT && event.user.code == kTickCode)) {
            return SDL_NOEVENT;
        }
        m_eventsSeen.push_back(event);
        return event.type;
    }

    bool p_readOutput(int timeoutMs)
    {
        pollfd pfd = {m_fromBridge[0], POLLIN, 0};
        const int ready = poll(&pfd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            return true;
        }
        if (ready <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t count = read(m_fromBridge[0], buffer, sizeof buffer);
        if (count <= 0) {
            return false;
        }
        m_output.append(buffer, static_cast<size_t>(count));
        return true;
    }

    std::string m_output;
};

TEST_F(PDLBridgeTest, HandlersRunOnTheMainThreadInsideTheShellsEventWait)
{
    startBridge();

    send("open\t/tmp/My Documents/a b.oxlr\nresume\n");
    const std::vector<std::string> lines = runEventLoopUntilLines(2, 1);

    EXPECT_THAT(lines, ElementsAre("result\topen\ttrue", "result\tresume\ttrue"));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_THAT(g_calls[0].params, ElementsAre("/tmp/My Documents/a b.oxlr"));
    EXPECT_EQ(g_calls[0].thread, m_mainThread);
    EXPECT_EQ(g_calls[1].thread, m_mainThread);
    // The shell sees the handler's own event, never the bridge's wake-up.
    ASSERT_EQ(m_eventsSeen.size(), 1u);
    EXPECT_EQ(m_eventsSeen[0].type, SDL_ACTIVEEVENT);
}

TEST_F(PDLBridgeTest, ParametersAreTheTabSeparatedFieldsAfterTheName)
{
    startBridge();

    send("pause\nopen\t\nopen\t0\t1\t/tmp/t.jpg\nopen\tsay hi\\tthere\\\\\n");
    runEventLoopUntilLines(4);

    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_TRUE(g_calls[0].params.empty());
    EXPECT_THAT(g_calls[1].params, ElementsAre(""));
    EXPECT_THAT(g_calls[2].params, ElementsAre("0", "1", "/tmp/t.jpg"));
    EXPECT_THAT(g_calls[3].params, ElementsAre("say hi\tthere\\"));
    for (const HandlerCall& call : g_calls) {
        EXPECT_TRUE(call.outOfRangeIsNull) << call.name;
    }
}

TEST_F(PDLBridgeTest, ReplyPrecedesTheResultAndRefusalsReportFalse)
{
    startBridge();

    send("getPageSize\t3\nrefuse\nthrows\n");
    const std::vector<std::string> lines = runEventLoopUntilLines(5);

    EXPECT_THAT(lines, ElementsAre("reply\tgetPageSize\t768 1024", "result\tgetPageSize\ttrue", "result\trefuse\tfalse",
                                   "error\thandler throws threw: boom", "result\tthrows\tfalse"));
}

TEST_F(PDLBridgeTest, BadLinesGetAnErrorLineAndChangeNothing)
{
    struct Case { std::string line; std::string error; };
    const Case cases[] = {
        {"", "error\tmalformed call: no handler name"},
        {"\t/tmp/a.oxlr", "error\tmalformed call: no handler name"},
        {"nosuch\t1", "error\tunknown handler: nosuch"},
        {"Open\t/tmp/a.oxlr", "error\tunknown handler: Open"},
        {"open\tC:\\x\\q", "error\tmalformed call: unknown escape at column 8"},
        {"open\t/tmp/a.oxlr\0.jpg"s, "error\tmalformed call: NUL byte at column 17"},
        {"\0open\t/tmp/a.oxlr"s, "error\tmalformed call: NUL byte at column 1"},
        {std::string(70000, 'a'), "error\tmalformed call: line longer than 65536 bytes"},
    };
    startBridge();

    std::vector<std::string> expected;
    for (const Case& c : cases) {
        send(c.line + "\n");
        expected.push_back(c.error);
    }
    send("pause\n");
    expected.push_back("result\tpause\ttrue");

    EXPECT_EQ(runEventLoopUntilLines(expected.size()), expected);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].name, "pause");
}

TEST_F(PDLBridgeTest, ALastCallWithoutALineBreakIsStillACall)
{
    startBridge();

    send("pause\nopen\t/tmp/last.oxlr");
    closeInput();

    EXPECT_THAT(runEventLoopUntilLines(2), ElementsAre("result\tpause\ttrue", "result\topen\ttrue"));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_THAT(g_calls[1].params, ElementsAre("/tmp/last.oxlr"));
}

TEST_F(PDLBridgeTest, TheEndOfTheInputAsksTheProgramToQuitOnceTheCallsReadBeforeItAreAnswered)
{
    startBridge();

    send("pause\nresume\n");
    closeInput();

    ASSERT_TRUE(runEventLoopUntilQuit());
    // Written before the quit was posted: already there to read.
    EXPECT_EQ(readLine(0), "result\tpause\ttrue");
    EXPECT_EQ(readLine(0), "result\tresume\ttrue");
    // The event that a handler posted comes first.
    ASSERT_EQ(m_eventsSeen.size(), 2u);
    EXPECT_EQ(m_eventsSeen[0].type, SDL_ACTIVEEVENT);
    EXPECT_EQ(m_eventsSeen[1].type, SDL_QUIT);
}

// SDL refuses an event while its queue is full. The quit is all that ends the
// program once the JavaScript side has gone: it is posted again, before every
// wait, until SDL takes it.
TEST_F(PDLBridgeTest, AQuitThatSDLRefusesIsPostedAgainUntilItIsTaken)
{
    startBridge();
    oxtest::SDLPushEventSeam::refuseQuits(3);

    closeInput();

    EXPECT_TRUE(runEventLoopUntilQuit());
    EXPECT_EQ(oxtest::SDLPushEventSeam::quitsRefused(), 3);
}

// The JavaScript side stops reading but leaves its end of the input open: the
// first answer that cannot be written ends the program as the end of the
// input does, and neither the write nor the calls after it kill it.
TEST_F(PDLBridgeTest, AnAnswerThatCannotBeWrittenAsksTheProgramToQuitOnceTheCallsReadAreRun)
{
    startBridge();
    closeOutputReader();

    send("pause\nresume\n");

    ASSERT_TRUE(runEventLoopUntilQuit());
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].name, "resume");
    ASSERT_EQ(m_eventsSeen.size(), 2u);
    EXPECT_EQ(m_eventsSeen[0].type, SDL_ACTIVEEVENT);
    EXPECT_EQ(m_eventsSeen[1].type, SDL_QUIT);
}

// What was sent before the output went is run, though the bridge reads it
// only after an answer has failed; a call not yet finished when the input goes
// quiet is not waited for.
TEST_F(PDLBridgeTest, CallsSentBeforeTheOutputWentRunBeforeTheProgramQuits)
{
    startBridge();

    send("hangUp\n");

    ASSERT_TRUE(runEventLoopUntilQuit());
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].name, "hangUp");
    EXPECT_EQ(g_calls[1].name, "open");
    EXPECT_THAT(g_calls[1].params, ElementsAre("/tmp/last.oxlr"));
}

TEST_F(PDLBridgeTest, AnUnfinishedLineIsNotWaitedForOnceTheOutputHasGone)
{
    startBridge();
    closeOutputReader();

    send("pause\nres");

    ASSERT_TRUE(runEventLoopUntilQuit());
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].name, "pause");
}

// A JavaScript call made by the program itself, outside any handler, is the
// one that finds the output gone.
TEST_F(PDLBridgeTest, AJavaScriptCallThatCannotBeWrittenAsksTheProgramToQuit)
{
    startBridge();
    closeOutputReader();

    EXPECT_EQ(PDL_CallJS("onScrollToPage", nullptr, 0), PDL_EIO);

    ASSERT_TRUE(runEventLoopUntilQuit());
    EXPECT_TRUE(g_calls.empty());
}

// The host asks the program to end while an answer waits for an output that
// nobody reads any more, long enough for SDL's queue to fill: the wait ends
// all the same, and the program is asked to quit.
TEST_F(PDLBridgeTest, ATerminationRequestEndsAWaitForAFullOutputAndAsksTheProgramToQuit)
{
    sigset_t blocked;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
    ASSERT_TRUE(sigismember(&blocked, SIGTERM)) << "the bridge does not take SIGTERM: it would end the test program";
    startBridge();
    std::string calls;
    for (int i = 0; i < 3000; ++i) {
        calls += "getPageSize\t0\n"; // answers of some 150 KB
    }
    send(calls);
    std::atomic<bool> quitTaken{false};
    std::thread host([this, &quitTaken] {
        waitUntilOutputIsFull();
        std::this_thread::sleep_for(std::chrono::seconds(1)); // SDL's queue fills meanwhile
        kill(getpid(), SIGTERM);
        // Should the wait never end, the output is read so that the test does.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kTimeoutMs);
        while (!quitTaken && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        while (!quitTaken) {
            readLine(10);
        }
    });

    const bool quit = runEventLoopUntilQuit();
    quitTaken = true;
    host.join();

    EXPECT_TRUE(quit) << "no quit within " << kTimeoutMs << " ms";
}

TEST_F(PDLBridgeTest, CallsSentEarlyRunAfterRegistrationIsComplete)
{
    registerHandlers();
    send("pause\n");

    ASSERT_EQ(PDL_JSRegistrationComplete(), PDL_NOERROR);

    EXPECT_EQ(readLine(), "ready");
    EXPECT_THAT(runEventLoopUntilLines(1), ElementsAre("result\tpause\ttrue"));
}

TEST_F(PDLBridgeTest, JavaScriptCallsAreSingleLinesWrittenAtOnce)
{
    const char* tap[] = {"12.5", "300"};
    const char* page[] = {"3"};
    const char* awkward[] = {"a\tb", "c\nd"};
    struct Case { const char* function; const char** args; int count; const char* line; };
    const Case cases[] = {
        {"onPageTap", tap, 2, "call\tonPageTap\t12.5\t300"},
        {"onScrollToPage", page, 1, "call\tonScrollToPage\t3"},
        {"onScrollBeyondLastPage", nullptr, 0, "call\tonScrollBeyondLastPage"},
        {"onPageLongTap", awkward, 2, "call\tonPageLongTap\ta\\tb\tc\\nd"},
    };
    startBridge();

    for (const Case& c : cases) {
        EXPECT_EQ(PDL_CallJS(c.function, c.args, c.count), PDL_NOERROR);
        EXPECT_EQ(readLine(), c.line);
    }
}

TEST_F(PDLBridgeTest, InvalidCallsAreRefusedAndWriteNothing)
{
    const char* nullArg[] = {nullptr};
    startBridge();

    EXPECT_EQ(PDL_CallJS(nullptr, nullptr, 0), PDL_EINVALIDINPUT);
    EXPECT_EQ(PDL_CallJS("onScrollToPage", nullptr, 1), PDL_EINVALIDINPUT);
    EXPECT_EQ(PDL_CallJS("onScrollToPage", nullArg, 1), PDL_EINVALIDINPUT);
    EXPECT_EQ(PDL_CallJS("onScrollToPage", nullptr, -1), PDL_EINVALIDINPUT);
    EXPECT_EQ(PDL_JSReply(nullptr, "x"), PDL_EINVALIDINPUT);
    EXPECT_EQ(PDL_RegisterJSHandler("x", nullptr), PDL_EINVALIDINPUT);
    EXPECT_EQ(PDL_GetNumJSParams(nullptr), 0);
    EXPECT_EQ(PDL_GetJSParamString(nullptr, 0), nullptr);

    EXPECT_EQ(PDL_CallJS("marker", nullptr, 0), PDL_NOERROR);
    EXPECT_EQ(readLine(), "call\tmarker");
}

TEST_F(PDLBridgeTest, NothingWorksBetweenQuitAndTheNextInit)
{
    startBridge();
    send("pause\n");
    ASSERT_EQ(PDL_Quit(), PDL_NOERROR);

    EXPECT_EQ(PDL_CallJS("onScrollBeyondLastPage", nullptr, 0), PDL_ESTATE);
    EXPECT_EQ(PDL_RegisterJSHandler("pause", pauseHandler), PDL_ESTATE);
    EXPECT_EQ(PDL_JSRegistrationComplete(), PDL_ESTATE);

    ASSERT_EQ(PDL_Init(0), PDL_NOERROR);
    EXPECT_EQ(PDL_Init(0), PDL_ESTATE);
}

} // namespace
