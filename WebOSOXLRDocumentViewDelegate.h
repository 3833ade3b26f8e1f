#ifndef WEBOSOXLRDOCUMENTVIEWDELEGATE_H
#define WEBOSOXLRDOCUMENTVIEWDELEGATE_H

#include "client/OXLRDocumentViewDelegate.h"
#include "oxengine/renderer/RendererDelegate.h"

#include <GLES/gl.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <Eigen/Core>

#include <string>
#include <vector>

class OXLRDocumentView;
class OXLRMemoryMapped;

namespace oxengine {
namespace input {
struct InputEvent;
}
} // namespace oxengine

// Ties the engine to the device. As the renderer's delegate it creates the
// document view and makes it the scene's root, aims an orthographic camera at
// the surface (one unit per pixel, origin bottom left) and sets the fixed GL
// state. As the document view's delegate it turns taps, long presses and page
// changes into JavaScript calls. The shell reaches the view only through it.
//
// Always owned by a boost::shared_ptr (the view holds it weakly); every call
// runs on the main thread, which owns the GL context.
class WebOSOXLRDocumentViewDelegate : public oxengine::renderer::RendererDelegate,
                                      public OXLRDocumentViewDelegate,
                                      public boost::enable_shared_from_this<WebOSOXLRDocumentViewDelegate> {
public:
    WebOSOXLRDocumentViewDelegate();
    ~WebOSOXLRDocumentViewDelegate() override;

    void willInit(oxengine::renderer::Renderer* renderer) override;
    void didInit(oxengine::renderer::Renderer* renderer) override;
    void willResizeTo(oxengine::renderer::Renderer* renderer, unsigned width, unsigned height) override;
    void didResizeTo(oxengine::renderer::Renderer* renderer, unsigned width, unsigned height) override;
    void didUpdate(oxengine::renderer::Renderer* renderer, double elapsed) override;
    void willPause(oxengine::renderer::Renderer* renderer) override;
    void didPause(oxengine::renderer::Renderer* renderer) override;

    void onPageTap(const boost::shared_ptr<OXLRDocumentView>& view, const Eigen::Vector2f& documentPoint) override;
    void onPageLongTap(const boost::shared_ptr<OXLRDocumentView>& view, const Eigen::Vector2f& documentPoint) override;
    void onScrollToPage(const boost::shared_ptr<OXLRDocumentView>& view, int pageIndex) override;
    void onScrollBeyondLastPage(const boost::shared_ptr<OXLRDocumentView>& view) override;
    void onScrollBeforeFirstPage(const boost::shared_ptr<OXLRDocumentView>& view) override;

    // The shell's door to the view; each does nothing without a view.
    Eigen::Vector2f pageSize(int index) const;
    void setPageIndex(int index);
    void onInputEvent(const oxengine::input::InputEvent& event);
    void cancelTouch();
    void setDocument(const boost::shared_ptr<OXLRMemoryMapped>& document);
    // Closes the view's document, which stops and joins the page views'
    // workers: they load textures through the renderer, so the shell calls
    // it before it lets the renderer go.
    void stop();

    static void printGLString(const char* name, GLenum value);

private:
    // The texts of one callback's last JavaScript call. PDL_CallJS may keep
    // pointers to them, so they live until that callback's next call.
    class ArgumentTexts {
    public:
        const char** set(const std::vector<std::string>& texts);

    private:
        std::vector<std::string> m_texts;
        std::vector<const char*> m_pointers;
    };

    static void p_callJS(const char* function, const char** arguments, int count, const char* failure);

    boost::shared_ptr<OXLRDocumentView> m_documentView;
    ArgumentTexts m_pageTapArguments;
    ArgumentTexts m_pageLongTapArguments;
    ArgumentTexts m_scrollToPageArguments;
};

#endif
