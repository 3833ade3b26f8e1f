// A zoomed page panned by hand in the real reader, as a user at the device
// would pan it: the reader runs in a window of a private X server, a double
// tap at the centre zooms the page to its finest level, and then the page is
// dragged with the pointer (XTest) a given number of times, a quarter of the
// window across or down each time, snaking over a region one window wide and
// high around the centre: every pan brings new tiles into view, and the page,
// two and a half windows wide at its finest zoom, never reaches an edge (where
// a drag would move the row and turn the page). No pan flings: the pointer
// rests before it lets go.
//
// While a drag is under way, the JavaScript side asks getPageSize, and the
// time to its result is noted. Printed at the end, on one line:
// - peak_MB: the reader's peak resident memory (VmHWM) over the whole run,
//   and zoomed_peak_MB the same once the finest level showed, before the
//   first pan, to tell what the pans added;
// - worst_reply_s, unanswered: the slowest getPageSize answer during the
//   pans, and how many got none within 30 s;
// - finest_s: from the double tap to the finest level over the whole window
//   (-1 if it never was within the wait);
// - finest_share_after: the share of the window that shows the finest level
//   once drawing has settled after the last pan (or the wait ran out);
// - sigterm_exit_s, status: from SIGTERM to the end, and how it ended;
// - errors: the records of the system log that start with "Error:".
//
// usage: reader_pan_benchmark DOCUMENT [--pans N] [--size WxH] [--reader PROGRAM]
//                             [--log FILE] [--finest-level L] [--fitted-level L]
//
// DOCUMENT is a pyramid written by the fixture tool, e.g.
//   oxlr-fixture pyramid p.oxlr 1024 768 5 1024 3
// PROGRAM is a reader built with the system-log seam (PagoraReader_logged);
// by default the one of this build.

#include "PeakMemory.h"
#include "ReaderProcess.h"
#include "ReaderSession.h"
#include "XDisplayInput.h"
#include "XvfbServer.h"

#include "tools/oxlr-fixture/PyramidDocument.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using oxtest::XDisplayInput;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const int kReadyTimeoutMs = 20000;
const int kReplyGiveUpMs = 30000;
const int kExitGiveUpMs = 60000;
const milliseconds kDrawingTimeout(25000);
const milliseconds kCaptureInterval(100);
const int kColourTolerance = 12;
const int kSampleStep = 8;
// A drag: this many pointer moves this far apart, then a rest so that the
// page does not fly on when the pointer lets go, then a pause before the next.
const int kDragSteps = 10;
const int kDragStepMs = 20;
const int kRestBeforeReleaseMs = 150;
const int kPauseBetweenPansMs = 100;

struct Options {
    std::string document;
    std::string reader = OX_READER_PROGRAM;
    std::string log;
    int width = 2048;
    int height = 1536;
    int pans = 100;
    int finestLevel = 4;
    int fittedLevel = 2;
};

struct Figures {
    double worstReply = 0.0;
    int unanswered = 0;
    double finest = -1.0;
    double finestShareAfter = 0.0;
};

[[noreturn]] void fail(const std::string& why)
{
    std::cerr << "reader_pan_benchmark: " << why << std::endl;
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--pans" && hasValue)
            options.pans = std::atoi(argv[++i]);
        else if (arg == "--size" && hasValue && std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) == 2)
            continue;
        else if (arg == "--reader" && hasValue)
            options.reader = argv[++i];
        else if (arg == "--log" && hasValue)
            options.log = argv[++i];
        else if (arg == "--finest-level" && hasValue)
            options.finestLevel = std::atoi(argv[++i]);
        else if (arg == "--fitted-level" && hasValue)
            options.fittedLevel = std::atoi(argv[++i]);
        else if (arg.rfind("--", 0) != 0 && options.document.empty())
            options.document = std::filesystem::absolute(arg).string();
        else
            fail("usage: reader_pan_benchmark DOCUMENT [--pans N] [--size WxH] [--reader PROGRAM] [--log FILE]"
                 " [--finest-level L] [--fitted-level L]");
    }
    if (options.document.empty())
        fail("no document named");
    return options;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string statusOf(const std::optional<oxtest::ReaderProcess::Exit>& exit)
{
    if (!exit)
        return "running";
    return exit->exited ? std::to_string(exit->status) : "signal" + std::to_string(exit->signal);
}

