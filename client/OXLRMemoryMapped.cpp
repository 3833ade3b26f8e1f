/*
 * Wraps a loaded memory-mapped file in an oxlr reader built over the mapped bytes and answers page
 * and buffer queries through that reader. Every query first checks that the reader exists and that
 * loading succeeded. If either check fails, it logs an error and returns an empty answer: zero
 * pages, a null page, an empty buffer or -1. The mapping is kept alive for as long as the reader
 * that reads from it.
 */
#include "client/OXLRMemoryMapped.h"

#include "backend/oxlr/core/InputFile.h"
#include "backend/oxlr/core/Page.h"
#include "oxengine/core/MemoryMappedFile.h"
#include "oxengine/util/Log.h"

#include <boost/make_shared.hpp>
#include <cstdint>

// A null or unloaded file leaves m_file empty and the object unloaded, so each later query gives
// its empty answer.
OXLRMemoryMapped::OXLRMemoryMapped(const boost::shared_ptr<oxengine::core::MemoryMappedFile>& file, bool verify)
{
    if (!file) {
        OX_LOG_ERROR("Unable to load OXLR, memory mapped file pointer is empty.");
        return;
    }
    if (!file->isLoaded()) {
        OX_LOG_ERROR("Unable to load OXLR, memory mapped file is not loaded.");
        return;
    }
    m_file = file;
    OX_LOG_DEBUG("Loading mapped file of size %d", static_cast<int>(m_file->size()));
    // The reader gets the mapping's data and size, with verify passed on unchanged; m_loaded is
    // set only once the reader exists.
    m_reader = boost::make_shared<oxlr::core::InputFile>(m_file->data(), static_cast<int64_t>(m_file->size()),
                                                       verify);
    m_loaded = true;
}

OXLRMemoryMapped::~OXLRMemoryMapped()
{
    OX_LOG_DEBUG("Destroying memory mapped document");
    // The reader points into the mapping, so it goes first.
    m_reader.reset();
    m_file.reset();
}

int OXLRMemoryMapped::numberOfPages() const
{
    if (!p_canAnswer()) {
        OX_LOG_ERROR("Trying to use a not loaded oxlr file.");
        return 0;
    }
    return m_reader->numberOfPages();
}

boost::shared_ptr<oxlr::core::Page> OXLRMemoryMapped::pageAtIndex(int index) const
{
    if (!p_canAnswer()) {
        OX_LOG_ERROR("Trying to use a not loaded oxlr file.");
        return nullptr;
    }
    return m_reader->pageAtIndex(index);
}

oxlr::core::Buffer OXLRMemoryMapped::bufferWithSubstream(const boost::shared_ptr<oxlr::core::Substream>& substream) const
{
    if (!p_canAnswer()) {
        OX_LOG_ERROR("Trying to use a not loaded oxlr file.");
        return oxlr::core::Buffer();
    }
    return m_reader->bufferWithSubstream(substream);
}

bool OXLRMemoryMapped::isLoaded() const
{
    return m_loaded;
}

int OXLRMemoryMapped::firstPageOutOfSizeBounds() const
{
    // Gives -1 when nothing is loaded.
    return p_canAnswer() ? m_reader->firstPageOutOfSizeBounds() : -1;
}

bool OXLRMemoryMapped::hasTableOfContents() const
{
    // Gives the reader's own isLoaded, and false when there is no reader.
    return p_canAnswer() && m_reader->isLoaded();
}

bool OXLRMemoryMapped::isSameFileAs(const std::string& path) const
{
    // Needs only the mapping, not the reader, so it works even when the reader is missing.
    return m_file && m_file->isSameFileAs(path);
}

bool OXLRMemoryMapped::p_canAnswer() const
{
    return m_reader && m_loaded;
}
