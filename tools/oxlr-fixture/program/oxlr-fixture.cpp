// Writes OXLR documents for tests, fuzzing and trying the reader by hand:
//   oxlr-fixture sample <file> [pages] [zoom levels] [tile size]
//   oxlr-fixture flood <file> [tiles]
//   oxlr-fixture fault <name> <file>
//   oxlr-fixture corpus <directory>
//   oxlr-fixture oversized <tile|photo|thumbnail> <png|jpeg> <file>
//   oxlr-fixture hostile <huge-tiles|many-photos|huge-thumbnails|tiny-tiles> <file> [tiny tiles on page 1]
//   oxlr-fixture scan <file> <width> <height> [tile side] [pages]
//   oxlr-fixture foreign <postscript|gif|tiff|bmp> <file>
//   oxlr-fixture pyramid <file> <width> <height> [levels] [tile side] [pages]
//   oxlr-fixture page-size <file> <width> <height> [<width> <height> ...]
#include "tools/oxlr-fixture/Container.h"
#include "tools/oxlr-fixture/DocumentBuilder.h"
#include "tools/oxlr-fixture/Fault.h"
#include "tools/oxlr-fixture/ForeignImage.h"
#include "tools/oxlr-fixture/HostileDocument.h"
#include "tools/oxlr-fixture/OversizedImage.h"
#include "tools/oxlr-fixture/PyramidDocument.h"
#include "tools/oxlr-fixture/SampleDocument.h"
#include "tools/oxlr-fixture/ScanDocument.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using oxlr::fixture::Container;
using oxlr::fixture::Fault;
using oxlr::fixture::HostileDocument;
using oxlr::fixture::PyramidDocument;
using oxlr::fixture::SampleDocument;
using oxlr::fixture::ScanDocument;

