#ifndef OXENGINE_RENDERER_RENDERER_H
#define OXENGINE_RENDERER_RENDERER_H

#include "oxengine/math/Rect.h"
#include "oxengine/renderer/GPU1.h"
#include "oxengine/renderer/UpdateDispatcher.h"

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>
#include <boost/weak_ptr.hpp>

#include <Eigen/Core>

#include <chrono>
#include <memory>
#include <string>

namespace oxengine {
namespace input {
struct InputEvent;
}

namespace renderer {

class Camera;
class Node;
class RendererDelegate;
class Renderer_Impl;
class SceneGraph;

namespace interface {
class TextureLoader;
class TextureLoaderRendererDelegate;
} // namespace interface

// The top of the scene renderer: owns the camera, the scene graph, the texture
// loader and the OpenGL state wrapper, and runs one frame per onRender on the
// drawing thread (the thread that holds the OpenGL ES context). Its life cycle
// is reported to a delegate it holds weakly; an operation that finds the
// delegate gone logs it and does nothing. Owned through shared pointers.
class Renderer final : public UpdateDispatcher, private boost::noncopyable {
public:
    // Never defined: writers hold the handle that transaction() gives for the
    // span of their write, and no transaction object exists yet.
    class Transaction;

    explicit Renderer(const boost::weak_ptr<RendererDelegate>& delegate);
    ~Renderer();

    // Once, on the drawing thread, which becomes the render thread: starts the
    // image library and the texture loader's decompression threads, and makes
    // the scene graph for the delegate's didInit to fill.
    void onInit();
    // On every surface size change: creates the camera on the first call, sets
    // the viewport and loads the projection.
    void onResize(unsigned width, unsigned height);
    // One frame: due timers, texture uploads, the view matrix, the scene update
    // and the drawing. The caller clears the buffer before and swaps after.
    void onRender();
    // Whether decoded images still wait for upload after the frames so far:
    // a frame uploads for a slice of its time only, so the caller should then
    // draw the next frame without waiting for its usual tick.
    bool hasPendingUploads();
    // Between frames: due timers fire and decoded images are uploaded for a
    // slice, as at the start of a frame, but nothing is drawn. Lets the caller
    // catch up with uploads without paying for a frame each time.
    void onLoadTextures();
    // Wall-clock time that the last frame or upload tick spent uploading: what
    // the caller takes out of a frame's length to know what drawing it cost.
    std::chrono::steady_clock::duration lastUploadTime() const;
    void onPause();
    void onInput(const input::InputEvent& event);

    void dispatchUpdate(double elapsed) override;
    // Dispatches the pending updates at once; only from the render thread.
    void dispatchNow();

    // Null (logged) until onInit made it.
    SceneGraph* sceneGraph();
    // Null (logged) until the first onResize made it.
    Camera* camera();
    // Whether the first resize has made the camera yet; asks quietly.
    bool hasCamera() const;
    // Inline: every node that draws asks for it, and it needs nothing else.
    GPU1* gpu() { return &m_gpu; }
    // Fixed at construction, so any thread may ask for it.
    interface::TextureLoader* textureLoader();
    interface::TextureLoaderRendererDelegate* textureLoaderRendererDelegate();
    // Always empty.
    boost::shared_ptr<Transaction> transaction() { return boost::shared_ptr<Transaction>(); }

    // Maps points of the node's own frame to eye coordinates; the identity
    // (logged) before the camera and the scene graph exist.
    Eigen::Matrix4f localTransformForNode(const boost::shared_ptr<Node>& node);
    // The camera's orthographic bounds expressed in the node's frame: the part
    // of the node that can be seen. All zero without an orthographic camera.
    math::Rect clipRectForNode(const boost::shared_ptr<Node>& node);

private:
    void p_init(RendererDelegate& delegate);
    void p_initImageLibrary();
    std::string p_workingDirectory();
    void p_resize(RendererDelegate& delegate, unsigned width, unsigned height);
    void p_renderScene(RendererDelegate& delegate, double elapsed);
    void p_triggerTimers();
    void p_loadTextures();
    void p_loadViewMatrix();
    void p_updateScene(RendererDelegate& delegate, double elapsed);
    void p_drawScene();

    std::unique_ptr<Renderer_Impl> m_impl;
    // Made after the implementation, so that the texture loader exists first.
    GPU1 m_gpu;
    bool m_dispatchPending;
    bool m_dispatching;
    boost::thread::id m_renderThread;
};

} // namespace renderer
} // namespace oxengine

#endif
