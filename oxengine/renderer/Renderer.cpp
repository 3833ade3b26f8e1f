#include "oxengine/renderer/Renderer.h"

#include "oxengine/core/CommonProperties.h"
#include "oxengine/core/ImageLibrary.h"
#include "oxengine/core/TimerScheduler.h"
#include "oxengine/renderer/Camera.h"
#include "oxengine/renderer/GPU1.h"
#include "oxengine/renderer/RendererDelegate.h"
#include "oxengine/renderer/SceneGraph.h"
#include "oxengine/renderer/TextureLoader.h"
#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"

#include <boost/make_shared.hpp>
#include <boost/optional.hpp>
#include <boost/thread/locks.hpp>

#include <Eigen/LU>

#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <string>

// Records written from the private steps carry the name of the operation the
// step belongs to, so that a frame's messages all read "onRender".
#define OX_LOG_IN(function, level, ...) ::oxengine::util::log(__FILE__, __LINE__, (function), (level), __VA_ARGS__)

namespace oxengine {
namespace renderer {

namespace {

// clock() counts processor time of the whole process, so an idle process
// sees short frames: the scene moves by work done, not by wall time.
double secondsOfProcessorTime(std::clock_t ticks)
{
    return static_cast<double>(ticks) / CLOCKS_PER_SEC;
}

double secondsSince(std::clock_t start)
{
    return secondsOfProcessorTime(std::clock() - start);
}

// The single-precision 0.04 widened to double: a phase of exactly 40 ms is slow.
bool isSlowPhase(double seconds)
{
    const float kSlowPhaseSeconds = 0.04f;
    return seconds > kSlowPhaseSeconds;
}

const char* const kNoSceneGraph = "trying to access scene graph but renderer has not been created it yet.";
const char* const kNoCamera = "trying to access camera but renderer has not been created it yet.";

} // namespace

class Renderer_Impl {
public:
    explicit Renderer_Impl(const boost::weak_ptr<RendererDelegate>& delegate);
    ~Renderer_Impl();

    // Releases the scene, the camera, the delegate and the loader, in this order.
    void release();

