#ifndef OXENGINE_RENDERER_RENDERERDELEGATE_H
#define OXENGINE_RENDERER_RENDERERDELEGATE_H

namespace oxengine {
namespace input {
struct InputEvent;
}

namespace renderer {

class Renderer;

// What the application learns of the renderer's life cycle. The renderer holds
// its delegate weakly and keeps a strong reference only for the length of one
// call. Every callback does nothing by default, so an application overrides
// only the moments it cares about. All callbacks run on the drawing thread.
class RendererDelegate {
public:
    virtual void willInit(Renderer* renderer);
    // The scene graph exists by now: the place to install the root node.
    virtual void didInit(Renderer* renderer);
    // The camera exists by now. On the first resize its viewport is already the
    // new size; on later ones it still holds the previous size.
    virtual void willResizeTo(Renderer* renderer, unsigned width, unsigned height);
    virtual void didResizeTo(Renderer* renderer, unsigned width, unsigned height);
    virtual void onInput(Renderer* renderer, const input::InputEvent& event);
    virtual void didUpdate(Renderer* renderer, double elapsed);
    virtual void willPause(Renderer* renderer);
    virtual void didPause(Renderer* renderer);
    virtual ~RendererDelegate();
};

} // namespace renderer
} // namespace oxengine

#endif
