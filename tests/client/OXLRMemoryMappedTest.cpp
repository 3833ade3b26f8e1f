/*
 * Tests OXLRMemoryMapped against document bytes built by SampleDocument, covering loading, page
 * count, page lookup, substream buffers, table-of-contents faults, page size bounds, checksum
 * failure and teardown order. Each test writes its bytes to one file in a temporary directory,
 * maps it read-only and clears the recorded syslog. It then checks both the answers and the
 * messages that SyslogRecorder captured. The fixture keeps the written path in m_path so that
 * unmap messages naming the file can be matched later.
 */
#include "client/OXLRMemoryMapped.h"

#include "backend/oxlr/core/Page.h"
#include "backend/oxlr/core/Substream.h"
#include "backend/oxlr/core/oxlr_exception.h"
#include "oxengine/core/MemoryMappedFile.h"
#include "tools/oxlr-fixture/SampleDocument.h"

#include "SyslogRecorder.h"
#include "TemporaryDirectory.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

using oxengine::core::MemoryMappedFile;
using oxlr::fixture::Fault;
using oxlr::fixture::SampleDocument;
using oxtest::SyslogRecorder;

namespace {

// Log records begin with a level such as "Error:" followed by this prefix, so tests check for it
// with rfind at position 0, which only matches at the start.
const std::string kSource = "client/OXLRMemoryMapped.cpp:";

class OXLRMemoryMappedTest : public ::testing::Test {
protected:
    std::string documentFile(const std::string& bytes)
    {
        // Every call reuses the same file name, so a later call overwrites the earlier document;
        // m_path always names the most recent write.
        m_path = m_directory.file("document.oxlr");
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before it is mapped.
        std::ofstream(m_path, std::ios::binary) << bytes;
        return m_path;
    }
    // With no arguments this builds a well-formed two-page document; tests pass a Fault or a page
    // count to vary it.
    static std::string smallDocument(Fault fault = Fault::None, int pages = 2)
    {
        SampleDocument::Options options;
        options.pages = pages;
        options.zoomLevels = 2;
        options.tileSize = 16;
        options.pageWidth = 16;
        options.pageHeight = 16;
        return SampleDocument::make(options).build(fault);
    }
    boost::shared_ptr<MemoryMappedFile> mapped(const std::string& bytes)
    {
        boost::shared_ptr<MemoryMappedFile> file = boost::make_shared<MemoryMappedFile>(documentFile(bytes), "r");
        // Clearing after the mapping is made keeps the mapping's own records out of later counts.
        SyslogRecorder::clear();
        return file;
    }
    static size_t errorRecords()
    {
        size_t count = 0;
        for (const std::string& message : SyslogRecorder::messages())
            count += message.rfind("Error:", 0) == 0;
        return count;
    }

    const oxtest::TemporaryDirectory m_directory;
    std::string m_path;
};

TEST_F(OXLRMemoryMappedTest, WithoutAMappedFileEveryQueryLogsAndAnswersNothing)
{
    const struct {
        bool emptyPointer;
        std::string text;
    } cases[] = {
        {true, "Unable to load OXLR, memory mapped file pointer is empty."},
        {false, "Unable to load OXLR, memory mapped file is not loaded."},
    };
    for (const auto& c : cases) {
        boost::shared_ptr<MemoryMappedFile> file;
        if (!c.emptyPointer)
            file = mapped(""); // an empty file cannot be mapped
        // Mapping the empty file may itself log, so the log is cleared again before only the
        // constructor's record is counted.
        SyslogRecorder::clear();

        OXLRMemoryMapped document(file, true);

        EXPECT_FALSE(document.isLoaded());
        // The constructor must leave exactly one record, and each later query adds one more.
        ASSERT_EQ(SyslogRecorder::records().size(), 1u);
        const std::string constructionRecord = SyslogRecorder::messages()[0];
        EXPECT_EQ(constructionRecord.rfind("Error:" + kSource, 0), 0u) << constructionRecord;
        EXPECT_NE(constructionRecord.find(":OXLRMemoryMapped " + c.text), std::string::npos) << constructionRecord;
        SyslogRecorder::clear();
        EXPECT_EQ(document.numberOfPages(), 0);
        EXPECT_EQ(document.pageAtIndex(0), nullptr);
        const oxlr::core::Buffer buffer = document.bufferWithSubstream(nullptr);
        EXPECT_EQ(buffer.data, nullptr);
        EXPECT_EQ(buffer.size, 0u);
        const std::vector<std::string> messages = SyslogRecorder::messages();
        ASSERT_EQ(messages.size(), 3u);
        const char* functions[] = {"numberOfPages", "pageAtIndex", "bufferWithSubstream"};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(messages[i].rfind("Error:" + kSource, 0), 0u) << messages[i];
            EXPECT_NE(messages[i].find(std::string(":") + functions[i] + " Trying to use a not loaded oxlr file."),
                      std::string::npos)
                << messages[i];
        }
    }
}

