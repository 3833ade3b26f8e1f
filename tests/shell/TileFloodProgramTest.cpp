// A small document whose coarsest level lists a flood of tiles, opened by the
// whole reader, headless: the reader's memory stays small, it keeps answering,
// and it ends on SIGTERM.

#include "ReaderDocuments.h"
#include "ReaderSession.h"

#include "PeakMemory.h"

#include "tools/oxlr-fixture/SampleDocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

using ::testing::ElementsAre;

namespace oxtest {
namespace {

// What the flood may add to the reader's peak memory over a well-formed
// document's. Its one real tile costs well under a megabyte; before tiles were
// skipped, the reader grew by hundreds of megabytes a second.
const uint64_t kFloodGrowthLimit = 200ull * 1024 * 1024;

const char* const kSkipped = ":updateVisibleTiles Page 0 zoom level 0: 29999 tile(s) outside the page or at a "
                             "position already listed skipped.";
const char* const kSwapDone = "Swapping tree done";

size_t indexOfFirst(const std::vector<std::string>& records, const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < records.size(); ++i)
        if (records[i].find(text) != std::string::npos)
            return i;
    return records.size();
}

class ReaderTileFlood : public ::testing::Test {
protected:
    ReaderTileFlood()
        : reader(ReaderSession::headless())
    {
    }

    // Polls until a rebuild swapped its tree in after the flood was skipped, or
    // the reader grew past the limit, or the time ran out.
    bool waitForTheFloodedPage(uint64_t limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline && peakResidentBytes(reader.process().pid()) <= limit) {
            const std::vector<std::string> records = reader.log().records();
            const size_t skipped = indexOfFirst(records, kSkipped);
            if (indexOfFirst(records, kSwapDone, skipped) < records.size())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    ReaderSession reader;
};

TEST_F(ReaderTileFlood, ThirtyThousandTilesOutsideThePageOrRepeatedLeaveTheReaderSmallAndAnswering)
{
    const std::string sample = reader.directory().file("sample.oxlr");
    ReaderDocuments::writeSample(sample, 1, 384, 512);
    const std::string flood = reader.directory().file("flood.oxlr");
    writeFile(flood, oxlr::fixture::SampleDocument::tileFlood(30000).build());
    ASSERT_TRUE(reader.call({"open", sample}).result) << reader.context();
    ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();
    ASSERT_TRUE(reader.log().waitFor(kSwapDone, kAnswerTimeoutMs)) << reader.context();
    const uint64_t baseline = peakResidentBytes(reader.process().pid());
    ASSERT_GT(baseline, 0u);

    ASSERT_TRUE(reader.call({"open", flood}).result) << reader.context();

    const bool loaded = waitForTheFloodedPage(baseline + kFloodGrowthLimit);
    const uint64_t peak = peakResidentBytes(reader.process().pid());
    ASSERT_TRUE(loaded) << "peak " << peak << " bytes against " << baseline << " before\n" << reader.context();
    // Frames go on uploading and drawing meanwhile; the reader still answers.
    for (int call = 0; call < 5; ++call) {
        const CallOutcome size = reader.call({"getPageSize", "0"});
        ASSERT_TRUE(size.result) << reader.context();
        EXPECT_THAT(size.replies, ElementsAre("384 512"));
    }
    EXPECT_LE(peakResidentBytes(reader.process().pid()), baseline + kFloodGrowthLimit)
        << "peak before the flood " << baseline << " bytes";
    EXPECT_EQ(reader.log().countContaining("Unable to load tile"), 0u) << reader.context();

    const std::optional<ReaderProcess::Exit> exit = reader.terminate();
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << reader.context();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit);
}

} // namespace
} // namespace oxtest
