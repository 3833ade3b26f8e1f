#include "oxengine/core/MemoryImage.h"

#include "oxengine/core/ImageMemoryGate.h"
#include "oxengine/core/MemoryBounds.h"

#include "tools/oxlr-fixture/ForeignImage.h"

#include "SyslogRecorder.h"
#include "TemporaryDirectory.h"

#include <Magick++.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <vector>

using oxengine::core::ImageMemoryGate;
using oxengine::core::MemoryBounds;
using oxengine::core::MemoryImage;
using oxlr::fixture::ForeignImage;
using oxtest::SyslogRecorder;

namespace {

// Test parameters are built before any test runs, hence initialised on demand.
void initialiseImageLibrary()
{
    static const bool initialised = (Magick::InitializeMagick(nullptr), true);
    (void)initialised;
}

std::vector<unsigned char> encode(const char* format, size_t width, size_t height)
{
    initialiseImageLibrary();
    Magick::Image picture(Magick::Geometry(width, height), Magick::Color("red"));
    picture.magick(format);
    Magick::Blob encoded;
    picture.write(&encoded);
    const unsigned char* bytes = static_cast<const unsigned char*>(encoded.data());
    return std::vector<unsigned char>(bytes, bytes + encoded.length());
}

// Bytes on read-only pages of their own, as in a document's mapping: a write
// faults, and a free of them is caught by the allocator or the sanitizer.
class ReadOnlyBytes {
public:
    explicit ReadOnlyBytes(const std::vector<unsigned char>& bytes)
        : m_copy(bytes)
        , m_length(bytes.empty() ? 1 : bytes.size())
    {
        void* pages = mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(pages, MAP_FAILED);
        if (!bytes.empty())
            memcpy(pages, bytes.data(), bytes.size());
        mprotect(pages, m_length, PROT_READ);
        m_pages = pages;
    }
    ~ReadOnlyBytes() { munmap(m_pages, m_length); }

    const void* data() const { return m_pages; }
    int32_t size() const { return static_cast<int32_t>(m_copy.size()); }
    bool unchanged() const { return m_copy.empty() || memcmp(m_pages, m_copy.data(), m_copy.size()) == 0; }

private:
    std::vector<unsigned char> m_copy;
    size_t m_length;
    void* m_pages;
};

std::string printedAddress(const void* address)
{
    char text[32];
    snprintf(text, sizeof text, "%#X", static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

class MemoryImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initialiseImageLibrary(); }
    void SetUp() override { SyslogRecorder::clear(); }
};

// --- valid images

struct FormatCase {
    const char* format;
    size_t width;
    size_t height;
};

class MemoryImageFormatTest : public MemoryImageTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(MemoryImageFormatTest, DecodesWithoutTouchingTheCallersBytes)
{
    const FormatCase& c = GetParam();
    ReadOnlyBytes bytes(encode(c.format, c.width, c.height));
    Magick::Image decoded;
    boost::shared_ptr<void> pass;
    {
        MemoryImage image(bytes.data(), bytes.size());
        ASSERT_TRUE(image.isValid());
        decoded = image.image();
        pass = image.memoryPass();
    }

    // The handed-out image outlives the object and the format came from the bytes.
    EXPECT_TRUE(decoded.isValid());
    EXPECT_EQ(decoded.columns(), c.width);
    EXPECT_EQ(decoded.rows(), c.height);
    EXPECT_EQ(decoded.magick(), c.format);
    EXPECT_TRUE(bytes.unchanged());
    EXPECT_TRUE(pass);
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, MemoryImageFormatTest,
                         ::testing::Values(FormatCase{"PNG", 37, 23}, FormatCase{"JPEG", 256, 256},
                                           FormatCase{"PNG", 1, 1}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.format) + std::to_string(info.param.width);
                         });

TEST_F(MemoryImageTest, HandedOutImagesShareTheDecodedPixels)
{
    ReadOnlyBytes bytes(encode("PNG", 4, 4));
    MemoryImage image(bytes.data(), bytes.size());

    Magick::Image first = image.image();
    Magick::Image second = image.image();

    Magick::ColorRGB corner = first.pixelColor(0, 0);
    EXPECT_DOUBLE_EQ(corner.red(), 1.0);
    EXPECT_DOUBLE_EQ(corner.green(), 0.0);
    EXPECT_EQ(first.signature(), second.signature());
}