    boost::shared_ptr<TextureLoader> textureLoader;
    std::clock_t frameStamp;
    std::chrono::steady_clock::duration lastUploadTime;
    std::unique_ptr<Camera> camera;
    std::unique_ptr<SceneGraph> sceneGraph;
    boost::weak_ptr<RendererDelegate> delegate;
};

Renderer_Impl::Renderer_Impl(const boost::weak_ptr<RendererDelegate>& delegate)
    : textureLoader(boost::make_shared<TextureLoader>())
    , frameStamp(std::clock())
    , lastUploadTime(std::chrono::steady_clock::duration::zero())
    , delegate(delegate)
{
}

Renderer_Impl::~Renderer_Impl()
{
    release();
}

void Renderer_Impl::release()
{
    // The records name the destructor: the renderer's destructor only brings
    // this release forward. The scene goes before the camera and the loader:
    // releasing the tree may still hand texture names back to the loader.
    if (sceneGraph) {
        OX_LOG_IN("~Renderer_Impl", util::kLogInfo, "Destroying scene.");
        sceneGraph.reset();
    }
    if (camera) {
        OX_LOG_IN("~Renderer_Impl", util::kLogInfo, "Destroying camera.");
        camera.reset();
    }
    delegate.reset();
    // Its workers are joined here, so the loader goes on this thread and not
    // on a worker's that happens to be handing it a result. The texture it
    // keeps bound goes first, while the loader can still take its name back.
    if (textureLoader) {
        textureLoader->stopWorkers();
        textureLoader->dropPendingUploads();
        textureLoader->releaseBoundTexture();
    }
    textureLoader.reset();
}

Renderer::Renderer(const boost::weak_ptr<RendererDelegate>& delegate)
    : m_impl(new Renderer_Impl(delegate))
    , m_gpu()
    , m_dispatchPending(false)
    , m_dispatching(false)
{
    OX_LOG_DEBUG("Creating Renderer");
}

Renderer::~Renderer()
{
    OX_LOG_INFO("Renderer destruction success.");
    m_renderThread = boost::thread::id();
    // Released while the implementation is still in place: releasing the tree
    // stops and joins the page views' workers, which reach the texture loader
    // through this renderer until they have stopped.
    m_impl->release();
    m_impl.reset();
}

// --- life cycle

void Renderer::onInit()
{
    OX_LOG_DEBUG("Lock delegate.");
    boost::shared_ptr<RendererDelegate> delegate = m_impl->delegate.lock();
    if (!delegate) {
        OX_LOG_ERROR("Renderer delegate is null, unable to perform onInit()");
        return;
    }
    try {
        p_init(*delegate);
    } catch (const boost::bad_weak_ptr&) {
        OX_LOG_ERROR("Renderer delegate has been deleted while renderer was alive, unable to perform onInit()");
    }
}

void Renderer::p_init(RendererDelegate& delegate)
{
    const std::clock_t start = std::clock();
    OX_LOG_IN("onInit", util::kLogInfo, "Renderer::onInit().");
    m_renderThread = boost::this_thread::get_id();

    OX_LOG_IN("onInit", util::kLogDebug, "Init magick");
    p_initImageLibrary();

    OX_LOG_IN("onInit", util::kLogDebug, "delegate willInit");
    delegate.willInit(this);

    OX_LOG_IN("onInit", util::kLogDebug, "Init texture loader.");
    static_cast<interface::TextureLoader&>(*m_impl->textureLoader).init();

    if (!m_impl->sceneGraph) {
        OX_LOG_IN("onInit", util::kLogDebug, "Creating scene graph.");
        m_impl->sceneGraph.reset(new SceneGraph());
    }

    OX_LOG_IN("onInit", util::kLogDebug, "delegate didInit");
    delegate.didInit(this);

    OX_LOG_IN("onInit", util::kLogInfo, "Renderer::onInit() elapsed time %fs", secondsSince(start));
}

void Renderer::p_initImageLibrary()
{
    try {
        core::ImageLibrary::start(p_workingDirectory());
    } catch (const std::exception& error) {
        OX_LOG_IN("onInit", util::kLogError, "Unable to initialize image magick c-lib, %s", error.what());
    }
}

std::string Renderer::p_workingDirectory()
{
    core::CommonProperties* properties = core::CommonProperties::getInstance();
    if (!properties)
        return std::string();
    // The settings are written once at start-up and only read afterwards, so a
    // lock that cannot be had in time is no reason to leave the library unset.
    boost::unique_lock<boost::timed_mutex> lock(properties->mutex(), util::lockDeadline());
    boost::optional<std::string> directory =
        properties->get_optional<std::string>(core::CommonProperties::kWorkingDirectoryKey);
    if (!directory) {
        OX_LOG_IN("onInit", util::kLogError, "Unable to get working directory from common properties.");
        return std::string();
    }
    return *directory;
}

void Renderer::onResize(unsigned width, unsigned height)
{
    boost::shared_ptr<RendererDelegate> delegate = m_impl->delegate.lock();
    if (!delegate) {
        OX_LOG_ERROR("Renderer delegate is null, unable to perform onResize()");
        return;
    }
    try {
        p_resize(*delegate, width, height);
    } catch (const boost::bad_weak_ptr&) {
        OX_LOG_ERROR("Renderer delegate has been deleted while renderer was alive, unable to perform onResize()");
    }
}

void Renderer::p_resize(RendererDelegate& delegate, unsigned width, unsigned height)
{
    const std::clock_t start = std::clock();
    OX_LOG_IN("onResize", util::kLogInfo, "Renderer::onResize(%d, %d).", static_cast<int>(width),
              static_cast<int>(height));
    const Eigen::Vector2f viewport(static_cast<float>(width), static_cast<float>(height));
    if (!m_impl->camera) {
        OX_LOG_IN("onResize", util::kLogDebug, "Creating camera.");
        m_impl->camera.reset(new Camera(viewport));
        delegate.willResizeTo(this, width, height);
    } else {
        OX_LOG_IN("onResize", util::kLogDebug, "Update camera view port to %dx%d", static_cast<int>(width),
                  static_cast<int>(height));
        delegate.willResizeTo(this, width, height);
        m_impl->camera->setViewport(viewport);
    }

    const Eigen::Vector2f size = m_impl->camera->viewport();
    glViewport(0, 0, static_cast<GLsizei>(size.x()), static_cast<GLsizei>(size.y()));
    // The projection changes only here; frames load the view matrix alone.
    m_gpu.setMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m_impl->camera->projectionMatrix().data());
    m_gpu.setMatrixMode(GL_MODELVIEW);

