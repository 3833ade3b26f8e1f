// Any byte string given to the reader must give a document or an oxlr_exception:
// never a crash, a hang or a read outside the block.
#include "backend/oxlr/core/InputFile.h"
#include "backend/oxlr/core/Page.h"
#include "backend/oxlr/core/Substream.h"
#include "backend/oxlr/core/oxlr_exception.h"

#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <vector>

namespace {

// Reads every byte of a buffer, so that AddressSanitizer checks the whole range.
unsigned touch(const oxlr::core::Buffer& buffer)
{
    unsigned sum = 0;
    for (uint64_t i = 0; i < buffer.size; ++i)
        sum += static_cast<unsigned char>(buffer.data[i]);
    return sum;
}

unsigned readAllImages(const oxlr::core::InputFile& file)
{
    unsigned sum = 0;
    const int pages = file.numberOfPages();
    for (int index = -1; index <= pages; ++index) {
        boost::shared_ptr<oxlr::core::Page> page = file.pageAtIndex(index);
        if (!page)
            continue;
        for (const auto& thumbnail : page->message().thumbnail())
            sum += touch(file.bufferWithSubstream(boost::make_shared<oxlr::core::Substream>(thumbnail.data())));
        for (const auto& photo : page->message().photo())
            sum += touch(file.bufferWithSubstream(boost::make_shared<oxlr::core::Substream>(photo.data())));
        for (const auto& level : page->message().zoom_level())
            for (const auto& tile : level.tile())
                if (tile.has_data())
                    sum += touch(file.bufferWithSubstream(boost::make_shared<oxlr::core::Substream>(tile.data())));
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Missing required fields are reported on stderr for every input otherwise.
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, so that a read one past the end is caught.
    std::vector<char> block(data, data + size);
    for (bool verify : {true, false}) {
        try {
            oxlr::core::InputFile file(block.data(), static_cast<int64_t>(block.size()), verify);
            volatile unsigned sink = readAllImages(file);
            (void)sink;
        } catch (const oxlr::core::oxlr_exception&) {
        }
    }
    return 0;
}
