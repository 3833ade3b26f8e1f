#ifndef BACKEND_OXLR_CORE_INPUTFILE_IMPL_H
#define BACKEND_OXLR_CORE_INPUTFILE_IMPL_H

#include "backend/oxlr/core/Buffer.h"
#include "backend/oxlr/core/KRMultiLayerRaster.pb.h"
#include "backend/oxlr/core/oxlr_exception.h"

#include <cstddef>
#include <cstdint>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

namespace oxlr {
namespace core {

// The state of an InputFile and the reading of the container's header.
// Positions inside the block are kept as indices and only turned into pointers
// once they are known to lie inside it.
class InputFile_Impl {
public:
    InputFile_Impl(const void* data, int64_t size);

    // Answers whether the magic (and, when verifying, the payload's CRC-32)
    // matches; throws when the payload cannot be found.
    bool checkIntegrity(bool verify);
    // Finds and parses the table of contents; throws on an unreadable header.
    void parse();

    // The reader's exception, its text formatted with the block's address and size.
    oxlr_exception failure(const char* format) const;

    bool isLoaded() const;
    const KRMultiLayerRaster::Document& document() const;
    // One page of the parsed table of contents, sharing its ownership.
    boost::shared_ptr<const KRMultiLayerRaster::Document_Page> sharedPage(int index) const;
    Buffer bufferAt(uint64_t offset, uint64_t size) const;

private:
    size_t p_blockSize() const;
    const char* p_bytes() const;
    bool p_findNul(size_t from, size_t& nul) const;
    size_t p_findPayloadStart() const;
    uint32_t p_storedChecksum() const;
    unsigned int p_headerNumber(size_t from, size_t to) const;
    bool p_rangeInsideBlock(uint64_t offset, uint64_t size) const;
    void p_parseTableOfContents(uint64_t offset, uint64_t size);

    boost::shared_ptr<KRMultiLayerRaster::Document> m_toc;
    const char* m_tocStart = nullptr;
    uint32_t m_tocSize = 0;
    const char* m_payloadStart = nullptr;
    const void* m_data = nullptr;
    int64_t m_size = 0;
    bool m_loaded = false;
};

} // namespace core
} // namespace oxlr

#endif
