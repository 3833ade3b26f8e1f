#ifndef CLIENT_OXLRMEMORYMAPPED_H
#define CLIENT_OXLRMEMORYMAPPED_H

#include "backend/oxlr/core/Buffer.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

namespace oxengine {
namespace core {
class MemoryMappedFile;
}
} // namespace oxengine

namespace oxlr {
namespace core {
class InputFile;
class Page;
class Substream;
} // namespace core
} // namespace oxlr

// The open document: a mapped file and the reader built over its bytes. It keeps
// the mapping alive as long as anybody holds the document, so every buffer it
// hands out stays valid. Immutable once built; queries may come from any thread.
class OXLRMemoryMapped {
public:
    // A container fault raises oxlr::core::oxlr_exception, which passes out.
    OXLRMemoryMapped(const boost::shared_ptr<oxengine::core::MemoryMappedFile>& file, bool verify);
    virtual ~OXLRMemoryMapped();

    OXLRMemoryMapped(const OXLRMemoryMapped&) = delete;
    OXLRMemoryMapped& operator=(const OXLRMemoryMapped&) = delete;

    int numberOfPages() const;
    boost::shared_ptr<oxlr::core::Page> pageAtIndex(int index) const;
    oxlr::core::Buffer bufferWithSubstream(const boost::shared_ptr<oxlr::core::Substream>& substream) const;
    bool isLoaded() const;
    // The first page whose size no page can have (oxlr::core::PageSizeBounds),
    // or -1; -1 also when the document answers no pages.
    int firstPageOutOfSizeBounds() const;
    // Loaded and its table of contents parsed. Without one the document
    // answers no pages, as a well-formed document without pages does.
    bool hasTableOfContents() const;
    // Whether path names the file the document is read from, however it is
    // spelt: a file saved there would take the document's place on disk.
    bool isSameFileAs(const std::string& path) const;

private:
    bool p_canAnswer() const;

    bool m_loaded = false;
    boost::shared_ptr<oxengine::core::MemoryMappedFile> m_file;
    boost::shared_ptr<oxlr::core::InputFile> m_reader;
};

#endif
