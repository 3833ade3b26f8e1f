#include "oxengine/core/MemoryImage.h"

#include "SyslogRecorder.h"

#include <Magick++.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using oxengine::core::MemoryImage;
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
    {
        MemoryImage image(bytes.data(), bytes.size());
        ASSERT_TRUE(image.isValid());
        decoded = image.image();
    }

    // The handed-out image outlives the object and the format came from the bytes.
    EXPECT_TRUE(decoded.isValid());
    EXPECT_EQ(decoded.columns(), c.width);
    EXPECT_EQ(decoded.rows(), c.height);
    EXPECT_EQ(decoded.magick(), c.format);
    EXPECT_TRUE(bytes.unchanged());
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

} // namespace
