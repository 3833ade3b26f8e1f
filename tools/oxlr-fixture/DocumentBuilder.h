#ifndef TOOLS_OXLR_FIXTURE_DOCUMENTBUILDER_H
#define TOOLS_OXLR_FIXTURE_DOCUMENTBUILDER_H

#include "backend/oxlr/core/KRMultiLayerRaster.pb.h"
#include "tools/oxlr-fixture/Fault.h"

#include <cstdint>
#include <string>

namespace oxlr {
namespace fixture {

// Gathers a table of contents and the images it names, then writes the whole
// container: header, images, and the table of contents last.
//
// Substreams handed out by appendImage count from the start of the images;
// build() moves them to count from the start of the file, as the format wants.
class DocumentBuilder {
public:
    DocumentBuilder();

    KRMultiLayerRaster::Document& document();
    const KRMultiLayerRaster::Document& document() const;

    KRMultiLayerRaster::Document_Substream appendImage(const std::string& name, const std::string& bytes);
    uint64_t imageBytes() const;

    std::string build(Fault fault = Fault::None) const;

private:
    struct Layout;
    Layout p_layout(const KRMultiLayerRaster::Document& shifted, const Layout& guess, Fault fault) const;
    static void p_shiftSubstreams(KRMultiLayerRaster::Document& document, uint64_t by);
    static KRMultiLayerRaster::Document_Substream* p_firstImage(KRMultiLayerRaster::Document& document);
    static void p_applyTocFault(KRMultiLayerRaster::Document& document, Fault fault, uint64_t fileSize);

    KRMultiLayerRaster::Document m_document;
    std::string m_images;
};

} // namespace fixture
} // namespace oxlr

#endif
