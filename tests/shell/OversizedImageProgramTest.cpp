// The whole reader given a document whose tile, photo or thumbnail is a small
// file claiming an enormous image: it refuses that image, keeps answering
// with little memory, and ends promptly when told to.

#include "ReaderSession.h"

#include "tools/oxlr-fixture/OversizedImage.h"
#include "tools/oxlr-fixture/SampleDocument.h"

#include "PeakMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace oxtest {
namespace {

using oxlr::fixture::OversizedImage;
using oxlr::fixture::SampleDocument;

// The reader with its GL driver and a page of small tiles takes a fraction of
// this; the image decoded would take gigabytes.
const uint64_t kSmallPeak = 768ull * 1024 * 1024;

// One case per document: the part whose image is replaced, and a function called by the test body
// to make the replacement bytes.
struct OversizedCase {
    const char* name;
    SampleDocument::Part part;
    std::function<std::string()> bytes;
};

// Lets gtest show a case by its name in test output, not by its fields.
void PrintTo(const OversizedCase& oversized, std::ostream* out)
{
    *out << oversized.name;
}

class ReaderOversizedImage : public ::testing::TestWithParam<OversizedCase> {};

// Each run builds a two-page document with one replaced image. It then expects the refusal in the
// log, an answered page-size call, a peak below kSmallPeak, and a clean exit within ten seconds of
// SIGTERM.
TEST_P(ReaderOversizedImage, IsRefusedWhileTheReaderAnswersInLittleMemoryAndEndsOnSigterm)
{
    ReaderSession reader(ReaderSession::headless());
    SampleDocument::Options options;
    options.pages = 2;
    options.zoomLevels = 1;
    const std::string document = reader.directory().file("oversized.oxlr");
    writeFile(document, SampleDocument::withImageReplaced(options, GetParam().part, GetParam().bytes()).build());
    // The reader's ready line is awaited before any call, so the calls below go to a reader that
    // has started.
    ASSERT_TRUE(reader.process().waitForLineStartingWith("ready", kAnswerTimeoutMs)) << reader.context();

    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();
    // The refusal is awaited before the page-size call, so that call is made after the image was
    // turned down.
    EXPECT_TRUE(reader.log().waitFor(":MemoryImage_Impl Unable to load memory image", kAnswerTimeoutMs))
        << reader.context();
    const CallOutcome size = reader.call({"getPageSize", "0"});
    EXPECT_TRUE(size.result) << reader.context();
    // The peak is read after the refusal and the answered call, so it covers everything the image
    // load used.
    EXPECT_LT(peakResidentBytes(reader.process().pid()), kSmallPeak);

    // The clock starts just before terminate, so the ten-second bound covers the whole shutdown.
    const auto told = std::chrono::steady_clock::now();
    const std::optional<ReaderProcess::Exit> exit = reader.terminate();
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << reader.context();
    // Both a normal exit and status 0 are required, so ending by a signal fails this check.
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit) << "\n" << reader.context();
    EXPECT_LT(std::chrono::steady_clock::now() - told, std::chrono::seconds(10));
}

std::string png()
{
    // 20000 x 20000 claims 400 million pixels from a small file.
    return OversizedImage::png(20000, 20000);
}

std::string jpeg()
{
    // 6000 x 6000 claims 36 million pixels.
    return OversizedImage::jpeg(6000, 6000);
}

// Each of the three parts is tried with both formats, six cases in all, each named by its name
// field.
INSTANTIATE_TEST_SUITE_P(Documents, ReaderOversizedImage,
                         ::testing::Values(OversizedCase{"TilePng", SampleDocument::Part::Tile, png},
                                           OversizedCase{"TileJpeg", SampleDocument::Part::Tile, jpeg},
                                           OversizedCase{"PhotoPng", SampleDocument::Part::Photo, png},
                                           OversizedCase{"PhotoJpeg", SampleDocument::Part::Photo, jpeg},
                                           OversizedCase{"ThumbnailPng", SampleDocument::Part::Thumbnail, png},
                                           OversizedCase{"ThumbnailJpeg", SampleDocument::Part::Thumbnail, jpeg}),
                         [](const ::testing::TestParamInfo<OversizedCase>& info) { return info.param.name; });

} // namespace
} // namespace oxtest