// --- invalid bytes

struct InvalidCase {
    const char* name;
    std::vector<unsigned char> bytes;
    int32_t size; // as given to the constructor; -1 means the bytes' own size
};

std::vector<unsigned char> truncated(std::vector<unsigned char> bytes)
{
    bytes.resize(bytes.size() / 3);
    return bytes;
}

std::vector<unsigned char> text(const char* characters)
{
    return std::vector<unsigned char>(characters, characters + strlen(characters));
}

class MemoryImageInvalidTest : public MemoryImageTest, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(MemoryImageInvalidTest, IsInvalidWithOneErrorLine)
{
    const InvalidCase& c = GetParam();
    ReadOnlyBytes bytes(c.bytes);
    const int32_t size = c.size == -1 ? bytes.size() : c.size;

    MemoryImage image(bytes.data(), size);

    EXPECT_FALSE(image.isValid());
    EXPECT_FALSE(image.image().isValid());
    EXPECT_FALSE(image.memoryPass());
    EXPECT_TRUE(bytes.unchanged());
    std::vector<oxtest::SyslogRecord> records = SyslogRecorder::records();
    ASSERT_EQ(records.size(), 1u);
    const oxtest::SyslogRecord& record = records[0];
    EXPECT_EQ(record.format.rfind("Error:oxengine/core/MemoryImage.cpp:", 0), 0u) << record.format;
    const bool oneOfTheTwoMessages =
        record.format.find(":MemoryImage_Impl Unable to load memory image %#X of size %d, %s") != std::string::npos ||
        record.format.find(":MemoryImage_Impl Error loading memory image %#X of size %d, image is invalid.") !=
            std::string::npos;
    EXPECT_TRUE(oneOfTheTwoMessages) << record.format;
    EXPECT_NE(record.message.find(printedAddress(bytes.data()) + " of size " + std::to_string(size)),
              std::string::npos)
        << record.message;
}

INSTANTIATE_TEST_SUITE_P(Bytes, MemoryImageInvalidTest,
                         ::testing::Values(InvalidCase{"empty", {}, -1},
                                           InvalidCase{"sizeZeroOverAnImage", encode("PNG", 8, 8), 0},
                                           InvalidCase{"notAnImage", text("plain text, not an image at all"), -1},
                                           InvalidCase{"truncatedPng", truncated(encode("PNG", 64, 64)), -1},
                                           InvalidCase{"truncatedJpeg", truncated(encode("JPEG", 64, 64)), -1},
                                           InvalidCase{"negativeSize", encode("PNG", 8, 8), -5}),
                         [](const ::testing::TestParamInfo<InvalidCase>& info) { return info.param.name; });

// --- room in memory

boost::posix_time::ptime patient()
{
    return boost::posix_time::microsec_clock::universal_time() + boost::posix_time::seconds(60);
}

// How long a decode that must go on waiting is watched: one let through
// wrongly would be done long before.
const std::chrono::milliseconds kWatch(300);

