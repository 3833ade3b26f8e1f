/*
 * Public face of the container reader over InputFile_Impl. The constructor checks the magic, and
 * the CRC-32 when verify is set, before parsing, and a failed check throws oxlr_exception. Every
 * page query goes through numberOfPages, which answers 0 when nothing loaded.
 */
#include "backend/oxlr/core/InputFile.h"

#include "backend/oxlr/core/InputFile_Impl.h"
#include "backend/oxlr/core/Page.h"
#include "backend/oxlr/core/PageSizeBounds.h"
#include "backend/oxlr/core/Substream.h"

#include <boost/make_shared.hpp>
#include <algorithm>

namespace oxlr {
namespace core {

namespace {

const char* const kIntegrityFailure = "Integrity check failed for data %1% with size %2%.";

} // namespace

InputFile::InputFile(const void* data, int64_t size, bool verify)
    : m_impl(std::make_unique<InputFile_Impl>(data, size))
{
    // A false answer throws the integrity failure; checkIntegrity may also throw by itself when
    // the payload start cannot be found.
    if (!m_impl->checkIntegrity(verify))
        throw m_impl->failure(kIntegrityFailure);
    m_impl->parse();
}

InputFile::~InputFile() = default;

bool InputFile::isLoaded() const
{
    return m_impl->isLoaded();
}

int InputFile::numberOfPages() const
{
    if (!isLoaded())
        return 0;
    return m_impl->document().page_size();
}

boost::shared_ptr<Page> InputFile::pageAtIndex(int index) const
{
    const int count = numberOfPages();
    if (count == 0)
        return nullptr;
    // With 3 pages, index -5 gives page 0 and 7 gives page 2; the Page shares the parsed table of
    // contents.
    return boost::make_shared<Page>(m_impl->sharedPage(std::clamp(index, 0, count - 1)));
}

int InputFile::firstPageOutOfSizeBounds() const
{
    const int count = numberOfPages();
    for (int index = 0; index < count; ++index) {
        const KRMultiLayerRaster::Document_FloatSize& size = m_impl->document().page(index).size();
        if (!PageSizeBounds::holds(size.width(), size.height()))
            return index;
    }
    return -1;
}

Buffer InputFile::bufferWithSubstream(const boost::shared_ptr<Substream>& substream) const
{
    if (!substream)
        return Buffer();
    const KRMultiLayerRaster::Document_Substream& range = substream->message();
    // bufferAt answers the empty buffer unless loaded and the whole range lies inside the block.
    return m_impl->bufferAt(range.offset(), range.size());
}

} // namespace core
} // namespace oxlr