namespace {

// Maps each fault name accepted by the fault command to the Fault value that SampleDocument's
// build takes. The map is a function-local static, built once on first call and returned by
// reference, so repeated lookups in writeFault and writeCorpus share it. Because std::map keeps
// its keys sorted, the list of known names and the order of the corpus files are both
// alphabetical.
const std::map<std::string, Fault>& faultsByName()
{
    static const std::map<std::string, Fault> faults = {
        {"bad-magic", Fault::BadMagic},
        {"bad-checksum", Fault::BadChecksum},
        {"unparsable-toc", Fault::UnparsableToc},
        {"truncated-toc", Fault::TruncatedToc},
        {"toc-past-end", Fault::TocPastEnd},
        {"substream-past-end", Fault::SubstreamPastEnd},
        {"substream-offset-near-max", Fault::SubstreamOffsetNearMax},
    };
    return faults;
}

// Header faults need a payload without NULs, or the reader would find the
// missing strings' ends inside it.
const std::map<std::string, std::string>& headersByName()
{
    // These names are not Fault values: each holds a raw header string that faultyHeaderDocument
    // puts in a Container directly. The "empty-payload" entry is recognised again by value in
    // faultyHeaderDocument, so changing its strings here means changing that comparison too.
    static const std::map<std::string, std::string> headers = {
        {"missing-toc-size", std::string("14")},
        {"missing-data-offset", Container::headerStrings({"14", "1"})},
        {"bad-toc-offset", Container::headerStrings({"14x", "1", ""})},
        {"empty-payload", Container::headerStrings({"0", "0", ""})},
    };
    return headers;
}

// The stream is opened with trunc, so an existing file is replaced. The stream state is checked
// only after the write, which catches both a failed open and a failed write. The resulting
// runtime_error reaches main, which prints it and exits with 1.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The small sample shared by the fault command and the corpus, so every faulty file and
// well-formed.oxlr come from the same document and differ only in the fault. Neither page side, 24
// or 20, is a multiple of the tile size 16.
SampleDocument::Options smallOptions()
{
    SampleDocument::Options options;
    options.pages = 2;
    options.zoomLevels = 2;
    options.tileSize = 16;
    options.pageWidth = 24;
    options.pageHeight = 20;
    return options;
}

// The payload is "payload", which has no NULs as the comment above requires. It is left empty only
// when the header equals the "empty-payload" entry, found by building the same headerStrings and
// comparing.
std::string faultyHeaderDocument(const std::string& header)
{
    Container container;
    container.header = header;
    container.payload = header == Container::headerStrings({"0", "0", ""}) ? "" : "payload";
    return container.bytes();
}

// main guarantees argv[2] is the file. The optional numbers are positional, so "sample f.oxlr 3"
// gives three pages and the defaults for the rest. std::atoi returns 0 for text that is not a
// number, and the bounds check then rejects it with exit code 2.
int writeSample(int argc, char** argv)
{
    SampleDocument::Options options;
    if (argc > 3)
        options.pages = std::atoi(argv[3]);
    if (argc > 4)
        options.zoomLevels = std::atoi(argv[4]);
    if (argc > 5)
        options.tileSize = std::atoi(argv[5]);
    if (options.pages < 1 || options.zoomLevels < 1 || options.tileSize < 8) {
        std::cerr << "pages and zoom levels must be at least 1, the tile size at least 8\n";
        return 2;
    }
    writeFile(argv[2], SampleDocument::make(options).build());
    return 0;
}

int writeFlood(int argc, char** argv)
{
    // With no count given, a flood has 30000 tiles; a non-numeric count reads as 0 and is refused.
    const int tiles = argc > 3 ? std::atoi(argv[3]) : 30000;
    if (tiles < 1) {
        std::cerr << "the number of tiles must be at least 1\n";
        return 2;
    }
    writeFile(argv[2], SampleDocument::tileFlood(tiles).build());
    return 0;
}

// The fault names are searched before the header names, so a name present in both maps would
// always produce the Fault variant. An unknown name prints every name from both maps and returns
// 2, like other argument errors.
int writeFault(const std::string& name, const std::string& path)
{
    if (faultsByName().count(name)) {
        writeFile(path, SampleDocument::make(smallOptions()).build(faultsByName().at(name)));
        return 0;
    }
    if (headersByName().count(name)) {
        writeFile(path, faultyHeaderDocument(headersByName().at(name)));
        return 0;
    }
    std::cerr << "unknown fault '" << name << "'; known:";
    for (const auto& entry : faultsByName())
        std::cerr << ' ' << entry.first;
    for (const auto& entry : headersByName())
        std::cerr << ' ' << entry.first;
    std::cerr << '\n';
    return 2;
}

// writeFile does not create the directory. If it is missing, the first write throws and main
// returns 1. The builder is made once and built once per fault, which gives 1 + 7 + 4 + 1 = 13
// files in all.
int writeCorpus(const std::string& directory)
{
    const oxlr::fixture::DocumentBuilder small = SampleDocument::make(smallOptions());
    writeFile(directory + "/well-formed.oxlr", small.build());
    for (const auto& entry : faultsByName())
        writeFile(directory + "/" + entry.first + ".oxlr", small.build(entry.second));
    for (const auto& entry : headersByName())
        writeFile(directory + "/" + entry.first + ".oxlr", faultyHeaderDocument(entry.second));
    // An empty-payload header followed by a one-byte payload, written as its own file apart from
    // the empty-payload fault.
    Container smallest;
    smallest.header = Container::headerStrings({"0", "0", ""});
    smallest.payload = "x";
    writeFile(directory + "/smallest.oxlr", smallest.bytes());
    return 0;
}

// A sample whose tile, photo or thumbnail is an image past the reader's bound:
// a small PNG claiming 20000 x 20000 pixels, or a complete JPEG of 6000 x 6000.
int writeOversized(const std::string& part, const std::string& format, const std::string& path)
{
    const std::map<std::string, SampleDocument::Part> parts = {
        {"tile", SampleDocument::Part::Tile},
        {"photo", SampleDocument::Part::Photo},
        {"thumbnail", SampleDocument::Part::Thumbnail},
    };
    if (!parts.count(part) || (format != "png" && format != "jpeg")) {
        std::cerr << "oversized wants tile, photo or thumbnail, then png or jpeg\n";
        return 2;
    }
    const std::string bytes =
        format == "png" ? oxlr::fixture::OversizedImage::png(20000, 20000) : oxlr::fixture::OversizedImage::jpeg(6000, 6000);
    // Every other part of the sample keeps SampleDocument's default options; only the chosen
    // part's image is swapped.
    writeFile(path, SampleDocument::withImageReplaced(SampleDocument::Options(), parts.at(part), bytes).build());
    return 0;
}

// Several pages that each ask for gigabytes of pixels, in a small file.
int writeHostile(int argc, char** argv)
{
    // main allows only 4 or 5 arguments, so argv[2] and argv[3] always exist. The extra count is
    // accepted only for tiny-tiles; any other kind given a count falls through to the message
    // below.
    const std::string kind = argv[2];
    const std::string path = argv[3];
    if (kind == "huge-tiles" && argc == 4) {
        writeFile(path, HostileDocument::hugeTiles().build());
        return 0;
    }
    if (kind == "huge-thumbnails" && argc == 4) {
        writeFile(path, HostileDocument::hugeThumbnails().build());
        return 0;
    }
    if (kind == "many-photos" && argc == 4) {
        writeFile(path, HostileDocument::manyPhotos().build());
        return 0;
    }
    if (kind == "tiny-tiles" && argc <= 5) {
        // The count is range-checked as a long before it is narrowed to int. 16777216 is 1 << 24,
        // so the cast cannot overflow. Without a count, HostileDocument::kTinyTiles is used.
        const long tiles = argc == 5 ? std::atol(argv[4]) : HostileDocument::kTinyTiles;
        if (tiles < 1 || tiles > (1L << 24)) {
            std::cerr << "the number of tiny tiles on the first page must be from 1 to 16777216\n";
            return 2;
        }
        writeFile(path, HostileDocument::tinyTiles(static_cast<int>(tiles)).build());
        return 0;
    }
    std::cerr << "hostile wants huge-tiles, many-photos, huge-thumbnails or tiny-tiles (with an optional count), then a file\n";
    return 2;
}

// Single-level pages of width x height pixels in flat-coloured tiles, with a
// magenta thumbnail.
int writeScan(int argc, char** argv)
{
    // main passes between 5 and 7 arguments, so width and height are always present and the tile
    // side and page count are optional. std::atoi turns text that is not a number into 0, which
    // the check below rejects.
    ScanDocument::Options options;
    options.width = std::atoi(argv[3]);
    options.height = std::atoi(argv[4]);
    if (argc > 5)
        options.tileSide = std::atoi(argv[5]);
    if (argc > 6)
        options.pages = std::atoi(argv[6]);
    if (options.width < 1 || options.height < 1 || options.width > 65536 || options.height > 65536
        || options.tileSide < 1 || options.pages < 1) {
        std::cerr << "width and height must be from 1 to 65536, the tile side and pages at least 1\n";
        return 2;
    }
    writeFile(argv[2], ScanDocument::make(options).build());
    return 0;
}

// One page whose tile and thumbnail are an image in a format that documents
// may not carry.
int writeForeign(const std::string& format, const std::string& path)
{
    // Each accepted name maps to the format name handed to ForeignImage::encoded for a 256 x 256
    // image. "postscript" is not in the map and takes its own path, which is why the check tests
    // it separately.
    const std::map<std::string, const char*> formats = {{"gif", "GIF"}, {"tiff", "TIFF"}, {"bmp", "BMP"}};
    if (format != "postscript" && !formats.count(format)) {
        std::cerr << "foreign wants postscript, gif, tiff or bmp, then a file\n";
        return 2;
    }
    const std::string bytes = format == "postscript" ? oxlr::fixture::ForeignImage::postScript()
                                                     : oxlr::fixture::ForeignImage::encoded(formats.at(format), 256, 256);
    SampleDocument::Options options;
    options.pages = 1;
    options.zoomLevels = 1;
    // The same bytes replace both the tile and the thumbnail of the single page.
    writeFile(path, SampleDocument::withImagesReplaced(
                        options, {SampleDocument::Part::Tile, SampleDocument::Part::Thumbnail}, bytes)
                        .build());
    return 0;
}

// Pages of width x height units with a pyramid of levels in flat-coloured
// tiles, each level its own greens, with a magenta thumbnail.
int writePyramid(int argc, char** argv)
{
    // main passes between 5 and 8 arguments, so each optional value is read only when its position
    // exists. The tile side has a floor of 16 here, while scan accepts 1.
    PyramidDocument::Options options;
    options.width = std::atoi(argv[3]);
    options.height = std::atoi(argv[4]);
    if (argc > 5)
        options.levels = std::atoi(argv[5]);
    if (argc > 6)
        options.tileSide = std::atoi(argv[6]);
    if (argc > 7)
        options.pages = std::atoi(argv[7]);
    if (options.width < 1 || options.height < 1 || options.width > 65536 || options.height > 65536
        || options.levels < 1 || options.levels > 8 || options.tileSide < 16 || options.pages < 1) {
        std::cerr << "width and height must be from 1 to 65536, the levels from 1 to 8, the tile side at least 16 "
                     "and pages at least 1\n";
        return 2;
    }
    // Level indices run from 0, so the finest of eight levels is index 7. The product of the
    // column and row counts is taken in int64_t so it cannot overflow int before it is compared
    // with 1 << 22, which is 4194304.
    const int finest = options.levels - 1;
    if (int64_t(PyramidDocument::columns(options, finest)) * PyramidDocument::rows(options, finest) > (1 << 22)) {
        std::cerr << "the finest level would have more than 4194304 tiles\n";
        return 2;
    }
    writeFile(argv[2], PyramidDocument::make(options).build());
    return 0;
}

// A side as written: any float, "nan", "inf" and "-inf" included, for pages
// of sizes that no page can have.
bool readSide(const char* text, float& side)
{
    // end != text rejects an empty or non-numeric argument, and *end == '\0' rejects trailing text
    // such as "12px". strtof skips leading whitespace, and it turns values too large for a float,
    // such as "1e99", into infinity; errno is not checked here.
    char* end = nullptr;
    side = std::strtof(text, &end);
    return end != text && *end == '\0';
}

// One page per width and height given, each claiming that size.
int writePageSizes(int argc, char** argv)
{
    // main requires an odd argc of at least 5, so the sides after the file come in pairs. With
    // argc 7, i takes 3 and then 5, which gives two pages.
    std::vector<std::pair<float, float>> sizes;
    for (int i = 3; i + 1 < argc; i += 2) {
        float width = 0;
        float height = 0;
        if (!readSide(argv[i], width) || !readSide(argv[i + 1], height)) {
            std::cerr << "page-size wants numbers (nan and inf too), '" << argv[i] << "' and '" << argv[i + 1]
                      << "' are not\n";
            return 2;
        }
        sizes.emplace_back(width, height);
    }
    writeFile(argv[2], SampleDocument::sizedPages(sizes).build());
    return 0;
}

// Returns 2, the same code as other argument errors, so callers can tell misuse apart from a
// failed write, which returns 1.
int usage()
{
    std::cerr << "usage: oxlr-fixture sample <file> [pages] [zoom levels] [tile size]\n"
                 "       oxlr-fixture flood <file> [tiles]\n"
                 "       oxlr-fixture fault <name> <file>\n"
                 "       oxlr-fixture corpus <directory>\n"
                 "       oxlr-fixture oversized <tile|photo|thumbnail> <png|jpeg> <file>\n"
                 "       oxlr-fixture hostile <huge-tiles|many-photos|huge-thumbnails|tiny-tiles> <file> [tiny tiles on page 1]\n"
                 "       oxlr-fixture scan <file> <width> <height> [tile side] [pages]\n"
                 "       oxlr-fixture foreign <postscript|gif|tiff|bmp> <file>\n"
                 "       oxlr-fixture pyramid <file> <width> <height> [levels] [tile side] [pages]\n"
                 "       oxlr-fixture page-size <file> <width> <height> [<width> <height> ...]\n";
    return 2;
}

} // namespace