    delegate.didResizeTo(this, width, height);
    dispatchUpdate(0.0);
    OX_LOG_IN("onResize", util::kLogInfo, "Renderer::onResize() elapsed time %f.", secondsSince(start));
}

void Renderer::onPause()
{
    boost::shared_ptr<RendererDelegate> delegate = m_impl->delegate.lock();
    if (!delegate) {
        OX_LOG_ERROR("Renderer delegate is null, unable to perform onPause()");
        return;
    }
    try {
        OX_LOG_INFO("Renderer onPause().");
        delegate->willPause(this);
        delegate->didPause(this);
    } catch (const boost::bad_weak_ptr&) {
        OX_LOG_ERROR("Renderer delegate has been deleted while renderer was alive, unable to perform onPause()");
    }
}

void Renderer::onInput(const input::InputEvent& event)
{
    boost::shared_ptr<RendererDelegate> delegate = m_impl->delegate.lock();
    try {
        if (delegate)
            delegate->onInput(this, event);
        else
            OX_LOG_ERROR("Renderer delegate is null, unable to perform onInput()");
        dispatchUpdate(0.0);
    } catch (const boost::bad_weak_ptr&) {
        OX_LOG_ERROR("Renderer delegate has been deleted while renderer was alive, unable to perform onInput()");
    }
}

// --- the frame

void Renderer::onRender()
{
    const double elapsed = secondsSince(m_impl->frameStamp);
    m_impl->frameStamp = std::clock();
    // Timers fire even without a delegate: the workers and gestures that
    // wait on them do not depend on anything being drawn.
    p_triggerTimers();

    boost::shared_ptr<RendererDelegate> delegate = m_impl->delegate.lock();
    if (!delegate) {
        OX_LOG_ERROR("Renderer delegate is null, unable to perform onRender()");
        return;
    }
    try {
        p_renderScene(*delegate, elapsed);
    } catch (const boost::bad_weak_ptr&) {
        OX_LOG_ERROR("Renderer delegate has been deleted while renderer was alive, unable to perform onRender()");
    }
}

void Renderer::p_renderScene(RendererDelegate& delegate, double elapsed)
{
    p_loadTextures();
    p_loadViewMatrix();
    p_updateScene(delegate, elapsed);
    p_drawScene();
}

void Renderer::p_triggerTimers()
{
    const std::clock_t start = std::clock();
    core::TimerScheduler* scheduler = core::TimerScheduler::getInstance();
    if (scheduler)
        scheduler->onTriggerTimers();
    const double duration = secondsSince(start);
    if (isSlowPhase(duration))
        OX_LOG_IN("onRender", util::kLogWarning, "TimerScheduler::onTriggerTimers() elapsed time %f.", duration);
}

void Renderer::p_loadTextures()
{
    const std::clock_t start = std::clock();
    const std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    textureLoaderRendererDelegate()->onTextureLoad();
    m_impl->lastUploadTime = std::chrono::steady_clock::now() - began;
    const double duration = secondsSince(start);
    if (isSlowPhase(duration))
        OX_LOG_IN("onRender", util::kLogWarning, "Renderer::onTextureLoad() elapsed time %f.", duration);
}

void Renderer::onLoadTextures()
{
    p_triggerTimers();
    p_loadTextures();
}

std::chrono::steady_clock::duration Renderer::lastUploadTime() const
{
    return m_impl->lastUploadTime;
}

bool Renderer::hasPendingUploads()
{
    return textureLoaderRendererDelegate()->hasPendingUploads();
}

void Renderer::p_loadViewMatrix()
{
    if (!m_impl->camera)
        return;
    const Eigen::Matrix4f& view = m_impl->camera->viewMatrix();
    m_gpu.setMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view.data());
}