TEST_F(MemoryImageTest, ADecodeWaitsForRoomAndItsPassHoldsWhatItIsCharged)
{
    ImageMemoryGate& gate = *ImageMemoryGate::getInstance();
    const std::vector<unsigned char> encoded = encode("PNG", 300, 200);
    ImageMemoryGate::Pass all = gate.admit(MemoryBounds::kImageMemoryBytes, patient());
    ASSERT_TRUE(all);

    std::future<boost::shared_ptr<void>> decoding = std::async(std::launch::async, [&encoded] {
        const MemoryImage image(encoded.data(), static_cast<int32_t>(encoded.size()));
        return image.isValid() ? image.memoryPass() : boost::shared_ptr<void>();
    });
    EXPECT_EQ(decoding.wait_for(kWatch), std::future_status::timeout) << "decoded without room";
    all.reset();
    ASSERT_EQ(decoding.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    boost::shared_ptr<void> pass = decoding.get();
    ASSERT_TRUE(pass) << "the decode failed";

    // The pass outlives the image object and still holds the image's charge.
    const uint64_t charge = ImageMemoryGate::bytesToDecode(300, 200);
    std::future<ImageMemoryGate::Pass> rest = std::async(std::launch::async, [&gate, charge] {
        return gate.admit(MemoryBounds::kImageMemoryBytes - charge + 1, patient());
    });
    EXPECT_EQ(rest.wait_for(kWatch), std::future_status::timeout) << "the pass holds less than the charge";
    pass.reset();
    ASSERT_EQ(rest.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(rest.get());
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

// --- keeping the top-left part

struct KeptPartCase {
    const char* name;
    uint32_t width, height;
    uint32_t keptWidth, keptHeight;
    uint32_t columns, rows;
};

void PrintTo(const KeptPartCase& kept, std::ostream* out)
{
    *out << kept.name;
}

class MemoryImageKeptPartTest : public MemoryImageTest, public ::testing::WithParamInterface<KeptPartCase> {};

// The crop is a second image beside the whole one until the whole one goes:
// its pixels are charged besides the decode's, and no more than that.
TEST_P(MemoryImageKeptPartTest, KeepsAtMostThePartAndIsChargedForItsCopy)
{
    const KeptPartCase& kept = GetParam();
    ImageMemoryGate& gate = *ImageMemoryGate::getInstance();
    const std::vector<unsigned char> encoded = encode("PNG", kept.width, kept.height);
    const uint64_t before = gate.heldBytes();
    const MemoryImage image(encoded.data(), static_cast<int32_t>(encoded.size()), 0, 0, MemoryImage::RoomWait(),
                            kept.keptWidth, kept.keptHeight);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.image().columns(), kept.columns);
    EXPECT_EQ(image.image().rows(), kept.rows);
    const bool cropped = kept.columns < kept.width || kept.rows < kept.height;
    EXPECT_EQ(gate.heldBytes() - before,
              ImageMemoryGate::bytesToDecode(kept.width, kept.height)
                  + (cropped ? uint64_t(kept.columns) * kept.rows * MemoryBounds::kLibraryBytesPerPixel : 0));
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Parts, MemoryImageKeptPartTest,
    ::testing::Values(KeptPartCase{"NarrowerOfASquare", 256, 256, 100, 256, 100, 256},
                      KeptPartCase{"LowerOfAnOblong", 300, 200, 300, 56, 300, 56},
                      KeptPartCase{"BothSides", 300, 200, 64, 50, 64, 50},
                      KeptPartCase{"LargerThanTheImage", 300, 200, 512, 512, 300, 200}),
    [](const ::testing::TestParamInfo<KeptPartCase>& info) { return info.param.name; });

TEST_F(MemoryImageTest, ADecodeWithoutRoomWithinTheLockTimeOutFailsWithOneErrorSayingSo)
{
    ImageMemoryGate& gate = *ImageMemoryGate::getInstance();
    const std::vector<unsigned char> encoded = encode("PNG", 16, 16);
    const ImageMemoryGate::Pass all = gate.admit(MemoryBounds::kImageMemoryBytes, patient());
    ASSERT_TRUE(all);

    const auto start = std::chrono::steady_clock::now();
    const MemoryImage image(encoded.data(), static_cast<int32_t>(encoded.size()));
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(image.isValid());
    EXPECT_FALSE(image.memoryPass());
    EXPECT_GE(waited, std::chrono::seconds(9));
    const std::vector<std::string> messages = SyslogRecorder::messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Unable to load memory image"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("no room in memory for its 16 x 16 pixels"), std::string::npos) << messages[0];
}

// The library refuses such an image anyway: waiting for room first would hold
// its page view's worker up to the lock time-out for nothing.
TEST_F(MemoryImageTest, AnImageOverTheSideBoundFailsAtOnceWithoutAskingForRoom)
{
    ImageMemoryGate& gate = *ImageMemoryGate::getInstance();
    const std::vector<unsigned char> encoded = encode("PNG", 4097, 1);
    const ImageMemoryGate::Pass all = gate.admit(MemoryBounds::kImageMemoryBytes, patient());
    ASSERT_TRUE(all);

    const auto start = std::chrono::steady_clock::now();
    const MemoryImage image(encoded.data(), static_cast<int32_t>(encoded.size()));
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(image.isValid());
    EXPECT_FALSE(image.lackedRoom());
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(gate.heldBytes(), MemoryBounds::kImageMemoryBytes);
    const std::vector<std::string> messages = SyslogRecorder::messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("4097 x 1 pixels are more than 4096 a side"), std::string::npos) << messages[0];
}

// Pixels that no coder squeezes into a few bytes: a cut through the encoded
// image then falls among its pixels, well past its header.
std::vector<unsigned char> encodeBusy(const char* format, size_t width, size_t height)
{
    initialiseImageLibrary();
    std::vector<unsigned char> pixels(width * height * 3);
    uint32_t state = 2463534242u;
    for (unsigned char& sample : pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        sample = static_cast<unsigned char>(state);
    }
    Magick::Image picture(width, height, "RGB", Magick::CharPixel, pixels.data());
    picture.magick(format);
    Magick::Blob encoded;
    picture.write(&encoded);
    const unsigned char* bytes = static_cast<const unsigned char*>(encoded.data());
    return std::vector<unsigned char>(bytes, bytes + encoded.length());
}

std::vector<unsigned char> cutTo(std::vector<unsigned char> bytes, size_t percent)
{
    bytes.resize(bytes.size() * percent / 100);
    return bytes;
}

struct FailedDecodeCase {
    const char* name;
    std::vector<unsigned char> bytes;
    // Whether the image gets past its header, and so is charged, before it fails.
    bool failsHoldingRoom;
};

void PrintTo(const FailedDecodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class MemoryImageFailedDecodeTest : public MemoryImageTest,
                                    public ::testing::WithParamInterface<FailedDecodeCase> {};

// Pixels a failed decode left behind go with its room, while the object lives:
// the page view keeps a failed image until its rebuild ends, and room held
// for nothing meanwhile keeps other images waiting.
TEST_P(MemoryImageFailedDecodeTest, GivesItsRoomBackAtOnce)
{
    const FailedDecodeCase& c = GetParam();
    ImageMemoryGate& gate = *ImageMemoryGate::getInstance();
    const uint64_t before = gate.heldBytes();

    // Where the decode fails: only an image read past its header asks for
    // room, and one that may not take any says it lacked room.
    MemoryImage::RoomWait never;
    never.mayWait = false;
    never.keepFree = MemoryBounds::kImageMemoryBytes;
    const MemoryImage refused(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), 0, 0, never);
    ASSERT_EQ(refused.lackedRoom(), c.failsHoldingRoom);

    const MemoryImage image(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));

    EXPECT_FALSE(image.isValid());
    EXPECT_FALSE(image.lackedRoom());
    EXPECT_FALSE(image.memoryPass());
    EXPECT_EQ(gate.heldBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, MemoryImageFailedDecodeTest,
    ::testing::Values(FailedDecodeCase{"pngCutInItsHeader", truncated(encode("PNG", 300, 200)), false},
                      FailedDecodeCase{"jpegCutInItsPixels", cutTo(encodeBusy("JPEG", 300, 200), 90), true}),
    [](const ::testing::TestParamInfo<FailedDecodeCase>& info) { return info.param.name; });

struct RoomWaitCase {
    const char* name;
    bool mayWait;
    bool wanted;
};

void PrintTo(const RoomWaitCase& c, std::ostream* out)
{
    *out << c.name;
}

class MemoryImageRoomWaitTest : public MemoryImageTest, public ::testing::WithParamInterface<RoomWaitCase> {};

// The drawing thread never waits, and a page turned away from no longer
// wants its images: either way the image is left undecoded, quietly, to be
// tried again when it is wanted and there is room.
TEST_P(MemoryImageRoomWaitTest, GivesUpAtOnceWithoutARecordAndSaysItLackedRoom)
{
    ImageMemoryGate& gate = *ImageMemoryGate::getInstance();
    const std::vector<unsigned char> encoded = encode("PNG", 16, 16);
    const ImageMemoryGate::Pass all = gate.admit(MemoryBounds::kImageMemoryBytes, patient());
    ASSERT_TRUE(all);
    MemoryImage::RoomWait wait;
    wait.mayWait = GetParam().mayWait;
    const bool wanted = GetParam().wanted;
    wait.stillWanted = [wanted] { return wanted; };

    const auto start = std::chrono::steady_clock::now();
    const MemoryImage image(encoded.data(), static_cast<int32_t>(encoded.size()), 0, 0, wait);
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(image.isValid());
    EXPECT_TRUE(image.lackedRoom());
    EXPECT_FALSE(image.memoryPass());
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(SyslogRecorder::records().empty()) << ::testing::PrintToString(SyslogRecorder::messages());
}

INSTANTIATE_TEST_SUITE_P(Waits, MemoryImageRoomWaitTest,
                         ::testing::Values(RoomWaitCase{"withoutWaiting", false, true},
                                           RoomWaitCase{"noLongerWanted", true, false}),
                         [](const ::testing::TestParamInfo<RoomWaitCase>& info) { return info.param.name; });

// --- ancillary chunks of a PNG

void appendBigEndian(std::string& out, uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes, 4);
}

