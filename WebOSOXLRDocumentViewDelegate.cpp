/*
 * Joins the renderer's life cycle and the document view's gestures to the platform bridge. On init
 * it builds the document view once and makes it the scene graph's root; on each resize it spans an
 * orthographic camera over the surface, centres the view and sets fixed GL state. Taps, long taps
 * and page changes become PDL_CallJS calls, whose argument strings are kept per callback in
 * ArgumentTexts buffers. The shell's methods forward to the view and do nothing until didInit has
 * made one.
 */
#include "WebOSOXLRDocumentViewDelegate.h"

#include "client/OXLRDocumentView.h"
#include "client/OXLRMemoryMapped.h"
#include "oxengine/renderer/Camera.h"
#include "oxengine/renderer/Renderer.h"
#include "oxengine/renderer/SceneGraph.h"
#include "oxengine/util/Log.h"
#include "platform/pdl/PDL.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdio>
#include <sstream>

using oxengine::renderer::Camera;
using oxengine::renderer::Renderer;

namespace {

// As an output stream writes a double by default: at most 6 significant
// digits, no trailing zeros (12.5, 300, 1.23457e+06).
std::string coordinateText(float value)
{
    std::ostringstream text;
    text << static_cast<double>(value);
    return text.str();
}

std::vector<std::string> pointTexts(const Eigen::Vector2f& point)
{
    // X comes first, so a call's arguments[0] is x: a point (12.5, 300) gives {"12.5", "300"}.
    return {coordinateText(point.x()), coordinateText(point.y())};
}

} // namespace

// The pointers are taken from the stored copies, not from the argument, so they stay valid until
// the next set on the same buffer.
const char** WebOSOXLRDocumentViewDelegate::ArgumentTexts::set(const std::vector<std::string>& texts)
{
    m_texts = texts;
    // Clearing first drops pointers into the strings the assignment above has just replaced.
    m_pointers.clear();
    for (const std::string& text : m_texts)
        m_pointers.push_back(text.c_str());
    return m_pointers.data();
}

WebOSOXLRDocumentViewDelegate::WebOSOXLRDocumentViewDelegate() = default;

WebOSOXLRDocumentViewDelegate::~WebOSOXLRDocumentViewDelegate()
{
    // The view points back at this delegate only through a weak pointer, so this reference is all
    // that keeps the view alive from here.
    m_documentView.reset();
}

// --- renderer callbacks

void WebOSOXLRDocumentViewDelegate::willInit(Renderer*)
{
    printGLString("Version", GL_VERSION);
    printGLString("Vendor", GL_VENDOR);
    printGLString("Renderer", GL_RENDERER);
    printGLString("Extensions", GL_EXTENSIONS);
}

void WebOSOXLRDocumentViewDelegate::didInit(Renderer* renderer)
{
    // A second init keeps the existing view, and with it the document already set on it.
    if (m_documentView)
        return;
    m_documentView = boost::make_shared<OXLRDocumentView>(renderer, Eigen::Vector3f(0.f, 0.f, 0.f));
    // Throws if this delegate is not owned by a boost::shared_ptr.
    const boost::shared_ptr<OXLRDocumentViewDelegate> self = shared_from_this();
    m_documentView->setDelegate(boost::weak_ptr<OXLRDocumentViewDelegate>(self));
    renderer->sceneGraph()->setRootNode(m_documentView);
}

void WebOSOXLRDocumentViewDelegate::willResizeTo(Renderer* renderer, unsigned width, unsigned height)
{
    Camera* camera = renderer->camera();
    // The camera is set before the view check, so the projection follows the surface even without
    // a view: 320 x 480 gives left 0, right 320, bottom 0, top 480.
    camera->setProjectionType(Camera::PROJECTION_ORTHOGRAPHIC);
    camera->setLeft(0.f);
    camera->setRight(static_cast<float>(width));
    camera->setTop(static_cast<float>(height));
    camera->setBottom(0.f);
    if (!m_documentView) {
        OX_LOG_ERROR("Document view not loaded ! ");
        return;
    }
    m_documentView->setSize(Eigen::Vector3f(static_cast<float>(width), static_cast<float>(height), 0.f));
    // The halves are taken in integers, so an odd side leaves the view half a
    // pixel off centre rather than on a fractional size.
    const Eigen::Vector3f size = m_documentView->size();
    // If size() returns the size just set, a width of 321 gives x = 160 - 160.5 = -0.5.
    m_documentView->setPosition(Eigen::Vector3f(static_cast<float>(width / 2) - size.x() / 2.f,
                                                static_cast<float>(height / 2) - size.y() / 2.f, 0.f));
}

