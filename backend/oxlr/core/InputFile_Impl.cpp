#include "backend/oxlr/core/InputFile_Impl.h"

#include "backend/oxlr/core/Crc32.h"
#include "backend/oxlr/core/oxlr_exception.h"

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <google/protobuf/io/coded_stream.h>

#include <climits>
#include <cstring>
#include <typeinfo>

namespace oxlr {
namespace core {

namespace {

const char kMagic[] = {'O', 'X', 'L', 'R'};
const size_t kMagicSize = sizeof(kMagic);
const size_t kChecksumEnd = 8;
const size_t kHeaderStart = 8;
// Magic, checksum, two one-digit numbers with their NULs, an empty third
// string and one payload byte.
const size_t kSmallestContainer = 14;
const int kHeaderStrings = 3;
// The protobuf runtime the format was made with refused larger messages; a
// bigger table of contents is treated as one that does not parse.
const uint64_t kLargestTableOfContents = 64u << 20;
// The same runtime refused messages nested deeper than this below the root;
// the runtime we link allows 100, and every level costs the parser stack.
const int kDeepestNesting = 64;

const char* const kDataOffsetFailure =
    "Unable to retreive data offset when parsing oxlr data %1% of size %2%.";
const char* const kTocOffsetFailure =
    "Unable to retreive toc offset when parsing oxlr data %1% of size %2%.";
const char* const kTocSizeFailure =
    "Unable to retreive toc size when parsing oxlr data %1% of size %2%.";
const char* const kNumberFailure = "Error %1% when parsing oxlr data %2% of size %3%.";

} // namespace

InputFile_Impl::InputFile_Impl(const void* data, int64_t size)
    : m_data(data)
    , m_size(size)
{
}

bool InputFile_Impl::checkIntegrity(bool verify)
{
    if (p_blockSize() < kMagicSize || memcmp(p_bytes(), kMagic, kMagicSize) != 0)
        return false;
    if (!verify || p_blockSize() < kChecksumEnd)
        return true;
    const uint32_t stored = p_storedChecksum();
    if (p_blockSize() < kSmallestContainer)
        return stored == 0; // the CRC-32 of no bytes
    const size_t payload = p_findPayloadStart();
    return Crc32::of(p_bytes() + payload, p_blockSize() - payload) == stored;
}

void InputFile_Impl::parse()
{
    try {
        size_t tocOffsetEnd = 0;
        if (!p_findNul(kHeaderStart, tocOffsetEnd))
            throw failure(kTocOffsetFailure);
        const unsigned int tocOffset = p_headerNumber(kHeaderStart, tocOffsetEnd);

        size_t tocSizeEnd = 0;
        if (!p_findNul(tocOffsetEnd + 1, tocSizeEnd))
            throw failure(kTocSizeFailure);
        const unsigned int tocSize = p_headerNumber(tocOffsetEnd + 1, tocSizeEnd);

        m_payloadStart = p_bytes() + p_findPayloadStart();
        m_toc = boost::make_shared<KRMultiLayerRaster::Document>();
        p_parseTableOfContents(tocOffset, tocSize);
    } catch (const boost::bad_lexical_cast& error) {
        throw oxlr_exception((boost::format(kNumberFailure) % error.what() % m_data % m_size).str());
    }
}

oxlr_exception InputFile_Impl::failure(const char* format) const
{
    return oxlr_exception((boost::format(format) % m_data % m_size).str());
}

bool InputFile_Impl::isLoaded() const
{
    return m_loaded;
}

boost::shared_ptr<const KRMultiLayerRaster::Document_Page> InputFile_Impl::sharedPage(int index) const
{
    return boost::shared_ptr<const KRMultiLayerRaster::Document_Page>(m_toc, &m_toc->page(index));
}

const KRMultiLayerRaster::Document& InputFile_Impl::document() const
{
    return *m_toc;
}

Buffer InputFile_Impl::bufferAt(uint64_t offset, uint64_t size) const
{
    Buffer buffer;
    if (m_loaded && p_rangeInsideBlock(offset, size)) {
        buffer.data = p_bytes() + offset;
        buffer.size = size;
    }
    return buffer;
}

size_t InputFile_Impl::p_blockSize() const
{
    // A negative size or a missing block holds no bytes at all.
    if (m_data == nullptr || m_size <= 0)
        return 0;
    return static_cast<size_t>(m_size);
}

const char* InputFile_Impl::p_bytes() const
{
    return static_cast<const char*>(m_data);
}

bool InputFile_Impl::p_findNul(size_t from, size_t& nul) const
{
    if (from >= p_blockSize())
        return false;
    const void* found = memchr(p_bytes() + from, '\0', p_blockSize() - from);
    if (found == nullptr)
        return false;
    nul = static_cast<size_t>(static_cast<const char*>(found) - p_bytes());
    return true;
}

size_t InputFile_Impl::p_findPayloadStart() const
{
    size_t position = kHeaderStart;
    for (int i = 0; i < kHeaderStrings; ++i) {
        size_t nul = 0;
        if (!p_findNul(position, nul))
            throw failure(kDataOffsetFailure);
        position = nul + 1;
        // An empty payload has nothing to check and nothing to show.
        if (position >= p_blockSize())
            throw failure(kDataOffsetFailure);
    }
    return position;
}

uint32_t InputFile_Impl::p_storedChecksum() const
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p_bytes());
    return (uint32_t(bytes[4]) << 24) | (uint32_t(bytes[5]) << 16) | (uint32_t(bytes[6]) << 8)
        | uint32_t(bytes[7]);
}

unsigned int InputFile_Impl::p_headerNumber(size_t from, size_t to) const
{
    const std::string text(p_bytes() + from, p_bytes() + to);
    // The conversion would take "-1" for 4294967295 and "-4294967295" for 1:
    // a header number is never negative, so a sign is as wrong as a letter.
    if (!text.empty() && text[0] == '-')
        throw boost::bad_lexical_cast(typeid(std::string), typeid(unsigned int));
    return boost::lexical_cast<unsigned int>(text);
}

bool InputFile_Impl::p_rangeInsideBlock(uint64_t offset, uint64_t size) const
{
    // Compared without adding the two, so that an offset near 2^64 cannot wrap
    // round into the block.
    const uint64_t blockSize = p_blockSize();
    return offset <= blockSize && size <= blockSize - offset;
}

void InputFile_Impl::p_parseTableOfContents(uint64_t offset, uint64_t size)
{
    if (!p_rangeInsideBlock(offset, size) || size > kLargestTableOfContents || size > INT_MAX)
        return;
    m_tocStart = p_bytes() + offset;
    m_tocSize = static_cast<uint32_t>(size);
    google::protobuf::io::CodedInputStream stream(reinterpret_cast<const uint8_t*>(m_tocStart),
                                                  static_cast<int>(m_tocSize));
    stream.SetRecursionLimit(kDeepestNesting);
    // A stream may stop early at a zero or end-group tag; only the whole range counts.
    m_loaded = m_toc->ParseFromCodedStream(&stream) && stream.ConsumedEntireMessage();
}

} // namespace core
} // namespace oxlr