// The share of the sampled pixels of the window that show the level.
double levelShare(const XDisplayInput::Image& image, int level)
{
    size_t all = 0;
    size_t shown = 0;
    for (int y = kSampleStep / 2; y < image.height; y += kSampleStep)
        for (int x = kSampleStep / 2; x < image.width; x += kSampleStep) {
            ++all;
            shown += oxlr::fixture::PyramidDocument::isLevelColour(image.at(x, y), level, kColourTolerance) ? 1 : 0;
        }
    return all ? double(shown) / all : 0.0;
}

// Captures until the level covers the window or the time runs out; answers
// the last share seen.
double waitForLevel(XDisplayInput& input, int level, milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    double share = 0.0;
    while (Clock::now() < deadline) {
        share = levelShare(input.capture(), level);
        if (share >= 1.0)
            break;
        std::this_thread::sleep_for(kCaptureInterval);
    }
    return share;
}

// The JavaScript side's getPageSize calls under way and their answers.
class PageSizeAsker {
public:
    PageSizeAsker(oxtest::ReaderProcess& reader, Figures& figures)
        : m_reader(reader), m_figures(figures) {}

    void ask()
    {
        m_asked.push_back(Clock::now());
        m_reader.send({"getPageSize", "0"});
    }

    // Waits this long while taking the reader's output, so that an answer is
    // timed when it comes.
    void listen(int ms)
    {
        const Clock::time_point until = Clock::now() + milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                return;
            const std::optional<std::string> line = m_reader.nextLine(static_cast<int>(left));
            if (line && line->rfind("result\tgetPageSize", 0) == 0 && !m_asked.empty()) {
                m_figures.worstReply = std::max(m_figures.worstReply, secondsSince(m_asked.front()));
                m_asked.pop_front();
            }
        }
    }

    void waitForAll()
    {
        const Clock::time_point giveUp = Clock::now() + milliseconds(kReplyGiveUpMs);
        while (!m_asked.empty() && Clock::now() < giveUp)
            listen(50);
        for (const Clock::time_point asked : m_asked)
            m_figures.worstReply = std::max(m_figures.worstReply, secondsSince(asked));
        m_figures.unanswered = static_cast<int>(m_asked.size());
    }

private:
    oxtest::ReaderProcess& m_reader;
    Figures& m_figures;
    std::deque<Clock::time_point> m_asked;
};

bool call(oxtest::ReaderProcess& reader, const std::vector<std::string>& fields)
{
    return reader.send(fields) &&
           reader.waitForLineStartingWith("result\t" + fields.front() + "\t", kReadyTimeoutMs).has_value();
}

// Double taps the centre until the finest level covers the window; a tap
// pair that a loaded reader took as two single taps is tried again.
double zoomToFinest(XDisplayInput& input, const oxtest::SystemLog& log, const Options& options)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const size_t singleTaps = log.countContaining("onPageTap x:");
        const Clock::time_point tapped = Clock::now();
        input.tap(options.width / 2, options.height / 2);
        std::this_thread::sleep_for(milliseconds(100));
        input.tap(options.width / 2, options.height / 2);
        if (waitForLevel(input, options.finestLevel, kDrawingTimeout) >= 1.0)
            return secondsSince(tapped);
        if (log.countContaining("onPageTap x:") == singleTaps)
            return -1.0;
    }
    return -1.0;
}

