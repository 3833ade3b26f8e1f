#ifndef TESTS_SHELL_READERDOCUMENTS_H
#define TESTS_SHELL_READERDOCUMENTS_H

#include "tools/oxlr-fixture/Fault.h"

#include <string>
#include <utility>
#include <vector>

namespace oxtest {

// Documents written at test time for the reader to open.
struct ReaderDocuments {
    // Pages of width x height units, each with one zoom level of numbered
    // tiles and one thumbnail; written with the fault asked for.
    static void writeSample(const std::string& path, int pages, float width, float height,
                            oxlr::fixture::Fault fault = oxlr::fixture::Fault::None);
    // One page per size, in order.
    static void writeSizedPages(const std::string& path, const std::vector<std::pair<float, float>>& sizes);
    // Each page with one thumbnail; answers the image files stored as the
    // thumbnails, by page.
    static std::vector<std::string> writeWithThumbnails(const std::string& path, int pages);
};

} // namespace oxtest

#endif
