#ifndef BACKEND_OXLR_CORE_INPUTFILE_H
#define BACKEND_OXLR_CORE_INPUTFILE_H

#include "backend/oxlr/core/Buffer.h"

#include <cstdint>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>

namespace oxlr {
namespace core {

class InputFile_Impl;
class Page;
class Substream;

// Reads an OXLR container that lies whole in one block of memory (in practice a
// read-only file mapping). The block is borrowed: it must stay valid and
// unchanged as long as the reader and every Buffer taken from it.
//
// Faults of the container throw oxlr_exception from the constructor; a table of
// contents that does not parse gives a reader that is not loaded and answers
// nothing. Once built, the reader is immutable and safe to query from several
// threads at once.
class InputFile {
public:
    InputFile(const void* data, int64_t size, bool verify);
    virtual ~InputFile();

    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Whether the table of contents parsed: a reader without one answers no
    // pages, which a document with none would answer too.
    bool isLoaded() const;
    int numberOfPages() const;
    // A new deep copy of the page at the index clamped into the page range.
    boost::shared_ptr<Page> pageAtIndex(int index) const;
    // The index of the first page whose size lies outside PageSizeBounds, or
    // -1 when every page's does (and when nothing is loaded). Reads the
    // parsed table of contents in place: no page is copied.
    int firstPageOutOfSizeBounds() const;
    // The substream's bytes in place, or the empty buffer when they do not lie
    // inside the block.
    Buffer bufferWithSubstream(const boost::shared_ptr<Substream>& substream) const;

private:
    std::unique_ptr<InputFile_Impl> m_impl;
};

} // namespace core
} // namespace oxlr

#endif
