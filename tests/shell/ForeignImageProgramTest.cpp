// The whole reader given a document whose images are PostScript: the image
// library would hand them to Ghostscript. A stand-in for Ghostscript first on
// the PATH shows whether it ever runs.

#include "ReaderSession.h"

#include "tools/oxlr-fixture/ForeignImage.h"
#include "tools/oxlr-fixture/SampleDocument.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace oxtest {
namespace {

using oxlr::fixture::ForeignImage;
using oxlr::fixture::SampleDocument;

// A folder holding a "gs" that leaves a mark when it is run, and the PATH
// that finds it first.
class FakeGhostscript {
public:
    FakeGhostscript()
    {
        const std::string bin = m_directory.file("bin");
        mkdir(bin.c_str(), 0755);
        writeFile(bin + "/gs", "#!/bin/sh\n: > '" + mark() + "'\nexit 1\n");
        chmod((bin + "/gs").c_str(), 0755);
        const char* path = getenv("PATH");
        m_path = bin + ":" + (path ? path : "");
    }

    std::string pathVariable() const { return "PATH=" + m_path; }
    bool ran() const { return fileExists(mark()); }

private:
    std::string mark() const { return m_directory.file("gs-ran"); }

    TemporaryDirectory m_directory;
    std::string m_path;
};

TEST(ReaderForeignImage, APostScriptTileAndThumbnailFailAsCorruptImagesWithoutRunningGhostscript)
{
    const FakeGhostscript ghostscript;
    std::vector<std::string> environment = ReaderSession::headless();
    environment.push_back(ghostscript.pathVariable());
    ReaderSession reader(environment);
    SampleDocument::Options options;
    options.pages = 1;
    options.zoomLevels = 1;
    const std::string postScript = ForeignImage::postScript();
    const std::string document = reader.directory().file("postscript.oxlr");
    writeFile(document, SampleDocument::withImagesReplaced(
                            options, {SampleDocument::Part::Tile, SampleDocument::Part::Thumbnail}, postScript)
                            .build());
    ASSERT_TRUE(reader.process().waitForLineStartingWith("ready", kAnswerTimeoutMs)) << reader.context();

    ASSERT_TRUE(reader.call({"open", document}).result) << reader.context();
    ASSERT_TRUE(reader.call({"resume"}).result) << reader.context();
    const std::string failure = ":MemoryImage_Impl Unable to load memory image ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    while (reader.log().countContaining(failure) < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The page's other tiles are drawn meanwhile; anything more done with
    // either image would be done by the time a later call is answered.
    EXPECT_TRUE(reader.call({"getPageSize", "0"}).result) << reader.context();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(reader.call({"getPageSize", "0"}).result) << reader.context();

    EXPECT_FALSE(ghostscript.ran()) << reader.context();
    const std::vector<std::string> failures = reader.log().recordsContaining(failure);
    EXPECT_EQ(failures.size(), 2u) << reader.context();
    for (const std::string& record : failures) {
        EXPECT_NE(record.find("Error:"), std::string::npos) << record;
        EXPECT_NE(record.find(" of size " + std::to_string(postScript.size()) +
                              ", its bytes are not a JPEG or PNG image"),
                  std::string::npos)
            << record;
    }
    const std::optional<ReaderProcess::Exit> exit = reader.terminate();
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << reader.context();
    EXPECT_TRUE(exit->exited && exit->status == 0) << describe(*exit) << "\n" << reader.context();
}

} // namespace
} // namespace oxtest
