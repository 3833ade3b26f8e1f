/*
 * Writes reader documents to disk for the tests. Each function builds a document with the
 * fixture's SampleDocument or DocumentBuilder and stores the built bytes at path through
 * writeFile, which throws when the file cannot be written. smallOptions keeps every sample to a
 * single zoom level of 256-unit tiles with no photos. writeWithThumbnails switches off the
 * builder's own thumbnails, adds one 48x64 image per page itself, and answers those image bytes by
 * page so that a test can compare them with what the reader shows.
 */
#include "ReaderDocuments.h"

#include "ReaderSession.h"

#include "tools/oxlr-fixture/DocumentBuilder.h"
#include "tools/oxlr-fixture/ImageFactory.h"
#include "tools/oxlr-fixture/SampleDocument.h"

namespace oxtest {

namespace {

using oxlr::fixture::DocumentBuilder;
using oxlr::fixture::SampleDocument;

// Few, small images: the documents are made for every test.
SampleDocument::Options smallOptions(int pages, float width, float height)
{
    SampleDocument::Options options;
    options.pages = pages;
    options.zoomLevels = 1;
    options.tileSize = 256;
    options.pageWidth = width;
    options.pageHeight = height;
    options.photosPerPage = 0;
    options.thumbnails = true;
    return options;
}

} // namespace

void ReaderDocuments::writeSample(const std::string& path, int pages, float width, float height,
                                  oxlr::fixture::Fault fault)
{
    // The fault goes to build, so the document is made whole first and spoilt only as it is
    // written out.
    writeFile(path, SampleDocument::make(smallOptions(pages, width, height)).build(fault));
}

void ReaderDocuments::writeSizedPages(const std::string& path, const std::vector<std::pair<float, float>>& sizes)
{
    writeFile(path, SampleDocument::sizedPages(sizes).build());
}

std::vector<std::string> ReaderDocuments::writeWithThumbnails(const std::string& path, int pages)
{
    SampleDocument::Options options = smallOptions(pages, 96, 128);
    // Off here so that each page ends up with only the thumbnail added in the loop below.
    options.thumbnails = false;
    DocumentBuilder builder = SampleDocument::make(options);
    const oxlr::fixture::ImageFactory images;
    std::vector<std::string> thumbnails;
    for (int page = 0; page < pages; ++page) {
        thumbnails.push_back(images.thumbnail(page, 48, 64));
        // Page indices count from 0 and rely on make having created exactly pages pages from the
        // options.
        auto* thumbnail = builder.document().mutable_page(page)->add_thumbnail();
        thumbnail->mutable_size()->set_width(48);
        thumbnail->mutable_size()->set_height(64);
        *thumbnail->mutable_data() = builder.appendImage("thumbnail-" + std::to_string(page), thumbnails.back());
    }
    writeFile(path, builder.build());
    return thumbnails;
}

} // namespace oxtest