// The pointer's way over the page: columns and rows a quarter of the window
// apart, snaking over a grid of five by five around where the zoom left it.
std::vector<std::pair<int, int>> panSteps(const Options& options)
{
    const int dx = options.width / 4;
    const int dy = options.height / 4;
    std::vector<std::pair<int, int>> steps;
    int column = 2;
    int row = 2;
    int across = 1;
    int down = 1;
    while (static_cast<int>(steps.size()) < options.pans) {
        if (column + across < 0 || column + across > 4) {
            across = -across;
            if (row + down < 0 || row + down > 4)
                down = -down;
            row += down;
            steps.emplace_back(0, -down * dy);
            continue;
        }
        column += across;
        steps.emplace_back(-across * dx, 0);
    }
    return steps;
}

void pan(XDisplayInput& input, PageSizeAsker& asker, const Options& options, std::pair<int, int> by)
{
    const int fromX = options.width / 2 - by.first / 2;
    const int fromY = options.height / 2 - by.second / 2;
    input.moveTo(fromX, fromY);
    asker.listen(kDragStepMs);
    input.button(true);
    for (int i = 1; i <= kDragSteps; ++i) {
        if (i == kDragSteps / 2)
            asker.ask();
        asker.listen(kDragStepMs);
        input.moveTo(fromX + by.first * i / kDragSteps, fromY + by.second * i / kDragSteps);
    }
    asker.listen(kRestBeforeReleaseMs);
    input.button(false);
    asker.listen(kPauseBetweenPansMs);
}

int countErrors(const oxtest::SystemLog& log)
{
    int errors = 0;
    for (const std::string& record : log.records())
        errors += record.rfind("Error:", 0) == 0 ? 1 : 0;
    return errors;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    oxtest::XvfbServer xvfb;
    if (!xvfb.start(size + "x24", 10000))
        fail("no X server: " + xvfb.error());
    XDisplayInput input(xvfb.display());
    if (!input.error().empty())
        fail("no input to the display: " + input.error());
    oxtest::TemporaryDirectory directory;
    const oxtest::SystemLog log(options.log.empty() ? directory.file("syslog.txt") : options.log);
    oxtest::ReaderProcess reader(options.reader, {"SDL_VIDEODRIVER=x11", "DISPLAY=" + xvfb.display(),
                                                  "PAGORA_SCREEN_SIZE=" + size, "OX_SYSLOG_FILE=" + log.path()});
    if (!reader.waitForLineStartingWith("ready", kReadyTimeoutMs) ||
        !input.waitForWindow(options.width, options.height, kReadyTimeoutMs))
        fail("the reader showed no window\n" + reader.transcriptText());
    if (!call(reader, {"open", options.document}) || !call(reader, {"resume"}))
        fail("the reader did not open the document\n" + reader.transcriptText());

    Figures figures;
    waitForLevel(input, options.fittedLevel, kDrawingTimeout);
    figures.finest = zoomToFinest(input, log, options);
    const uint64_t zoomedPeak = oxtest::peakResidentBytes(reader.pid()) / (1024 * 1024);
    PageSizeAsker asker(reader, figures);
    for (const std::pair<int, int>& by : panSteps(options))
        pan(input, asker, options, by);
    asker.waitForAll();
    figures.finestShareAfter = waitForLevel(input, options.finestLevel, kDrawingTimeout);

    const uint64_t peak = oxtest::peakResidentBytes(reader.pid()) / (1024 * 1024);
    const Clock::time_point signalled = Clock::now();
    reader.signal(SIGTERM);
    const std::optional<oxtest::ReaderProcess::Exit> exit = reader.waitForExit(kExitGiveUpMs);
    const double exitSeconds = secondsSince(signalled);
    std::printf("size=%s pans=%d peak_MB=%llu zoomed_peak_MB=%llu worst_reply_s=%.2f unanswered=%d finest_s=%.2f "
                "finest_share_after=%.1f%% sigterm_exit_s=%.2f status=%s errors=%d\n",
                size.c_str(), options.pans, static_cast<unsigned long long>(peak),
                static_cast<unsigned long long>(zoomedPeak), figures.worstReply,
                figures.unanswered, figures.finest, 100.0 * figures.finestShareAfter, exitSeconds,
                statusOf(exit).c_str(), countErrors(log));
    return 0;
}
