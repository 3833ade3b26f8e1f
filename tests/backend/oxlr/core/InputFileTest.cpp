/*
 * Exercises InputFile on blocks of memory built by the fixture tool or by hand. The tests cover
 * which faulty container headers it refuses and with which exception text, what it loads from
 * well-formed sample documents, and how it bounds the table of contents' range, substreams, parse
 * depth and table size. A final group covers finding a page whose size is out of bounds. Helpers
 * build containers whose header strings place the table of contents at a known offset. Checks that
 * could read past a block run in a child process through EXPECT_EXIT, so a stray read fails only
 * that test.
 */
#include "backend/oxlr/core/InputFile.h"

#include "backend/oxlr/core/Page.h"
#include "backend/oxlr/core/PageSizeBounds.h"
#include "backend/oxlr/core/Substream.h"
#include "backend/oxlr/core/oxlr_exception.h"
#include "tools/oxlr-fixture/Container.h"
#include "tools/oxlr-fixture/DocumentBuilder.h"
#include "tools/oxlr-fixture/SampleDocument.h"

#include <boost/make_shared.hpp>
#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using oxlr::core::Buffer;
using oxlr::core::InputFile;
using oxlr::core::Page;
using oxlr::core::PageSizeBounds;
using oxlr::core::Substream;
using oxlr::core::oxlr_exception;
using oxlr::fixture::Container;
using oxlr::fixture::DocumentBuilder;
using oxlr::fixture::Fault;
using oxlr::fixture::SampleDocument;