void appendChunk(std::string& out, const char* type, const std::string& data)
{
    appendBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    appendBigEndian(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                     static_cast<uInt>(typed.size()))));
}

std::string deflated(const std::string& bytes)
{
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), 9);
    out.resize(length);
    return out;
}

// A 16 x 16 grey PNG with compressed text chunks, each of which inflates to
// the given number of bytes, before or after the pixel data. Text of one
// letter deflates about a thousand to one.
std::vector<unsigned char> pngWithText(unsigned chunks, size_t inflated, bool beforePixels)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBigEndian(header, 16);
    appendBigEndian(header, 16);
    header += std::string("\x08\x00\x00\x00\x00", 5);
    appendChunk(png, "IHDR", header);
    const std::string text = std::string("Comment") + '\0' + '\0' + deflated(std::string(inflated, 'a'));
    std::string rows;
    for (int y = 0; y < 16; ++y)
        rows += '\0' + std::string(16, '\x80');
    if (beforePixels)
        for (unsigned i = 0; i < chunks; ++i)
            appendChunk(png, "zTXt", text);
    appendChunk(png, "IDAT", deflated(rows));
    if (!beforePixels)
        for (unsigned i = 0; i < chunks; ++i)
            appendChunk(png, "zTXt", text);
    appendChunk(png, "IEND", "");
    return std::vector<unsigned char>(png.begin(), png.end());
}

