// Small, well-formed documents that ask for gigabytes of pixels (huge tiles,
// many large photos, a flood of one-pixel tiles), opened and paged through by
// the whole reader, headless, at the default window size: it keeps its
// memory under a gigabyte, keeps answering the JavaScript side and ends
// promptly on SIGTERM.

#include "ReaderSession.h"

#include "PeakMemory.h"

#include "tools/oxlr-fixture/DocumentBuilder.h"
#include "tools/oxlr-fixture/HostileDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace oxtest {
namespace {

using oxlr::fixture::HostileDocument;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous bounds: a reader that bounds what a page holds by pixels peaks
// at a few hundred megabytes and, on a quiet machine, answers within 2 s and
// ends within 5 s of SIGTERM (one tile's decoding or upload at most); without
// bounds these documents take gigabytes and tens of seconds. These tests run
// beside others and under sanitizers, so the times they demand are twice
// those figures.
const uint64_t kPeakLimit = 1024ull * 1024 * 1024;
const milliseconds kAnswerLimit(4000);
const milliseconds kExitLimit(10000);
// A reader built with a sanitizer runs several times slower and holds shadow
// memory beside its own: there these documents drive the same paths for the
// sanitizer to watch, and only an answer to every call and an orderly end
// within the waits are demanded. The figures are the plain build's.
const bool kFiguresCount = std::string(OX_READER_SANITIZER).empty();
// How long a call may take before the test stops waiting for it: well past
// the limit, so that a slow answer is measured rather than cut off.
const int kCallTimeoutMs = 10000;
// Time given to each page turn, for its rebuilds to start and run, and how
// often the JavaScript side asks for a page's size meanwhile.
const milliseconds kDwell(1500);
const milliseconds kAskEvery(300);
const int kOpens = 200;
// A page of 1024 x 1024 one-pixel tiles: a 20 MB file, written in a few
// seconds.
const int kMillionTiles = 1024 * 1024;

std::vector<std::string> headlessAtDefaultSize()
{
    return {"SDL_VIDEODRIVER=dummy", "PAGORA_SCREEN_SIZE=768x1024", "DISPLAY="};
}

struct HostileCase {
    const char* name;
    std::function<oxlr::fixture::DocumentBuilder()> document;
};

void PrintTo(const HostileCase& hostile, std::ostream* out)
{
    *out << hostile.name;
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// The reader driven through a hostile document, keeping the figures a
// failure reports: the peak memory seen, the slowest getPageSize and the
// time SIGTERM took.
class HostileReader {
public:
    HostileReader()
        : m_reader(headlessAtDefaultSize())
    {
    }

    ~HostileReader()
    {
        ::testing::Test::RecordProperty("peak_mb", std::to_string(m_peak / (1024 * 1024)));
        ::testing::Test::RecordProperty("slowest_answer_ms", std::to_string(millisecondsOf(m_slowestAnswer)));
    }

    ReaderSession& reader() { return m_reader; }

    // Where the figures count, nothing more is learned once the peak passed
    // the limit.
    bool pastPeakLimit() { return peak() > kPeakLimit && kFiguresCount; }

    // Lets the reader work for the time given, asking for a page's size now
    // and then as the JavaScript side would, and reading its peak memory in
    // between. Stops early once the peak passed the limit: nothing more is
    // learned by letting it grow.
    ::testing::AssertionResult dwell(milliseconds time)
    {
        const Clock::time_point end = Clock::now() + time;
        Clock::time_point nextAsk = Clock::now();
        while (Clock::now() < end && !pastPeakLimit()) {
            if (Clock::now() >= nextAsk) {
                const ::testing::AssertionResult answered = pageSizeAnswered();
                if (!answered)
                    return answered;
                nextAsk = Clock::now() + kAskEvery;
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
        return ::testing::AssertionSuccess();
    }

    uint64_t peak()
    {
        if (m_reader.process().running())
            m_peak = std::max(m_peak, peakResidentBytes(m_reader.process().pid()));
        return m_peak;
    }

    Clock::duration slowestAnswer() const { return m_slowestAnswer; }

    std::string figures()
    {
        std::ostringstream out;
        out << "peak " << peak() / (1024 * 1024) << " MB, slowest getPageSize " << seconds(m_slowestAnswer) << " s";
        return out.str();
    }

    // SIGTERM, then a bounded wait for the end that goes on reading the
    // peak, since ending may take memory too.
    void expectPromptEndOnSigterm()
    {
        const Clock::time_point told = Clock::now();
        m_reader.process().signal(SIGTERM);
        std::optional<ReaderProcess::Exit> exit;
        while (!exit && Clock::now() - told < milliseconds(kExitTimeoutMs)) {
            peak();
            exit = m_reader.process().waitForExit(50);
        }
        const Clock::duration took = Clock::now() - told;
        ::testing::Test::RecordProperty("sigterm_to_exit_ms", std::to_string(millisecondsOf(took)));
        ASSERT_TRUE(exit) << "still running " << kExitTimeoutMs << " ms after SIGTERM; " << figures();
        EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit);
        if (!kFiguresCount)
            return;
        EXPECT_LT(seconds(took), seconds(kExitLimit)) << "ended " << seconds(took) << " s after SIGTERM; " << figures();
        EXPECT_LT(m_peak, kPeakLimit) << "while ending; " << figures();
    }

private:
    static long millisecondsOf(Clock::duration duration)
    {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    }

    // getPageSize, timed from the request to its result.
    ::testing::AssertionResult pageSizeAnswered()
    {
        const Clock::time_point asked = Clock::now();
        const CallOutcome size = m_reader.call({"getPageSize", "0"}, kCallTimeoutMs);
        m_slowestAnswer = std::max(m_slowestAnswer, Clock::now() - asked);
        if (!size.answered || !size.result || size.replies.size() != 1)
            return ::testing::AssertionFailure() << "getPageSize not answered within " << kCallTimeoutMs << " ms; "
                                                 << figures() << "\n" << m_reader.context();
        return ::testing::AssertionSuccess();
    }

    ReaderSession m_reader;
    uint64_t m_peak = 0;
    Clock::duration m_slowestAnswer = Clock::duration::zero();
};

class ReaderHostileDocument : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ReaderHostileDocument, IsPagedThroughInUnderAGigabyteAnsweringWithinTwoSecondsAndEndsPromptlyOnSigterm)
{
    HostileReader hostile;
    ReaderSession& reader = hostile.reader();
    const std::string document = reader.directory().file("hostile.oxlr");
    writeFile(document, GetParam().document().build());
    ASSERT_TRUE(reader.process().waitForLineStartingWith("ready", kAnswerTimeoutMs)) << reader.context();

    // Opening checks the whole file's checksum and parses its contents, a
    // million records for the largest: some 10 s for a sanitized reader on
    // a quiet machine, and past 20 s among other sanitized tests.
    ASSERT_TRUE(reader.call({"open", document}, kFiguresCount ? kAnswerTimeoutMs : 4 * kAnswerTimeoutMs).result)
        << reader.context();
    ASSERT_TRUE(reader.call({"resume"}, kCallTimeoutMs).result) << reader.context();
    ASSERT_TRUE(hostile.dwell(kDwell));
    for (int page : {1, 2, 3, 0}) {
        ASSERT_TRUE(reader.call({"setPageIndex", std::to_string(page)}, kCallTimeoutMs).result)
            << "turning to page " << page << "; " << hostile.figures() << "\n" << reader.context();
        ASSERT_TRUE(hostile.dwell(kDwell));
    }

    if (kFiguresCount) {
        EXPECT_LT(seconds(hostile.slowestAnswer()), seconds(kAnswerLimit)) << hostile.figures();
        EXPECT_LT(hostile.peak(), kPeakLimit) << hostile.figures();
    }
    hostile.expectPromptEndOnSigterm();
}

INSTANTIATE_TEST_SUITE_P(
    Documents, ReaderHostileDocument,
    ::testing::Values(HostileCase{"HugeTiles", [] { return HostileDocument::hugeTiles(); }},
                      HostileCase{"ManyPhotos", [] { return HostileDocument::manyPhotos(); }},
                      HostileCase{"TinyTiles", [] { return HostileDocument::tinyTiles(); }},
                      HostileCase{"AMillionTinyTilesOnTheFirstPage",
                                  [] { return HostileDocument::tinyTiles(kMillionTiles); }}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// Rapid re-opening, as a user flicking through a library might cause: the
// JavaScript side sends 200 opens of two heavy documents in one write. The
// reader answers them all and then keeps answering, stays under a gigabyte
// and still ends promptly.
TEST(ReaderHostileReopening, TwoHundredOpensOfTwoHeavyDocumentsInOneWriteLeaveItSmallAndEndingPromptly)
{
    HostileReader hostile;
    ReaderSession& reader = hostile.reader();
    const std::vector<std::string> documents = {reader.directory().file("huge-tiles.oxlr"),
                                                reader.directory().file("many-photos.oxlr")};
    writeFile(documents[0], HostileDocument::hugeTiles().build());
    writeFile(documents[1], HostileDocument::manyPhotos().build());
    ASSERT_TRUE(reader.process().waitForLineStartingWith("ready", kAnswerTimeoutMs)) << reader.context();
    ASSERT_TRUE(reader.call({"open", documents[0]}, kCallTimeoutMs).result) << reader.context();
    ASSERT_TRUE(reader.call({"resume"}, kCallTimeoutMs).result) << reader.context();

    std::string opens;
    for (int open = 0; open < kOpens; ++open)
        opens += "open\t" + documents[(open + 1) % 2] + "\n";
    ASSERT_TRUE(reader.process().write(opens));

    const Clock::time_point sent = Clock::now();
    const Clock::time_point deadline = sent + milliseconds(kAnswerTimeoutMs);
    int opened = 0;
    while (opened < kOpens && Clock::now() < deadline && !hostile.pastPeakLimit())
        if (const std::optional<std::string> line = reader.process().nextLine(20); line && *line == "result\topen\ttrue")
            ++opened;
    ::testing::Test::RecordProperty("opens_answered_ms",
                                    std::to_string(std::chrono::duration_cast<milliseconds>(Clock::now() - sent).count()));
    ASSERT_EQ(opened, kOpens) << "opens answered within " << kAnswerTimeoutMs << " ms; " << hostile.figures();
    ASSERT_TRUE(hostile.dwell(kDwell));

    if (kFiguresCount) {
        EXPECT_LT(seconds(hostile.slowestAnswer()), seconds(kAnswerLimit)) << hostile.figures();
        EXPECT_LT(hostile.peak(), kPeakLimit) << hostile.figures();
    }
    hostile.expectPromptEndOnSigterm();
}

} // namespace
} // namespace oxtest
