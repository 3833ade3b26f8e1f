/*
 * Writes a container whose header states in decimal where the table of contents starts, how long
 * it is, and where the payload starts. The table itself records image offsets from the start of
 * the file. The header's length moves the payload, and the payload's offsets change the table's
 * varint length. So build() repeats p_layout until payload start and file size stop changing, each
 * round shifting one copy of the document by that round's change. Each fault alters the magic, the
 * checksum, the stated sizes or the table at the matching step.
 */
#include "tools/oxlr-fixture/DocumentBuilder.h"

#include "tools/oxlr-fixture/Container.h"

#include <limits>
#include <stdexcept>

namespace oxlr {
namespace fixture {

namespace {

// Magic (4 bytes) and checksum (4 bytes) end here, where the header begins.
const uint64_t kChecksumEnd = 8;
// Offsets and sizes are written as varints, and the header holds decimal
// numbers, so each depends on the other's length: a few rounds settle them.
const int kLayoutRounds = 32;
// With kNearMaxSize, offset + size is 2^64 + 8, which wraps to 8.
const uint64_t kNearMaxOffset = std::numeric_limits<uint64_t>::max() - 7;
const uint64_t kNearMaxSize = 16;

// A tile may carry no data; only one that does offers a substream to fault.
KRMultiLayerRaster::Document_Substream* substreamOfTile(KRMultiLayerRaster::Document_Tile& tile)
{
    return tile.has_data() ? tile.mutable_data() : nullptr;
}

} // namespace

// One round's result: where the images begin in the file, the total file length, the
// NUL-terminated decimal header strings and the serialized table of contents.
struct DocumentBuilder::Layout {
    uint64_t payloadStart = kChecksumEnd;
    uint64_t fileSize = 0;
    std::string header;
    std::string toc;
};

DocumentBuilder::DocumentBuilder()
{
    m_document.set_version(1);
}

KRMultiLayerRaster::Document& DocumentBuilder::document()
{
    return m_document;
}

const KRMultiLayerRaster::Document& DocumentBuilder::document() const
{
    return m_document;
}

// Offsets count from the start of the image area: the first image gets 0, the next gets the first
// one's size. The caller places the returned substream in the document, and build() moves it
// later.
KRMultiLayerRaster::Document_Substream DocumentBuilder::appendImage(const std::string& name, const std::string& bytes)
{
    KRMultiLayerRaster::Document_Substream substream;
    substream.set_name(name);
    substream.set_offset(m_images.size());
    substream.set_size(bytes.size());
    m_images += bytes;
    return substream;
}

uint64_t DocumentBuilder::imageBytes() const
{
    return m_images.size();
}

std::string DocumentBuilder::build(Fault fault) const
{
    Layout layout;
    // One copy whose substreams each round moves by the change of its guess:
    // a table of millions of tiles is too large to copy every round.
    KRMultiLayerRaster::Document shifted(m_document);
    uint64_t shiftedBy = 0;
    for (int round = 0; round < kLayoutRounds; ++round) {
        // The first round shifts by 8 from zero; later rounds shift by the change in payloadStart.
        // A 12-byte header gives payloadStart 20, so the next round adds 12 more.
        p_shiftSubstreams(shifted, layout.payloadStart - shiftedBy);
        shiftedBy = layout.payloadStart;
        Layout next = p_layout(shifted, layout, fault);
        // Settled only when both match, so the header written is the one computed from the final
        // offsets.
        const bool settled = next.payloadStart == layout.payloadStart && next.fileSize == layout.fileSize;
        layout = next;
        if (!settled)
            continue;
        Container container;
        container.magic = fault == Fault::BadMagic ? "OXLX" : "OXLR";
        container.header = layout.header;
        container.payload = m_images + layout.toc;
        if (fault == Fault::BadChecksum)
            container.checksum = Container::crc32(container.payload) ^ 1u;
        return container.bytes();
    }
    // Reached only if 32 rounds never repeat a layout.
    throw std::logic_error("document layout did not settle");
}

DocumentBuilder::Layout DocumentBuilder::p_layout(const KRMultiLayerRaster::Document& shifted, const Layout& guess,
                                                  Fault fault) const
{
    Layout layout;
    // Substream faults apply to a copy made each round, so the shifted document keeps true offsets
    // for the next round. The fault uses the previous guess of fileSize, which equals the final
    // size once the layout settles.
    if (fault == Fault::SubstreamPastEnd || fault == Fault::SubstreamOffsetNearMax) {
        KRMultiLayerRaster::Document document(shifted);
        p_applyTocFault(document, fault, guess.fileSize);
        layout.toc = document.SerializePartialAsString();
    } else {
        layout.toc = shifted.SerializePartialAsString();
    }
    // Keeps the table's length, so the layout settles as it would without the fault.
    if (fault == Fault::UnparsableToc)
        layout.toc.assign(layout.toc.size(), '\xff');
    const uint64_t tocOffset = guess.payloadStart + m_images.size();
    uint64_t statedTocSize = layout.toc.size();
    // The stated size changes, but the bytes written stay whole, so the file size and offsets stay
    // true.
    if (fault == Fault::TruncatedToc)
        statedTocSize /= 2;
    else if (fault == Fault::TocPastEnd)
        statedTocSize += 1;
    layout.header = Container::headerStrings(
        {std::to_string(tocOffset), std::to_string(statedTocSize), std::to_string(guess.payloadStart)});
    // Payload start: 8 bytes, then the header just computed.
    layout.payloadStart = kChecksumEnd + layout.header.size();
    layout.fileSize = layout.payloadStart + m_images.size() + layout.toc.size();
    return layout;
}

// Offsets wrap modulo 2^64, so a shift by the difference of two bases moves
// them back as well as forward.
void DocumentBuilder::p_shiftSubstreams(KRMultiLayerRaster::Document& document, uint64_t by)
{
    // Skips a second walk over every substream once the layout has stopped moving.
    if (by == 0)
        return;
    auto shift = [by](KRMultiLayerRaster::Document_Substream* substream) {
        substream->set_offset(substream->offset() + by);
    };
    for (KRMultiLayerRaster::Document_Page& page : *document.mutable_page()) {
        for (KRMultiLayerRaster::Document_Thumbnail& thumbnail : *page.mutable_thumbnail())
            shift(thumbnail.mutable_data());
        for (KRMultiLayerRaster::Document_Photo& photo : *page.mutable_photo())
            shift(photo.mutable_data());
        for (KRMultiLayerRaster::Document_ZoomLevel& level : *page.mutable_zoom_level())
            for (KRMultiLayerRaster::Document_Tile& tile : *level.mutable_tile()) {
                if (tile.has_data())
                    shift(tile.mutable_data());
                for (KRMultiLayerRaster::Document_Text& text : *tile.mutable_text())
                    shift(text.mutable_data());
            }
    }
}

// Searches page by page. On each page it takes the first tile with data, then the first photo,
// then the first thumbnail. The first page with any of these gives the result.
KRMultiLayerRaster::Document_Substream* DocumentBuilder::p_firstImage(KRMultiLayerRaster::Document& document)
{
    for (KRMultiLayerRaster::Document_Page& page : *document.mutable_page()) {
        for (KRMultiLayerRaster::Document_ZoomLevel& level : *page.mutable_zoom_level())
            for (KRMultiLayerRaster::Document_Tile& tile : *level.mutable_tile())
                if (KRMultiLayerRaster::Document_Substream* data = substreamOfTile(tile))
                    return data;
        for (KRMultiLayerRaster::Document_Photo& photo : *page.mutable_photo())
            return photo.mutable_data();
        for (KRMultiLayerRaster::Document_Thumbnail& thumbnail : *page.mutable_thumbnail())
            return thumbnail.mutable_data();
    }
    return nullptr;
}

void DocumentBuilder::p_applyTocFault(KRMultiLayerRaster::Document& document, Fault fault, uint64_t fileSize)
{
    if (fault != Fault::SubstreamPastEnd && fault != Fault::SubstreamOffsetNearMax)
        return;
    KRMultiLayerRaster::Document_Substream* image = p_firstImage(document);
    if (image == nullptr)
        throw std::logic_error("a substream fault needs a document with an image");
    if (fault == Fault::SubstreamOffsetNearMax) {
        image->set_offset(kNearMaxOffset);
        image->set_size(kNearMaxSize);
    } else {
        // Makes the image end one byte past the file: offset 20 in a 1000-byte file gets size 981
        // and ends at 1001.
        image->set_size(fileSize > image->offset() ? fileSize - image->offset() + 1 : 1);
    }
}

} // namespace fixture
} // namespace oxlr