struct TextCase {
    const char* name;
    unsigned chunks;
    size_t inflated;
    bool beforePixels;
    bool decodes;
    bool sized;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class MemoryImageTextTest : public MemoryImageTest, public ::testing::WithParamInterface<TextCase> {};

// Text that inflates past the bound ends the decode, and the ping as well
// when it lies in the header; a well-formed image's metadata does not.
TEST_P(MemoryImageTextTest, TextInflatingPastTheBoundFailsTheImage)
{
    const TextCase& c = GetParam();
    ReadOnlyBytes bytes(pngWithText(c.chunks, c.inflated, c.beforePixels));
    uint32_t width = 0;
    uint32_t height = 0;

    const bool sized = MemoryImage::readSize(bytes.data(), bytes.size(), width, height);
    const MemoryImage image(bytes.data(), bytes.size());

    EXPECT_EQ(sized, c.sized);
    EXPECT_EQ(image.isValid(), c.decodes);
    EXPECT_EQ(SyslogRecorder::count("Unable to load memory image"), c.decodes ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, MemoryImageTextTest,
    ::testing::Values(TextCase{"MegabyteInTheHeader", 1, 1024 * 1024, true, false, false},
                      TextCase{"MegabyteAfterThePixels", 1, 1024 * 1024, false, false, true},
                      TextCase{"JustOverTheBound", 1, MemoryBounds::kImageChunkBytes, true, false, false},
                      TextCase{"MetadataOfAWellFormedImage", 3, 4096, true, true, true}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// A thousand chunks of 8 MB each in 7.8 MB of file once kept the library
// inflating for minutes, on the drawing thread for a thumbnail.
TEST_F(MemoryImageTest, AThousandTextChunksOfMegabytesAreRefusedWithoutInflatingThem)
{
    const std::vector<unsigned char> encoded = pngWithText(1000, 7990000, true);
    ASSERT_GT(encoded.size(), 7000000u);
    const auto start = std::chrono::steady_clock::now();
    uint32_t width = 0;
    uint32_t height = 0;

    const bool sized = MemoryImage::readSize(encoded.data(), static_cast<int32_t>(encoded.size()), width, height);
    const MemoryImage image(encoded.data(), static_cast<int32_t>(encoded.size()));

    // Measured: 0.1 s; more than a minute before the bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(sized);
    EXPECT_FALSE(image.isValid());
}

// --- formats other than JPEG and PNG

// The library recognises a format from marks anywhere in its first bytes,
// not only at their start: "DICM" at byte 128 makes it take a file for a
// DICOM image, whatever comes first. A JPEG or PNG carrying that mark in a
// comment is still a JPEG or PNG.
const size_t kDicomMarkAt = 128;

std::vector<unsigned char> withDicomMark(const std::vector<unsigned char>& image)
{
    const std::string mark = "DICM";
    const bool png = image.size() > 8 && image[0] == 0x89 && image[1] == 'P';
    // After the PNG signature and its header chunk; after the JPEG's start marker.
    const size_t insertAt = png ? 33 : 2;
    const size_t dataAt = insertAt + (png ? 8 : 4);
    std::string data(kDicomMarkAt - dataAt + 2 * mark.size(), 'x');
    size_t markAt = kDicomMarkAt - dataAt;
    std::string segment;
    if (png) {
        data = "Comment" + std::string(1, '\0') + data.substr(8);
        data.replace(markAt, mark.size(), mark);
        appendChunk(segment, "tEXt", data);
    } else {
        data.replace(markAt, mark.size(), mark);
        const size_t length = data.size() + 2;
        segment = std::string("\xFF\xFE", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + data;
    }
    std::vector<unsigned char> marked(image.begin(), image.begin() + insertAt);
    marked.insert(marked.end(), segment.begin(), segment.end());
    marked.insert(marked.end(), image.begin() + insertAt, image.end());
    return marked;
}

class MemoryImageMarkedFormatTest : public MemoryImageTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(MemoryImageMarkedFormatTest, IsDecodedInTheFormatOfItsSignature)
{
    const FormatCase& c = GetParam();
    const std::vector<unsigned char> marked = withDicomMark(encode(c.format, c.width, c.height));
    ASSERT_EQ(std::string(marked.begin() + kDicomMarkAt, marked.begin() + kDicomMarkAt + 4), "DICM");
    ReadOnlyBytes bytes(marked);
    uint32_t width = 0;
    uint32_t height = 0;

    const bool sized = MemoryImage::readSize(bytes.data(), bytes.size(), width, height);
    const MemoryImage image(bytes.data(), bytes.size());

    EXPECT_TRUE(sized);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    ASSERT_TRUE(image.isValid()) << ::testing::PrintToString(SyslogRecorder::messages());
    EXPECT_EQ(image.image().magick(), c.format);
    EXPECT_EQ(image.image().columns(), c.width);
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, MemoryImageMarkedFormatTest,
                         ::testing::Values(FormatCase{"PNG", 37, 23}, FormatCase{"JPEG", 40, 24}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.format; });

struct ForeignCase {
    const char* name;
    // The bytes, given the path of a picture on the local disk.
    std::function<std::string(const std::string&)> bytes;
};

void PrintTo(const ForeignCase& c, std::ostream* out)
{
    *out << c.name;
}

// Whatever such an image asks of the library is observed: a stand-in for
// Ghostscript first on the PATH leaves a mark when it is run, and every open
// of a picture on the local disk is watched.
class MemoryImageForeignFormatTest : public MemoryImageTest, public ::testing::WithParamInterface<ForeignCase> {
protected:
    void SetUp() override
    {
        MemoryImageTest::SetUp();
        const std::string bin = m_directory.file("bin");
        ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
        std::ofstream(bin + "/gs") << "#!/bin/sh\n: > '" << ranMark() << "'\nexit 1\n";
        ASSERT_EQ(chmod((bin + "/gs").c_str(), 0700), 0);
        const char* path = getenv("PATH");
        m_formerPath = path ? path : "";
        setenv("PATH", (bin + ":" + m_formerPath).c_str(), 1);

        const std::vector<unsigned char> png = encode("PNG", 16, 16);
        std::ofstream(picture(), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
        m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(m_watch, 0);
        ASSERT_GE(inotify_add_watch(m_watch, picture().c_str(), IN_OPEN | IN_ACCESS), 0);
    }
    void TearDown() override
    {
        setenv("PATH", m_formerPath.c_str(), 1);
        if (m_watch >= 0)
            close(m_watch);
    }

    std::string picture() const { return m_directory.file("picture.png"); }
    std::string ranMark() const { return m_directory.file("gs-ran"); }
    bool ghostscriptRan() const { return access(ranMark().c_str(), F_OK) == 0; }
    bool pictureOpened() const
    {
        char events[4096];
        return read(m_watch, events, sizeof events) > 0;
    }

private:
    oxtest::TemporaryDirectory m_directory;
    std::string m_formerPath;
    int m_watch = -1;
};

// Refused from its first bytes, before the library sees any: no coder runs,
// and it fails as a corrupt image does.
TEST_P(MemoryImageForeignFormatTest, IsRefusedFromItsFirstBytesLikeACorruptImage)
{
    const std::string encoded = GetParam().bytes(picture());
    ReadOnlyBytes bytes(std::vector<unsigned char>(encoded.begin(), encoded.end()));
    uint32_t width = 0;
    uint32_t height = 0;

    const bool sized = MemoryImage::readSize(bytes.data(), bytes.size(), width, height);
    const MemoryImage image(bytes.data(), bytes.size());

    EXPECT_FALSE(sized);
    EXPECT_FALSE(image.isValid());
    EXPECT_FALSE(image.image().isValid());
    EXPECT_FALSE(image.memoryPass());
    EXPECT_FALSE(ghostscriptRan());
    EXPECT_FALSE(pictureOpened());
    const std::vector<std::string> messages = SyslogRecorder::messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Unable to load memory image " + printedAddress(bytes.data()) + " of size " +
                               std::to_string(bytes.size()) + ", its bytes are not a JPEG or PNG image"),
              std::string::npos)
        << messages[0];
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MemoryImageForeignFormatTest,
    ::testing::Values(ForeignCase{"PostScript", [](const std::string&) { return ForeignImage::postScript(); }},
                      ForeignCase{"SvgShowingALocalPicture", ForeignImage::svgShowing},
                      ForeignCase{"Gif", [](const std::string&) { return ForeignImage::encoded("GIF", 16, 16); }},
                      ForeignCase{"Tiff", [](const std::string&) { return ForeignImage::encoded("TIFF", 16, 16); }},
                      ForeignCase{"Bmp", [](const std::string&) { return ForeignImage::encoded("BMP", 16, 16); }}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return info.param.name; });

// With all the room taken, a charge would wait for the lock time-out: an
// image refused from its first bytes asks for none.
TEST_F(MemoryImageTest, AnImageOfAnotherFormatAsksForNoRoom)
{
    const std::string gif = ForeignImage::encoded("GIF", 16, 16);
    const ImageMemoryGate::Pass all = ImageMemoryGate::getInstance()->admit(MemoryBounds::kImageMemoryBytes, patient());
    ASSERT_TRUE(all);

    const auto start = std::chrono::steady_clock::now();
    const MemoryImage image(gif.data(), static_cast<int32_t>(gif.size()));
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_FALSE(image.isValid());
    EXPECT_LT(took, std::chrono::seconds(5)) << "it waited for room";
    EXPECT_EQ(SyslogRecorder::count("its bytes are not a JPEG or PNG image"), 1u);
}

} // namespace