// Exit codes are 0 on success, 2 for bad arguments and 1 for any exception. Each argc check here
// guarantees that the argv entries its writer reads exist; no command or a wrong count falls
// through to usage.
int main(int argc, char** argv)
{
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "sample" && argc >= 3)
            return writeSample(argc, argv);
        if (command == "flood" && argc >= 3)
            return writeFlood(argc, argv);
        if (command == "fault" && argc == 4)
            return writeFault(argv[2], argv[3]);
        if (command == "corpus" && argc == 3)
            return writeCorpus(argv[2]);
        if (command == "oversized" && argc == 5)
            return writeOversized(argv[2], argv[3], argv[4]);
        if (command == "hostile" && (argc == 4 || argc == 5))
            return writeHostile(argc, argv);
        if (command == "scan" && argc >= 5 && argc <= 7)
            return writeScan(argc, argv);
        if (command == "foreign" && argc == 4)
            return writeForeign(argv[2], argv[3]);
        if (command == "pyramid" && argc >= 5 && argc <= 8)
            return writePyramid(argc, argv);
        if (command == "page-size" && argc >= 5 && argc % 2 == 1)
            return writePageSizes(argc, argv);
        return usage();
    } catch (const std::exception& error) {
        std::cerr << "oxlr-fixture: " << error.what() << '\n';
        return 1;
    }
}