void Renderer::p_updateScene(RendererDelegate& delegate, double elapsed)
{
    const std::clock_t start = std::clock();
    SceneGraph* scene = sceneGraph();
    if (scene)
        scene->dispatchUpdate(elapsed);
    delegate.didUpdate(this, elapsed);
    // Nodes changed by the first pass or by the delegate are brought up to
    // date before they are drawn.
    dispatchUpdate(0.0);
    const double duration = secondsSince(start);
    if (isSlowPhase(duration))
        OX_LOG_IN("onRender", util::kLogWarning, "Renderer::onRender() scene update elapsed time %f.", duration);
}

void Renderer::p_drawScene()
{
    const std::clock_t start = std::clock();
    if (m_impl->sceneGraph)
        m_impl->sceneGraph->render(this);
    const double duration = secondsSince(start);
    if (isSlowPhase(duration))
        OX_LOG_IN("onRender", util::kLogWarning, "Renderer::onRender() scene rendering time %f.", duration);
}

// --- updates

void Renderer::dispatchUpdate(double elapsed)
{
    if (m_impl->sceneGraph)
        m_impl->sceneGraph->dispatchUpdate(elapsed);
}

void Renderer::dispatchNow()
{
    if (boost::this_thread::get_id() != m_renderThread) {
        OX_LOG_DEBUG("Can't dispatch transaction from another thread");
        return;
    }
    m_dispatchPending = false;
    m_dispatching = true;
    dispatchUpdate(0.0);
    m_dispatching = false;
}

// --- accessors

SceneGraph* Renderer::sceneGraph()
{
    if (!m_impl->sceneGraph)
        OX_LOG_ERROR("%s", kNoSceneGraph);
    return m_impl->sceneGraph.get();
}

Camera* Renderer::camera()
{
    if (!m_impl->camera)
        OX_LOG_ERROR("%s", kNoCamera);
    return m_impl->camera.get();
}

interface::TextureLoader* Renderer::textureLoader()
{
    return m_impl->textureLoader.get();
}

interface::TextureLoaderRendererDelegate* Renderer::textureLoaderRendererDelegate()
{
    return m_impl->textureLoader.get();
}

// --- geometry

Eigen::Matrix4f Renderer::localTransformForNode(const boost::shared_ptr<Node>& node)
{
    if (!m_impl->camera || !m_impl->sceneGraph) {
        if (!m_impl->camera)
            OX_LOG_ERROR("%s", kNoCamera);
        if (!m_impl->sceneGraph)
            OX_LOG_ERROR("%s", kNoSceneGraph);
        return Eigen::Matrix4f::Identity();
    }
    return m_impl->camera->viewMatrix() * m_impl->sceneGraph->localTransformForNode(node);
}

bool Renderer::hasCamera() const
{
    return static_cast<bool>(m_impl->camera);
}

math::Rect Renderer::clipRectForNode(const boost::shared_ptr<Node>& node)
{
    if (!m_impl->camera) {
        OX_LOG_ERROR("%s", kNoCamera);
        return math::Rect(0.0f, 0.0f, 0.0f, 0.0f);
    }
    Camera& eye = *m_impl->camera;
    if (eye.projectionType() != Camera::PROJECTION_ORTHOGRAPHIC)
        return math::Rect(0.0f, 0.0f, 0.0f, 0.0f);

    const Eigen::Matrix4f toNode = localTransformForNode(node).inverse();
    const Eigen::Vector4f topLeft = toNode * Eigen::Vector4f(eye.left(), eye.top(), 0.0f, 1.0f);
    const Eigen::Vector4f bottomRight = toNode * Eigen::Vector4f(eye.right(), eye.bottom(), 0.0f, 1.0f);
    // A node scaled to nothing has no inverse transform, and nothing of it
    // can be seen: an empty clip keeps its callers from loading anything.
    if (!topLeft.allFinite() || !bottomRight.allFinite()) {
        OX_LOG_ERROR("Node transform has no inverse, its clip rectangle is empty.");
        return math::Rect(0.0f, 0.0f, 0.0f, 0.0f);
    }
    return math::Rect(topLeft.x(), topLeft.y(), bottomRight.x(), bottomRight.y());
}

} // namespace renderer
} // namespace oxengine