void WebOSOXLRDocumentViewDelegate::didResizeTo(Renderer*, unsigned, unsigned)
{
    // Runs after every resize; the vertex and texture coordinate arrays stay enabled for all
    // drawing, and depth, stencil, fog and alpha tests stay off.
    OX_LOG_DEBUG("OpenGL configuration");
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_BLEND);
    // Blends by source alpha; the clear colour below is white with zero alpha.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DITHER);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glClearColor(1.f, 1.f, 1.f, 0.f);
}

void WebOSOXLRDocumentViewDelegate::didUpdate(Renderer*, double)
{
}

void WebOSOXLRDocumentViewDelegate::willPause(Renderer*)
{
}

void WebOSOXLRDocumentViewDelegate::didPause(Renderer*)
{
}

// --- document view callbacks

void WebOSOXLRDocumentViewDelegate::onPageTap(const boost::shared_ptr<OXLRDocumentView>&,
                                              const Eigen::Vector2f& documentPoint)
{
    OX_LOG_WARNING("onPageTap");
    // The strings stay in this tap's buffer, so both the log line and the JavaScript call read
    // valid pointers.
    const char** arguments = m_pageTapArguments.set(pointTexts(documentPoint));
    OX_LOG_WARNING("onPageTap x:%s, y:%s", arguments[0], arguments[1]);
    p_callJS("onPageTap", arguments, 2, "Error: failed calling 'onPageTap'");
}

void WebOSOXLRDocumentViewDelegate::onPageLongTap(const boost::shared_ptr<OXLRDocumentView>&,
                                                  const Eigen::Vector2f& documentPoint)
{
    const char** arguments = m_pageLongTapArguments.set(pointTexts(documentPoint));
    p_callJS("onPageLongTap", arguments, 2, "Error: failed calling 'onPageLongTap'");
}

void WebOSOXLRDocumentViewDelegate::onScrollToPage(const boost::shared_ptr<OXLRDocumentView>&, int pageIndex)
{
    // A page index of 3 is passed as the text "3".
    const char** arguments = m_scrollToPageArguments.set({std::to_string(pageIndex)});
    p_callJS("onScrollToPage", arguments, 1, "Error: failed calling 'onScrollToPage'");
}

void WebOSOXLRDocumentViewDelegate::onScrollBeyondLastPage(const boost::shared_ptr<OXLRDocumentView>&)
{
    // No arguments: a null array with a count of 0.
    p_callJS("onScrollBeyondLastPage", nullptr, 0, "Error: failed calling 'onScrollBeyondLastPage'");
}

void WebOSOXLRDocumentViewDelegate::onScrollBeforeFirstPage(const boost::shared_ptr<OXLRDocumentView>&)
{
    p_callJS("onScrollBeforeFirstPage", nullptr, 0, "Error: failed calling 'onScrollBeforeFirstPage'");
}

void WebOSOXLRDocumentViewDelegate::p_callJS(const char* function, const char** arguments, int count,
                                             const char* failure)
{
    // Any result but PDL_NOERROR only prints the failure text to standard output; the call is not
    // retried.
    if (PDL_CallJS(function, arguments, count) != PDL_NOERROR)
        std::puts(failure);
}

// --- the shell's door to the view

Eigen::Vector2f WebOSOXLRDocumentViewDelegate::pageSize(int index) const
{
    // With no view, every page reads as 0 x 0.
    if (!m_documentView)
        return Eigen::Vector2f(0.f, 0.f);
    return m_documentView->pageSize(index);
}

void WebOSOXLRDocumentViewDelegate::setPageIndex(int index)
{
    if (m_documentView)
        m_documentView->setPageIndex(index);
}

void WebOSOXLRDocumentViewDelegate::onInputEvent(const oxengine::input::InputEvent& event)
{
    if (m_documentView)
        m_documentView->onInputEvent(event);
}

void WebOSOXLRDocumentViewDelegate::cancelTouch()
{
    if (m_documentView)
        m_documentView->cancelTouch();
}

void WebOSOXLRDocumentViewDelegate::setDocument(const boost::shared_ptr<OXLRMemoryMapped>& document)
{
    if (m_documentView)
        m_documentView->setDocument(document);
}

void WebOSOXLRDocumentViewDelegate::stop()
{
    // A composite's own stop does nothing: the page views stop and join their
    // workers as they go, so the view lets them go here, while the renderer
    // their rebuilds load textures through still exists.
    if (m_documentView)
        m_documentView->closeDocument();
}

void WebOSOXLRDocumentViewDelegate::printGLString(const char* name, GLenum value)
{
    // glGetString returns null on error; it is then logged as an empty string.
    const GLubyte* text = glGetString(value);
    OX_LOG_INFO("GL %s = %s\n", name, text ? reinterpret_cast<const char*>(text) : "");
}
