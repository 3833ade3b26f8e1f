/*
 * Defines each delegate callback out of line with an empty body that ignores its arguments, plus
 * the virtual destructor, so a delegate derived from this class can be destroyed through a base
 * pointer.
 */
#include "oxengine/renderer/RendererDelegate.h"

namespace oxengine {
namespace renderer {

void RendererDelegate::willInit(Renderer*) {}

void RendererDelegate::didInit(Renderer*) {}

void RendererDelegate::willResizeTo(Renderer*, unsigned, unsigned) {}

void RendererDelegate::didResizeTo(Renderer*, unsigned, unsigned) {}

void RendererDelegate::onInput(Renderer*, const input::InputEvent&) {}

void RendererDelegate::didUpdate(Renderer*, double) {}

void RendererDelegate::willPause(Renderer*) {}

void RendererDelegate::didPause(Renderer*) {}

RendererDelegate::~RendererDelegate() {}

} // namespace renderer
} // namespace oxengine