TEST_F(OXLRMemoryMappedTest, AnswersFromTheMappedDocument)
{
    const std::string bytes = smallDocument();
    boost::shared_ptr<MemoryMappedFile> file = mapped(bytes);

    OXLRMemoryMapped document(file, true);

    ASSERT_TRUE(document.isLoaded());
    EXPECT_TRUE(SyslogRecorder::contains(":OXLRMemoryMapped Loading mapped file of size " + std::to_string(bytes.size())));
    EXPECT_EQ(document.numberOfPages(), 2);
    // Index 5 is past the end of a two-page document, yet the test expects a page whose index is
    // 1, the last page.
    boost::shared_ptr<oxlr::core::Page> page = document.pageAtIndex(5);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->message().index(), 1);
    const KRMultiLayerRaster::Document_Substream& tile = page->message().zoom_level(1).tile(3).data();
    const oxlr::core::Buffer buffer = document.bufferWithSubstream(boost::make_shared<oxlr::core::Substream>(tile));
    // Comparing pointers shows the buffer points straight into the mapping at the tile's offset
    // rather than into a copy.
    ASSERT_EQ(buffer.data, static_cast<const char*>(file->data()) + tile.offset());
    EXPECT_EQ(std::string(buffer.data, buffer.size), bytes.substr(tile.offset(), tile.size()));
    EXPECT_EQ(errorRecords(), 0u);
}

TEST_F(OXLRMemoryMappedTest, TableOfContentsThatDoesNotParseGivesALoadedDocumentWithoutPages)
{
    OXLRMemoryMapped document(mapped(smallDocument(Fault::UnparsableToc)), true);

    // A table of contents that fails to parse still leaves the document loaded, with zero pages
    // and no error record.
    EXPECT_TRUE(document.isLoaded());
    EXPECT_EQ(document.numberOfPages(), 0);
    EXPECT_EQ(document.pageAtIndex(0), nullptr);
    EXPECT_EQ(errorRecords(), 0u);
}

// Both answer no pages: only the parse tells a table of contents that did not
// parse from a well-formed document without pages.
TEST_F(OXLRMemoryMappedTest, TellsATableOfContentsThatDidNotParseFromADocumentWithoutPages)
{
    const struct {
        const char* name;
        Fault fault;
        int pages;
        bool parsed;
    } cases[] = {
        {"two pages", Fault::None, 2, true},
        {"no pages", Fault::None, 0, true},
        {"unparsable", Fault::UnparsableToc, 2, false},
        {"truncated", Fault::TruncatedToc, 2, false},
        {"past the end", Fault::TocPastEnd, 2, false},
    };
    for (const auto& c : cases) {
        OXLRMemoryMapped document(mapped(smallDocument(c.fault, c.pages)), true);
        EXPECT_TRUE(document.isLoaded()) << c.name;
        EXPECT_EQ(document.hasTableOfContents(), c.parsed) << c.name;
    }
    // A document built without a file answers false here.
    EXPECT_FALSE(OXLRMemoryMapped(nullptr, true).hasTableOfContents());
}

// The shell asks before it keeps a document; a document without a mapped file
// has no reader to ask and answers that no page is out of bounds, silently.
TEST_F(OXLRMemoryMappedTest, NamesTheFirstPageOfASizeNoPageHas)
{
    // The second page has width 0 and the third width -1; the answer is 1, the first offending
    // index, even though index 2 is also out of bounds.
    OXLRMemoryMapped sized(mapped(SampleDocument::sizedPages({{16, 16}, {0, 16}, {-1, 16}}).build()), true);
    EXPECT_EQ(sized.firstPageOutOfSizeBounds(), 1);
    OXLRMemoryMapped wellFormed(mapped(smallDocument()), true);
    // -1 means that every page has a usable size.
    EXPECT_EQ(wellFormed.firstPageOutOfSizeBounds(), -1);

    OXLRMemoryMapped unmapped(nullptr, true);
    SyslogRecorder::clear();
    // Without a mapped file the answer is also -1, and, unlike the other queries, no error is
    // logged.
    EXPECT_EQ(unmapped.firstPageOutOfSizeBounds(), -1);
    EXPECT_EQ(errorRecords(), 0u);
}

TEST_F(OXLRMemoryMappedTest, ContainerFaultPassesOutAndReleasesTheMapping)
{
    boost::weak_ptr<MemoryMappedFile> watched;
    {
        boost::shared_ptr<MemoryMappedFile> file = mapped(smallDocument(Fault::BadChecksum));
        watched = file;
        try {
            // The checksum exception leaves the constructor uncaught, so the line after it only
            // runs if the check fails to throw.
            OXLRMemoryMapped document(file, true);
            ADD_FAILURE() << "a wrong checksum must be refused";
        } catch (const oxlr::core::oxlr_exception& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Integrity check failed for data 0x", 0), 0u) << error.what();
        }
        // A use count of 1 shows the half-built document released its share of the file before the
        // exception propagated.
        EXPECT_EQ(watched.use_count(), 1);
        SyslogRecorder::clear();
    }
    // Once the local pointer goes out of scope the mapping is destroyed, and the unmap is logged
    // with the path of this test's file.
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(SyslogRecorder::contains("Successfully unmaped file " + m_path));
}

TEST_F(OXLRMemoryMappedTest, ReleasingTheLastHolderDestroysTheDocumentThenUnmaps)
{
    {
        auto document = boost::make_shared<OXLRMemoryMapped>(mapped(smallDocument()), true);
        ASSERT_TRUE(document->isLoaded());
        SyslogRecorder::clear();
    }
    const std::vector<std::string> messages = SyslogRecorder::messages();
    // Dropping the last holder yields exactly three records in order: the document's destructor,
    // then the file's destructor, then the unmap.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].rfind("Debug:" + kSource, 0), 0u);
    EXPECT_NE(messages[0].find(":~OXLRMemoryMapped Destroying memory mapped document"), std::string::npos);
    EXPECT_NE(messages[1].find(":~MemoryMappedFile ~MemoryMappedFile"), std::string::npos);
    EXPECT_NE(messages[2].find("Successfully unmaped file " + m_path), std::string::npos);
}

} // namespace