namespace {

// The texts the reader throws, with the block's address and size filled in for %1% and %2%. The
// tests compare them with the thrown text byte for byte.
const char* const kIntegrity = "Integrity check failed for data %1% with size %2%.";
const char* const kDataOffset = "Unable to retreive data offset when parsing oxlr data %1% of size %2%.";
const char* const kTocOffset = "Unable to retreive toc offset when parsing oxlr data %1% of size %2%.";
const char* const kTocSize = "Unable to retreive toc size when parsing oxlr data %1% of size %2%.";
const char* const kBadNumber = "Error bad lexical cast: source type value could not be interpreted as target "
                               "when parsing oxlr data %1% of size %2%.";

// Fills a format with the block's data pointer, printed as an address, and its size as a signed
// 64-bit number. These are the same arguments the expected texts assume the reader used.
std::string expectedText(const char* format, const std::string& block)
{
    return (boost::format(format) % static_cast<const void*>(block.data()) % static_cast<int64_t>(block.size()))
        .str();
}

// The text the reader throws for the block, or "" when it opens.
std::string openingFailure(const void* data, int64_t size, bool verify)
{
    // Constructing the file is the whole check. An oxlr_exception from the constructor gives its
    // what() text; no other exception type is caught.
    try {
        InputFile file(data, size, verify);
        return "";
    } catch (const oxlr_exception& error) {
        return error.what();
    }
}

std::string openingFailure(const std::string& block, bool verify)
{
    return openingFailure(block.data(), static_cast<int64_t>(block.size()), verify);
}

std::string header(const std::string& text)
{
    return text;
}

// Takes the checksum as given rather than computing it, so a case can carry one that does not
// match its payload.
Container containerOf(const std::string& headerBytes, const std::string& payload, uint32_t checksum)
{
    Container container;
    container.header = headerBytes;
    container.payload = payload;
    container.checksum = checksum;
    return container;
}

// Three pages, two zoom levels, 16-pixel tiles, 20 by 30 units. The second zoom level of each page
// holds the 12 tiles counted further down.
SampleDocument::Options smallDocument()
{
    SampleDocument::Options options;
    options.pages = 3;
    options.zoomLevels = 2;
    options.tileSize = 16;
    options.pageWidth = 20;
    options.pageHeight = 30;
    return options;
}

// One empty page of one unit, in tiles of one unit.
KRMultiLayerRaster::Document onePageDocument()
{
    KRMultiLayerRaster::Document document;
    document.set_version(1);
    KRMultiLayerRaster::Document_Page* page = document.add_page();
    page->set_index(0);
    page->mutable_size()->set_width(1);
    page->mutable_size()->set_height(1);
    page->mutable_tile_size()->set_width(1);
    page->mutable_tile_size()->set_height(1);
    return document;
}

// One page with one thumbnail whose substream names offset and size exactly as
// given: the table of contents follows `filler`, which follows the header.
std::string documentWithThumbnailAt(uint64_t offset, uint64_t size, const std::string& filler)
{
    KRMultiLayerRaster::Document document = onePageDocument();
    KRMultiLayerRaster::Document_Page* page = document.mutable_page(0);
    KRMultiLayerRaster::Document_Thumbnail* thumbnail = page->add_thumbnail();
    thumbnail->mutable_size()->set_width(1);
    thumbnail->mutable_size()->set_height(1);
    thumbnail->mutable_data()->set_name("t");
    thumbnail->mutable_data()->set_offset(offset);
    thumbnail->mutable_data()->set_size(size);
    const std::string toc = document.SerializeAsString();
    // A fixed-width header keeps the table of contents' offset known in advance.
    const std::string headerBytes = Container::headerStrings({"0000", std::to_string(toc.size()), ""});
    // The table of contents starts after the 8 bytes of magic and checksum, the header and the
    // filler. With a header of h bytes and 200 bytes of filler, it starts at 208 + h.
    const size_t tocOffset = 8 + headerBytes.size() + filler.size();
    Container container;
    const std::string digits = std::to_string(tocOffset);
    // The offset is zero-padded to four digits, so this header keeps the length measured with
    // "0000". An offset of 218, for instance, is written "0218".
    container.header = Container::headerStrings({std::string(4 - digits.size(), '0') + digits, std::to_string(toc.size()), ""});
    // The offset computed above assumed this length; a header of a different size would move the
    // table of contents.
    EXPECT_EQ(container.header.size(), headerBytes.size());
    container.payload = filler + toc;
    return container.bytes();
}

boost::shared_ptr<Substream> thumbnailOf(const InputFile& file, int page)
{
    // The page goes through pageAtIndex, so an out-of-range index is clamped. The first
    // thumbnail's substream message is wrapped in a new Substream.
    return boost::make_shared<Substream>(file.pageAtIndex(page)->message().thumbnail(0).data());
}

// A free-standing substream with any offset and size, to ask the file about ranges that no table
// of contents names.
boost::shared_ptr<Substream> substream(uint64_t offset, uint64_t size)
{
    KRMultiLayerRaster::Document_Substream message;
    message.set_name("s");
    message.set_offset(offset);
    message.set_size(size);
    return boost::make_shared<Substream>(message);
}

// A container whose payload is the table of contents alone, the header stating
// `statedSize` as its length. The checksum is left 0: open it without verifying.
std::string containerWithToc(const std::string& toc, uint64_t statedSize)
{
    // A fixed-width offset keeps the header's length known in advance.
    const std::string size = std::to_string(statedSize);
    Container container;
    container.checksum = 0;
    container.header = Container::headerStrings({"0000", size, ""});
    // Measured only once the stated size is in place, since the size's digits change the header's
    // length. A 30-byte header, for instance, gives offset 38, written "0038".
    const std::string offset = std::to_string(8 + container.header.size());
    container.header.replace(0, 4, std::string(4 - offset.size(), '0') + offset);
    container.payload = toc;
    return container.bytes();
}

std::string containerWithToc(const std::string& toc)
{
    return containerWithToc(toc, toc.size());
}

// One page that holds a record of every kind, each with all its required fields.
KRMultiLayerRaster::Document everyKindOfRecord()
{
    // Every substream gets offset 0 and size 1, a range inside any block. Only the record's own
    // fields can then decide whether the page loads.
    auto fill = [](KRMultiLayerRaster::Document_Substream* substream) {
        substream->set_name("s");
        substream->set_offset(0);
        substream->set_size(1);
    };
    KRMultiLayerRaster::Document document = onePageDocument();
    KRMultiLayerRaster::Document_Page* page = document.mutable_page(0);
    KRMultiLayerRaster::Document_ZoomLevel* level = page->add_zoom_level();
    level->set_level(0);
    KRMultiLayerRaster::Document_Tile* tile = level->add_tile();
    tile->set_x(0);
    tile->set_y(0);
    fill(tile->mutable_data());
    KRMultiLayerRaster::Document_Text* text = tile->add_text();
    fill(text->mutable_data());
    KRMultiLayerRaster::Document_Color* color = text->mutable_color();
    color->set_red(1);
    color->set_green(2);
    color->set_blue(3);
    color->set_alpha(4);
    KRMultiLayerRaster::Document_Photo* photo = page->add_photo();
    photo->mutable_rect()->set_x(0);
    photo->mutable_rect()->set_y(0);
    photo->mutable_rect()->set_width(1);
    photo->mutable_rect()->set_height(1);
    fill(photo->mutable_data());
    KRMultiLayerRaster::Document_Thumbnail* thumbnail = page->add_thumbnail();
    thumbnail->mutable_size()->set_width(1);
    thumbnail->mutable_size()->set_height(1);
    fill(thumbnail->mutable_data());
    return document;
}

int pagesOf(const void* data, int64_t size)
{
    // Opens without verifying, since containerWithToc leaves the checksum 0. Gives the number of
    // loaded pages, which is 0 when nothing loaded.
    return InputFile(data, size, false).numberOfPages();
}

int pagesOf(const std::string& block)
{
    return pagesOf(block.data(), static_cast<int64_t>(block.size()));
}

// Ends a child process of a death-test style check: status 0 when the result
// is the expected one, with the result on the error output either way.
[[noreturn]] void exitComparing(const std::string& result, const std::string& expected)
{
    std::fprintf(stderr, "got \"%s\", expected \"%s\"\n", result.c_str(), expected.c_str());
    // The exit status carries the comparison out of the child to EXPECT_EXIT, which checks only
    // for code 0. The printed line shows what differed.
    std::exit(result == expected ? 0 : 1);
}

// ---------------------------------------------------------------------------
// The container's header: which blocks are refused, and with which text.

struct RefusalCase {
    const char* name;
    std::string block;
    bool verify;
    const char* text; // nullptr: the block opens
};

// Each case pairs a block with a verify flag and the text expected. The same header may fail at a
// different step depending on the flag: with one header string, for instance, verifying gives the
// data-offset text and not verifying gives the toc-offset text.
std::vector<RefusalCase> refusalCases()
{
    const std::string payload = "payload without nul";
    // The right checksum, so that cases meant to fail at a header string pass verification first.
    const uint32_t right = Container::crc32(payload);
    // A checksum whose top bit is flipped is wrong in one bit only; the cases expect it refused
    // when verifying and opened when not.
    return {
        {"wrong magic, verifying", Container{"OXLX", std::nullopt, Container::headerStrings({"0", "0", ""}), payload}.bytes(), true, kIntegrity},
        {"wrong magic, not verifying", Container{"OXLX", std::nullopt, Container::headerStrings({"0", "0", ""}), payload}.bytes(), false, kIntegrity},
        {"shorter than the magic", "OXL", false, kIntegrity},
        {"empty block", "", false, kIntegrity},
        {"wrong checksum, verifying", containerOf(Container::headerStrings({"0", "0", ""}), payload, right ^ 0x80000000u).bytes(), true, kIntegrity},
        {"wrong checksum, not verifying", containerOf(Container::headerStrings({"0", "0", ""}), payload, right ^ 0x80000000u).bytes(), false, nullptr},
        {"one header string, verifying", containerOf(header("5"), payload, right).bytes(), true, kDataOffset},
        {"one header string, not verifying", containerOf(header("5"), payload, right).bytes(), false, kTocOffset},
        {"two header strings, verifying", containerOf(Container::headerStrings({"5"}) + "7", payload, right).bytes(), true, kDataOffset},
        {"two header strings, not verifying", containerOf(Container::headerStrings({"5"}) + "7", payload, right).bytes(), false, kTocSize},
        {"no third string, not verifying", containerOf(Container::headerStrings({"5", "7"}), payload, right).bytes(), false, kDataOffset},
        {"empty payload, verifying", containerOf(Container::headerStrings({"0", "0", ""}), "", 0).bytes(), true, kDataOffset},
        {"empty payload, not verifying", containerOf(Container::headerStrings({"0", "0", ""}), "", 0).bytes(), false, kDataOffset},
        {"magic only", "OXLR", true, kTocOffset},
        {"magic and part of a checksum", "OXLR\x01\x02", true, kTocOffset},
        {"eight to thirteen bytes, zero checksum", std::string("OXLR\0\0\0\0" "12\0", 11), true, kTocSize},
        {"eight to thirteen bytes, checksum not zero", std::string("OXLR\0\0\0\1" "12\0", 11), true, kIntegrity},
        {"toc offset with a trailing letter", containerOf(Container::headerStrings({"12a", "0", ""}), payload, right).bytes(), true, kBadNumber},
        {"toc offset with a leading blank", containerOf(Container::headerStrings({" 12", "0", ""}), payload, right).bytes(), true, kBadNumber},
        {"empty toc size", containerOf(Container::headerStrings({"12", "", ""}), payload, right).bytes(), true, kBadNumber},
        {"toc size beyond 32 bits", containerOf(Container::headerStrings({"12", "4294967296", ""}), payload, right).bytes(), true, kBadNumber},
        // Taken literally the conversion would read "-4294967295" as 1.
        {"negative toc offset", containerOf(Container::headerStrings({"-4294967295", "0", ""}), payload, right).bytes(), true, kBadNumber},
    };
}

TEST(InputFileHeaderTest, RefusesFaultyContainersWithTheirText)
{
    for (const RefusalCase& c : refusalCases()) {
        // A null text means the block must open, so the expected text is the empty string that
        // openingFailure returns.
        const std::string expected = c.text ? expectedText(c.text, c.block) : "";
        EXPECT_EQ(openingFailure(c.block, c.verify), expected) << c.name;
    }
}

// A missing block or a negative size holds no bytes, so not even the magic.
// Each case is read in a child process: a reader that took the size at its
// word would step outside the block, and that must fail this test alone.
TEST(InputFileHeaderTest, AMissingBlockOrANegativeSizeFailsTheIntegrityCheck)
{
    // A block that loads, so the negative-size cases point at bytes that would parse if the size
    // were ignored; the assertion below confirms that it loads.
    const std::string block = containerWithToc(everyKindOfRecord().SerializeAsString());
    const struct {
        const char* name;
        const void* data;
        int64_t size;
        bool verify;
    } cases[] = {
        {"null block of 14 bytes, verifying", nullptr, 14, true},
        {"null block of 14 bytes", nullptr, 14, false},
        {"null block of no bytes", nullptr, 0, false},
        {"size -1, verifying", block.data(), -1, true},
        {"size -1", block.data(), -1, false},
        {"most negative size", block.data(), INT64_MIN, false},
    };
    ASSERT_EQ(pagesOf(block), 1);
    for (const auto& c : cases) {
        // The expected text shows the pointer and size exactly as given, whether null or negative.
        const std::string expected = (boost::format(kIntegrity) % c.data % c.size).str();
        // Each case runs in a child. A read through the null pointer or past the block ends only
        // the child, and the child exits 0 only when the thrown text matches.
        EXPECT_EXIT(exitComparing(openingFailure(c.data, c.size, c.verify), expected), ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

TEST(InputFileHeaderTest, SmallestContainerOpensWithoutPages)
{
    // Header strings "0", "0" and "" with one payload byte, checksummed so that verification
    // passes: 14 bytes in all.
    const std::string block = containerOf(Container::headerStrings({"0", "0", ""}), "x", Container::crc32("x")).bytes();
    ASSERT_EQ(block.size(), 14u);

    InputFile file(block.data(), static_cast<int64_t>(block.size()), true);

    // With a table-of-contents offset of 0 nothing is loaded: there are no pages, pageAtIndex(0)
    // is null, and even bytes inside the block give an empty buffer.
    EXPECT_EQ(file.numberOfPages(), 0);
    EXPECT_EQ(file.pageAtIndex(0), nullptr);
    const Buffer buffer = file.bufferWithSubstream(substream(0, 1));
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0u);
}

TEST(InputFileHeaderTest, ThirdHeaderStringIsNeverRead)
{
    // An empty text, free text and a number too large for 64 bits all open alike, so the third
    // string's content is never parsed.
    for (const char* text : {"", "anything at all", "99999999999999999999"}) {
        Container container;
        const std::string toc = [] {
            KRMultiLayerRaster::Document document;
            document.set_version(3);
            return document.SerializeAsString();
        }();
        // The placeholder "0000" is replaced below by the real four-digit offset, as in
        // containerWithToc.
        container.header = Container::headerStrings({"0000", std::to_string(toc.size()), text});
        const std::string tocOffset = std::to_string(8 + container.header.size());
        container.header.replace(0, 4, std::string(4 - tocOffset.size(), '0') + tocOffset);
        container.payload = toc;
        const std::string block = container.bytes();

        InputFile file(block.data(), static_cast<int64_t>(block.size()), true);
        EXPECT_EQ(file.numberOfPages(), 0) << text;
        // A loaded document without pages still answers buffers for ranges in the block.
        EXPECT_EQ(file.bufferWithSubstream(substream(0, 4)).data, block.data()) << text;
    }
}

// ---------------------------------------------------------------------------
// A well-formed document: pages and image bytes.

class InputFileDocumentTest : public ::testing::Test {
protected:
    // Built once for the whole suite and only read by the tests, each of which opens its own
    // InputFile over the same bytes.
    static void SetUpTestSuite() { s_block = new std::string(SampleDocument::make(smallDocument()).build()); }
    static void TearDownTestSuite()
    {
        delete s_block;
        s_block = nullptr;
    }
    InputFile open() const { return InputFile(s_block->data(), static_cast<int64_t>(s_block->size()), true); }

    static std::string* s_block;
};

std::string* InputFileDocumentTest::s_block = nullptr;

TEST_F(InputFileDocumentTest, CountsPagesAndClampsIndices)
{
    InputFile file(s_block->data(), static_cast<int64_t>(s_block->size()), true);
    ASSERT_EQ(file.numberOfPages(), 3);

    // Indices below 0 clamp to the first page and indices past the end clamp to the last, all the
    // way down to INT_MIN and up to INT_MAX.
    const struct {
        int index;
        int page;
    } cases[] = {{-1, 0}, {-2147483647 - 1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {2147483647, 2}};
    for (const auto& c : cases) {
        boost::shared_ptr<Page> page = file.pageAtIndex(c.index);
        ASSERT_NE(page, nullptr) << c.index;
        EXPECT_EQ(page->message().index(), c.page) << c.index;
    }
}

TEST_F(InputFileDocumentTest, PagesShareTheParsedTableOfContentsAndOutliveTheFile)
{
    boost::shared_ptr<Page> first;
    boost::shared_ptr<Page> second;
    {
        InputFile file(s_block->data(), static_cast<int64_t>(s_block->size()), true);
        first = file.pageAtIndex(1);
        second = file.pageAtIndex(1);
    }
    // A page may list millions of tiles: asking for it again copies none.
    ASSERT_NE(first, second);
    // The same address for a tile in both pages means both views read one parsed table of
    // contents. Both are used after the file itself has gone out of scope.
    EXPECT_EQ(&first->message().zoom_level(1).tile(0), &second->message().zoom_level(1).tile(0));
    EXPECT_EQ(first->message().zoom_level_size(), 2);
    // 20 x 30 page units at 2 pixels per unit in 16-pixel tiles: 3 columns, 4 rows.
    EXPECT_EQ(first->message().zoom_level(1).tile_size(), 12);
    EXPECT_EQ(first->message().index(), 1);
}

TEST_F(InputFileDocumentTest, BuffersPointAtTheImagesInPlace)
{
    InputFile file(s_block->data(), static_cast<int64_t>(s_block->size()), true);
    boost::shared_ptr<Page> page = file.pageAtIndex(2);
    // Tile 5 of the second zoom level on the last page. Its offset is compared with the block's
    // own start.
    const KRMultiLayerRaster::Document_Substream& tile = page->message().zoom_level(1).tile(5).data();

    // The buffer points into the caller's block at the substream's offset; its size is the
    // substream's size.
    const Buffer tileBytes = file.bufferWithSubstream(boost::make_shared<Substream>(tile));
    EXPECT_EQ(tileBytes.data, s_block->data() + tile.offset());
    EXPECT_EQ(tileBytes.size, tile.size());
    EXPECT_EQ(std::string(tileBytes.data, 4), "\x89PNG");

    const Buffer thumbnail = file.bufferWithSubstream(thumbnailOf(file, 2));
    EXPECT_EQ(std::string(thumbnail.data, 3), "\xff\xd8\xff");
    // A null substream gives a null buffer.
    EXPECT_EQ(file.bufferWithSubstream(nullptr).data, nullptr);
}

TEST_F(InputFileDocumentTest, ConcurrentQueriesAgree)
{
    InputFile file(s_block->data(), static_cast<int64_t>(s_block->size()), true);
    // Page 1 serialized once on this thread, as the value each reader thread must see.
    const std::string expected = file.pageAtIndex(1)->message().SerializeAsString();
    std::atomic<int> mismatches(0);
    std::vector<std::thread> readers;
    // Four threads each ask 50 times for the same page and one tile's bytes from the one shared
    // file. Any difference or null buffer counts as a mismatch, and the atomic counter keeps the
    // count correct across threads.
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                boost::shared_ptr<Page> page = file.pageAtIndex(1);
                const Buffer bytes = file.bufferWithSubstream(
                    boost::make_shared<Substream>(page->message().zoom_level(0).tile(0).data()));
                if (page->message().SerializeAsString() != expected || bytes.data == nullptr)
                    ++mismatches;
            }
        });
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// ---------------------------------------------------------------------------
// Ranges named by the header and the table of contents must lie in the block.

TEST(InputFileRangeTest, TableOfContentsThatDoesNotParseOrFitLeavesNothingLoaded)
{
    const DocumentBuilder builder = SampleDocument::make(smallDocument());
    // Under each fault nothing is loaded: no pages, no page at index 0, and no buffer even for
    // bytes 0 to 4 of the block.
    for (Fault fault : {Fault::UnparsableToc, Fault::TruncatedToc, Fault::TocPastEnd}) {
        const std::string block = builder.build(fault);
        InputFile file(block.data(), static_cast<int64_t>(block.size()), true);
        EXPECT_EQ(file.numberOfPages(), 0) << static_cast<int>(fault);
        EXPECT_EQ(file.pageAtIndex(0), nullptr) << static_cast<int>(fault);
        EXPECT_EQ(file.bufferWithSubstream(substream(0, 4)).data, nullptr) << static_cast<int>(fault);
    }
}

// A valid table followed by bytes at which a parse stops early and succeeds:
// the range is the table, so what it does not consume makes it faulty.
struct TocTailCase {
    const char* name;
    std::string tail;
};

void PrintTo(const TocTailCase& c, std::ostream* out)
{
    *out << c.name;
}

class InputFileTocTailTest : public ::testing::TestWithParam<TocTailCase> {};

TEST_P(InputFileTocTailTest, ATableThatStopsBeforeTheEndOfItsRangeLeavesNothingLoaded)
{
    const std::string toc = everyKindOfRecord().SerializeAsString();
    // The table loads on its own, so the failure with the tail can come only from the bytes after
    // it.
    ASSERT_EQ(pagesOf(containerWithToc(toc)), 1);
    EXPECT_EQ(pagesOf(containerWithToc(toc + GetParam().tail)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tails, InputFileTocTailTest,
    ::testing::Values(
        // Ends a group that was never started, as the end of a message would.
        TocTailCase{"EndGroupThenJunk", std::string(1, (1 << 3) | 4) + "junk"},
        TocTailCase{"EndGroupAlone", std::string(1, (15 << 3) | 4)},
        // Tag 0 is no field: a parse takes it for the end of the message.
        TocTailCase{"ZeroTagThenJunk", std::string(1, '\0') + "junk"}),
    [](const ::testing::TestParamInfo<TocTailCase>& info) { return std::string(info.param.name); });

// Two pages of memory of which only the first may be read.
class ReadableUpToAPageEnd {
public:
    // Maps two pages read-write, then makes the second one inaccessible. If that fails, both pages
    // are unmapped and ready() reports false.
    ReadableUpToAPageEnd()
        : m_pageSize(static_cast<size_t>(sysconf(_SC_PAGESIZE)))
        , m_base(mmap(nullptr, 2 * m_pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
        if (m_base != MAP_FAILED && mprotect(end(), m_pageSize, PROT_NONE) != 0) {
            munmap(m_base, 2 * m_pageSize);
            m_base = MAP_FAILED;
        }
    }
    ~ReadableUpToAPageEnd()
    {
        if (m_base != MAP_FAILED)
            munmap(m_base, 2 * m_pageSize);
    }
    ReadableUpToAPageEnd(const ReadableUpToAPageEnd&) = delete;
    ReadableUpToAPageEnd& operator=(const ReadableUpToAPageEnd&) = delete;

    bool ready() const { return m_base != MAP_FAILED; }
    size_t pageSize() const { return m_pageSize; }

    // Copies the block so that its last byte is the last readable one.
    const char* place(const std::string& block)
    {
        // Puts the block at the end of the first page, so that reading one byte past the block
        // touches the protected page and faults. The block must fit within one page; the caller
        // asserts this.
        char* start = end() - block.size();
        std::copy(block.begin(), block.end(), start);
        return start;
    }

private:
    // The first byte of the protected second page.
    char* end() const { return static_cast<char*>(m_base) + m_pageSize; }

    size_t m_pageSize;
    void* m_base;
};

// The fixture's own faulty documents end in a string's terminating NUL, which
// spoils a table of contents read one byte too far anyway; here nothing past
// the block can be read at all. Read in a child, as the byte would end it.
TEST(InputFileRangeTest, TableOfContentsEndingWhereReadableMemoryEndsLoadsAndOneByteMoreIsNotRead)
{
    ReadableUpToAPageEnd memory;
    ASSERT_TRUE(memory.ready());
    const std::string toc = everyKindOfRecord().SerializeAsString();
    // The stated size decides the outcome. When it equals the table's size, the range ends at the
    // last readable byte and the page loads; one byte more reaches the protected page and must be
    // refused before it is read.
    const struct {
        const char* name;
        uint64_t statedSize;
        int pages;
    } cases[] = {
        {"ends with the block", toc.size(), 1},
        {"one byte past the block", toc.size() + 1, 0},
    };
    for (const auto& c : cases) {
        const std::string block = containerWithToc(toc, c.statedSize);
        ASSERT_LE(block.size(), memory.pageSize());
        const char* start = memory.place(block);
        // The page count is compared as text in the child. Reading the protected byte ends the
        // child with a signal instead of code 0.
        EXPECT_EXIT(exitComparing(std::to_string(pagesOf(start, static_cast<int64_t>(block.size()))),
                                  std::to_string(c.pages)),
                    ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

TEST(InputFileRangeTest, TableOfContentsRangeThatWrapsIn32BitsIsNotRead)
{
    // 4294967295 + 2 wraps round to 1 in 32-bit arithmetic.
    const std::string block = containerOf(Container::headerStrings({"4294967295", "2", ""}), "\x08\x01",
                                          Container::crc32("\x08\x01")).bytes();
    // Offset 4294967295 plus size 2 lies far past this small block, so a range check done in wider
    // arithmetic refuses it and nothing loads.
    InputFile file(block.data(), static_cast<int64_t>(block.size()), true);
    EXPECT_EQ(file.numberOfPages(), 0);
}

TEST(InputFileRangeTest, SubstreamsAreAnsweredOnlyInsideTheBlock)
{
    // Offsets count from the block's first byte, as the check on named shows. Range 100 to 120
    // lies in the 200 filler bytes, before the table of contents.
    const std::string filler(200, 'f');
    const std::string block = documentWithThumbnailAt(100, 20, filler);
    InputFile file(block.data(), static_cast<int64_t>(block.size()), true);
    ASSERT_EQ(file.numberOfPages(), 1);

    const Buffer named = file.bufferWithSubstream(thumbnailOf(file, 0));
    EXPECT_EQ(named.data, block.data() + 100);
    EXPECT_EQ(named.size, 20u);

    const uint64_t size = block.size();
    const uint64_t max = UINT64_MAX;
    // Ranges that end exactly at the block's end are inside, including an empty range at the end.
    // Any range one byte longer is outside, as is any offset plus size that overflows 64 bits,
    // such as max - 7 plus 16.
    const struct {
        uint64_t offset;
        uint64_t size;
        bool inside;
    } cases[] = {
        {0, size, true},          {size, 0, true},    {size - 1, 1, true},   {size - 1, 2, false},
        {size + 1, 0, false},     {0, size + 1, false}, {max - 7, 16, false}, {16, max - 7, false},
        {max, max, false},        {max, 1, false},
    };
    for (const auto& c : cases) {
        const Buffer buffer = file.bufferWithSubstream(substream(c.offset, c.size));
        if (c.inside) {
            EXPECT_EQ(buffer.data, block.data() + c.offset) << c.offset << "+" << c.size;
            EXPECT_EQ(buffer.size, c.size);
        } else {
            // Outside ranges give a null pointer with size 0, never part of the range.
            EXPECT_EQ(buffer.data, nullptr) << c.offset << "+" << c.size;
            EXPECT_EQ(buffer.size, 0u);
        }
    }
}

TEST(InputFileRangeTest, FaultySubstreamsOfAWrittenDocumentGiveEmptyBuffers)
{
    const DocumentBuilder builder = SampleDocument::make(smallDocument());
    for (Fault fault : {Fault::SubstreamPastEnd, Fault::SubstreamOffsetNearMax}) {
        const std::string block = builder.build(fault);
        InputFile file(block.data(), static_cast<int64_t>(block.size()), true);
        // With these faults the table still loads with all three pages; only the faulty tile's
        // substream is refused.
        ASSERT_EQ(file.numberOfPages(), 3);
        boost::shared_ptr<Page> page = file.pageAtIndex(0);
        const Buffer buffer = file.bufferWithSubstream(boost::make_shared<Substream>(page->message().zoom_level(0).tile(0).data()));
        EXPECT_EQ(buffer.data, nullptr) << static_cast<int>(fault);
        EXPECT_EQ(buffer.size, 0u) << static_cast<int>(fault);
    }
}

// ---------------------------------------------------------------------------
// The table of contents' schema and the parser's bounds.

TEST(InputFileSchemaTest, ARecordLackingARequiredFieldThatNothingReadsFailsTheWholeParse)
{
    typedef KRMultiLayerRaster::Document_Page PageMessage;
    const struct {
        const char* field;
        std::function<void(PageMessage&)> remove;
    } cases[] = {
        {"Page.index", [](PageMessage& page) { page.clear_index(); }},
        {"Thumbnail.size", [](PageMessage& page) { page.mutable_thumbnail(0)->clear_size(); }},
        {"Text.color", [](PageMessage& page) { page.mutable_zoom_level(0)->mutable_tile(0)->mutable_text(0)->clear_color(); }},
        {"Substream.name of a tile", [](PageMessage& page) { page.mutable_zoom_level(0)->mutable_tile(0)->mutable_data()->clear_name(); }},
        {"Substream.name of a text", [](PageMessage& page) { page.mutable_zoom_level(0)->mutable_tile(0)->mutable_text(0)->mutable_data()->clear_name(); }},
        {"Substream.name of a photo", [](PageMessage& page) { page.mutable_photo(0)->mutable_data()->clear_name(); }},
        {"Substream.name of a thumbnail", [](PageMessage& page) { page.mutable_thumbnail(0)->mutable_data()->clear_name(); }},
        {"Color.alpha", [](PageMessage& page) { page.mutable_zoom_level(0)->mutable_tile(0)->mutable_text(0)->mutable_color()->clear_alpha(); }},
        {"ZoomLevel.level", [](PageMessage& page) { page.mutable_zoom_level(0)->clear_level(); }},
    };
    // The complete page loads, so each case's failure comes from its one cleared field.
    ASSERT_EQ(pagesOf(containerWithToc(everyKindOfRecord().SerializeAsString())), 1);
    for (const auto& c : cases) {
        KRMultiLayerRaster::Document document = everyKindOfRecord();
        c.remove(*document.mutable_page(0));
        // SerializePartialAsString writes the message even with the required field missing. One
        // missing field anywhere leaves no page loaded.
        EXPECT_EQ(pagesOf(containerWithToc(document.SerializePartialAsString())), 0) << c.field;
    }
}

// A field the schema does not know may be a group, and groups nest as deep as
// their writer likes: `depth` of them, one inside the other.
std::string nestedGroups(int depth)
{
    // Keys of field 15 in the protobuf wire format: wire type 3 starts a group and wire type 4
    // ends it. depth starts followed by depth ends nest the groups depth deep.
    const char start = (15 << 3) | 3;
    const char end = (15 << 3) | 4;
    return std::string(depth, start) + std::string(depth, end);
}

std::string varint(uint64_t value)
{
    std::string bytes;
    // Base-128 encoding: low seven bits first, with the high bit set on every byte but the last.
    // 300, for instance, gives 0xAC 0x02.
    for (; value >= 0x80; value >>= 7)
        bytes.push_back(static_cast<char>((value & 0x7f) | 0x80));
    bytes.push_back(static_cast<char>(value));
    return bytes;
}

// A loadable table of contents brought to exactly `size` bytes by one unknown
// length-delimited field.
std::string tocOfSize(size_t size)
{
    const std::string toc = everyKindOfRecord().SerializeAsString();
    const char key = (15 << 3) | 2;
    // The total is the table, one key byte, the length's varint and the padding. The loop takes
    // the first count of length bytes whose varint really has that many bytes. For 67108864 bytes
    // the padding length is just under 2^26 and takes four bytes.
    for (size_t lengthBytes = 1; lengthBytes <= 5; ++lengthBytes) {
        const size_t length = size - toc.size() - 1 - lengthBytes;
        if (varint(length).size() == lengthBytes)
            return toc + key + varint(length) + std::string(length, 'p');
    }
    ADD_FAILURE() << "no padding gives " << size << " bytes";
    return toc;
}

struct TocBoundCase {
    const char* name;
    // Called only when its case runs, so a 64 MiB table exists only during its own test.
    std::function<std::string()> toc;
    int pages;
};

void PrintTo(const TocBoundCase& c, std::ostream* out)
{
    *out << c.name;
}

class InputFileTocBoundTest : public ::testing::TestWithParam<TocBoundCase> {};

TEST_P(InputFileTocBoundTest, LoadsUpToTheBoundAndNotBeyond)
{
    const std::string toc = GetParam().toc();
    EXPECT_EQ(pagesOf(containerWithToc(toc)), GetParam().pages);
}

// 2^26 bytes, the size at which the cases below expect a table to load and one byte beyond which
// they expect it refused.
const size_t kLargestToc = 67108864;

INSTANTIATE_TEST_SUITE_P(
    Bounds, InputFileTocBoundTest,
    ::testing::Values(
        TocBoundCase{"NestedSixtyFourDeep", [] { return everyKindOfRecord().SerializeAsString() + nestedGroups(64); }, 1},
        TocBoundCase{"NestedSixtyFiveDeep", [] { return everyKindOfRecord().SerializeAsString() + nestedGroups(65); }, 0},
        TocBoundCase{"ExactlySixtyFourMebibytes", [] { return tocOfSize(kLargestToc); }, 1},
        TocBoundCase{"OneByteOverSixtyFourMebibytes", [] { return tocOfSize(kLargestToc + 1); }, 0}),
    [](const ::testing::TestParamInfo<TocBoundCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Page sizes: a page claiming a size no page has is found without copying it.

struct PageSizeCase {
    const char* name;
    float width;
    float height;
    bool holds;
};

void PrintTo(const PageSizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class InputFilePageSizeTest : public ::testing::TestWithParam<PageSizeCase> {
protected:
    // The index of the first page out of bounds of a document of pages of
    // the sizes given.
    static int firstOutOfBounds(const std::vector<std::pair<float, float>>& sizes)
    {
        const std::string block = SampleDocument::sizedPages(sizes).build();
        InputFile file(block.data(), static_cast<int64_t>(block.size()), true);
        return file.firstPageOutOfSizeBounds();
    }
};

TEST_P(InputFilePageSizeTest, IsFoundWhereverThePageLies)
{
    const PageSizeCase& c = GetParam();
    const std::pair<float, float> good(384, 512);
    const std::pair<float, float> tested(c.width, c.height);
    // Alone, the page is found at index 0. Among 384 by 512 pages it is found at index 2, so the
    // search passes over good pages before it. The result is -1 when the page is within bounds.
    EXPECT_EQ(firstOutOfBounds({tested}), c.holds ? -1 : 0);
    EXPECT_EQ(firstOutOfBounds({good, good, tested, good}), c.holds ? -1 : 2);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

// NaN, infinities, zero, negative sides and sides past PageSizeBounds' limits are out of bounds.
// The limits themselves are within, so both ends of the range are inclusive.
INSTANTIATE_TEST_SUITE_P(
    Sizes, InputFilePageSizeTest,
    ::testing::Values(PageSizeCase{"Zero", 0, 0, false}, PageSizeCase{"ZeroWidth", 0, 100, false},
                      PageSizeCase{"ZeroHeight", 100, 0, false}, PageSizeCase{"NegativeWidth", -100, 100, false},
                      PageSizeCase{"NegativeHeight", 100, -100, false}, PageSizeCase{"NaNWidth", kNaN, 100, false},
                      PageSizeCase{"NaNHeight", 100, kNaN, false},
                      PageSizeCase{"InfiniteWidth", kInfinity, 100, false},
                      PageSizeCase{"InfiniteHeight", 100, kInfinity, false},
                      PageSizeCase{"NegativeInfinity", -kInfinity, 100, false},
                      PageSizeCase{"Huge", 1e30f, 1e30f, false}, PageSizeCase{"Tiny", 1e-30f, 1e-30f, false},
                      PageSizeCase{"PastTheLargestSide", 100, 2 * PageSizeBounds::kLargestSide, false},
                      PageSizeCase{"BelowTheSmallestSide", PageSizeBounds::kSmallestSide / 2, 100, false},
                      PageSizeCase{"LargestSides", PageSizeBounds::kLargestSide, PageSizeBounds::kLargestSide, true},
                      PageSizeCase{"SmallestSides", PageSizeBounds::kSmallestSide, PageSizeBounds::kSmallestSide,
                                   true},
                      PageSizeCase{"A4At600Dpi", 4961, 7016, true}, PageSizeCase{"A0At300Dpi", 9933, 14043, true},
                      PageSizeCase{"AFewUnits", 2, 3, true}, PageSizeCase{"Narrow", 1234567, 0.1f, true}),
    [](const ::testing::TestParamInfo<PageSizeCase>& info) { return std::string(info.param.name); });

TEST(InputFileUnloadedPageSizeTest, ATableOfContentsThatDoesNotParseHasNoPageToFind)
{
    const std::string block = SampleDocument::sizedPages({{0, 0}}).build(Fault::UnparsableToc);
    InputFile file(block.data(), static_cast<int64_t>(block.size()), true);
    // Even a zero-by-zero page gives -1 when the table does not parse: with nothing loaded, no
    // page is reported.
    EXPECT_EQ(file.firstPageOutOfSizeBounds(), -1);
}

} // namespace
