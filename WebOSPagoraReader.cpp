// The reader's entry point: starts SDL, the settings and the JavaScript
// bridge, opens a full-screen OpenGL ES 1.1 surface and runs the event loop on
// the main thread until a quit request. The JavaScript handlers live here too.

#include "FrameTickEvent.h"
#include "WebOSOXLRDocumentViewDelegate.h"

#include "backend/oxlr/core/Page.h"
#include "backend/oxlr/core/Substream.h"
#include "backend/oxlr/core/Thumbnail.h"
#include "client/OXLRMemoryMapped.h"
#include "oxengine/core/AtomicFileWriter.h"
#include "oxengine/core/CommonProperties.h"
#include "oxengine/core/MemoryMappedFile.h"
#include "oxengine/input/InputEvent.h"
#include "oxengine/renderer/Renderer.h"
#include "oxengine/util/LockTimeout.h"
#include "oxengine/util/Log.h"
#include "platform/pdl/PDL.h"
#include "platform/pdl/TerminationRequest.h"

#include <GLES/gl.h>
#include <SDL/SDL.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/locks.hpp>
#include <boost/weak_ptr.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include <pthread.h>
#include <unistd.h>

#define SHELL_LOG(function, level, ...) ::oxengine::util::log(__FILE__, __LINE__, (function), (level), __VA_ARGS__)

using oxengine::util::kLogDebug;
using oxengine::util::kLogError;
using oxengine::util::kLogInfo;

// --- shell globals

SDL_Surface* g_surface = nullptr;
boost::shared_ptr<WebOSOXLRDocumentViewDelegate> g_delegate;
boost::shared_ptr<oxengine::renderer::Renderer> g_renderer;
boost::shared_ptr<OXLRMemoryMapped> g_document;
SDL_TimerID g_frameTimerId = nullptr;
// Shared with SDL's timer thread and set by the handlers; a stale value costs
// at most one frame tick or one more event before the loop goes idle.
std::atomic<bool> g_drawing(false);
std::atomic<bool> g_paused(true);
// The window is out of the foreground. Kept apart from g_paused, which only
// JavaScript sets and clears: the window coming back must not undo a pause,
// nor a resume bring drawing back to a window that is gone.
bool g_inBackground = false;

namespace {

const Uint32 kFrameInterval = 30; // milliseconds
// A frame tick waits in SDL's queue: set when one is posted, cleared when the
// loop takes it. While the main thread is held elsewhere (a handler waiting
// for a full output) the timer would otherwise fill the queue with ticks,
// each a frame drawn before a quit queued behind them.
std::atomic<bool> g_frameTickQueued(false);
// While decoded images wait for upload, the ticks after a frame only upload,
// for this long or for as long as drawing the frame took, whichever is
// longer: each frame drawn then costs the uploads its drawing time and more,
// as the next upload waits for the rasteriser to finish that frame, and a
// frame slower than the interval (a large window on a busy machine) would
// otherwise follow the last one at once and leave the uploads one slice per
// frame.
const std::chrono::milliseconds kLoadingFrameInterval(100);
std::chrono::steady_clock::time_point g_lastFrameEnded;
std::chrono::steady_clock::duration g_lastFrameDrawingTime;
const int kContextMajorVersionAttribute = 17;
const int kContextMinorVersionAttribute = 18;

int threadNumber()
{
    return static_cast<int>(pthread_self());
}

// Reads an int as an input stream does: leading blanks skipped, a sign
// allowed, the number must start the text, anything after it is ignored.
bool readIndex(const char* text, int& value)
{
    if (text == nullptr)
        return false;
    std::istringstream stream(text);
    stream >> value;
    return !stream.fail();
}

const char* parameter(PDL_JSParameters* params, int index)
{
    const char* text = PDL_GetJSParamString(params, index);
    return text != nullptr ? text : "";
}

} // namespace

// --- frames

namespace {

bool isEndRequested()
{
    return oxplatform::TerminationRequest::instance().isRequested();
}

// Posts a tick unless one waits already.
void postFrameTick()
{
    if (g_frameTickQueued.exchange(true))
        return;
    SDL_Event tick;
    tick.type = SDL_USEREVENT;
    tick.user.code = kFrameTickCode;
    tick.user.data1 = nullptr;
    tick.user.data2 = nullptr;
    if (SDL_PushEvent(&tick) != 0)
        g_frameTickQueued = false;
}

// True for a frame tick, which is then no longer queued.
bool takeFrameTick(const SDL_Event& event)
{
    if (event.type != SDL_USEREVENT || event.user.code != kFrameTickCode)
        return false;
    g_frameTickQueued = false;
    return true;
}

} // namespace

Uint32 frame_timer_callback(Uint32 interval, void*)
{
    if (!g_drawing)
        postFrameTick();
    return interval;
}

void stop_frame_timer()
{
    if (g_frameTimerId == nullptr)
        return;
    if (!SDL_RemoveTimer(g_frameTimerId)) {
        SHELL_LOG("stop_frame_timer", kLogError, "Unable to remove frame update timer with id %d",
                  static_cast<int>(reinterpret_cast<intptr_t>(g_frameTimerId)));
    }
    g_frameTimerId = nullptr;
}

void start_frame_timer()
{
    stop_frame_timer();
    g_frameTimerId = SDL_AddTimer(kFrameInterval, frame_timer_callback, nullptr);
    if (g_frameTimerId == nullptr)
        SHELL_LOG("start_frame_timer", kLogError, "Unable to start frame update timer");
}

void resize(int width, int height)
{
    SHELL_LOG("resize", kLogDebug, "Setting renderer size to %d x %d", width, height);
    if (g_renderer)
        g_renderer->onResize(static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void render_frame()
{
    glClear(GL_COLOR_BUFFER_BIT);
    if (g_renderer)
        g_renderer->onRender();
}

// --- JavaScript handlers

namespace {

// Wakes the idle loop and, with a surface, lays the view out again at the
// surface's size. An activation without SDL_APPACTIVE leaves the frame timer
// alone.
void post_wake_and_resize()
{
    SDL_Event event;
    event.type = SDL_ACTIVEEVENT;
    event.active.gain = 1;
    event.active.state = 0;
    SDL_PushEvent(&event);
    if (g_surface != nullptr) {
        SDL_Event resizeEvent;
        resizeEvent.type = SDL_VIDEORESIZE;
        resizeEvent.resize.w = g_surface->w;
        resizeEvent.resize.h = g_surface->h;
        SDL_PushEvent(&resizeEvent);
    }
}

bool hasOpenDocument()
{
    return g_delegate && g_document;
}

PDL_bool js_pause(PDL_JSParameters*)
{
    g_paused = true;
    return PDL_TRUE;
}

PDL_bool js_resume(PDL_JSParameters*)
{
    g_paused = false;
    post_wake_and_resize();
    return PDL_TRUE;
}

// What a path names, in words, for the record that refuses to open it.
const char* fileKindText(boost::filesystem::file_type type)
{
    switch (type) {
    case boost::filesystem::directory_file:
        return "a folder";
    case boost::filesystem::fifo_file:
        return "a named pipe";
    case boost::filesystem::socket_file:
        return "a socket";
    case boost::filesystem::character_file:
        return "a character device";
    case boost::filesystem::block_file:
        return "a block device";
    default:
        return "of an unknown kind";
    }
}

// Only a regular file can hold a document. Anything else is refused before it
// is opened: opening a named pipe waits for a writer, and a device may wait too.
bool isDocumentFile(const std::string& path)
{
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(path, error);
    switch (status.type()) {
    case boost::filesystem::regular_file:
        return true;
    case boost::filesystem::file_not_found:
        SHELL_LOG("open", kLogError, "File '%s' does not exist.", path.c_str());
        return false;
    case boost::filesystem::status_error:
        // Not knowing is not the same as missing: the file may well be there.
        SHELL_LOG("open", kLogError, "Unable to check file '%s': %s.", path.c_str(), error.message().c_str());
        return false;
    default:
        SHELL_LOG("open", kLogError, "File '%s' is %s, not a regular file.", path.c_str(), fileKindText(status.type()));
        return false;
    }
}

// A page of no size, or of a size no page has, leaves the viewer no scale to
// draw it at nor to take touches on it by: the document cannot be read.
bool hasPagesOfReadableSize(const OXLRMemoryMapped& document, const std::string& path)
{
    const int index = document.firstPageOutOfSizeBounds();
    if (index < 0)
        return true;
    const KRMultiLayerRaster::Document_FloatSize& size = document.pageAtIndex(index)->message().size();
    // Nine digits tell every float from its neighbours: a side just past a
    // bound reads as past it.
    SHELL_LOG("open", kLogError, "File '%s' has page %d of %.9g x %.9g units, a size no page can have.", path.c_str(),
              index, static_cast<double>(size.width()), static_cast<double>(size.height()));
    return false;
}

// A document that did not load answers no pages: shown, it would put a blank
// reader in place of the document the user was reading.
bool isReadableDocument(const OXLRMemoryMapped& document, const std::string& path)
{
    if (!document.isLoaded()) {
        SHELL_LOG("open", kLogError, "File '%s' cannot be mapped.", path.c_str());
        return false;
    }
    if (!document.hasTableOfContents()) {
        SHELL_LOG("open", kLogError, "File '%s' has a table of contents that does not parse.", path.c_str());
        return false;
    }
    return hasPagesOfReadableSize(document, path);
}

bool openDocument(PDL_JSParameters* params)
{
    if (PDL_GetNumJSParams(params) != 1) {
        SHELL_LOG("open", kLogError, "Invalid number of parameters (open)");
        return false;
    }
    const std::string path = parameter(params, 0);
    SHELL_LOG("open", kLogInfo, "Trying to load oxlr file '%s'", path.c_str());
    if (!isDocumentFile(path))
        return false;
    const boost::shared_ptr<oxengine::core::MemoryMappedFile> file =
        boost::make_shared<oxengine::core::MemoryMappedFile>(path, "r");
    const boost::shared_ptr<OXLRMemoryMapped> document = boost::make_shared<OXLRMemoryMapped>(file, true);
    if (!isReadableDocument(*document, path))
        return false;
    g_document = document;
    if (!g_delegate)
        g_delegate = boost::make_shared<WebOSOXLRDocumentViewDelegate>();
    if (!g_renderer) {
        g_renderer = boost::make_shared<oxengine::renderer::Renderer>(
            boost::weak_ptr<oxengine::renderer::RendererDelegate>(g_delegate));
        g_renderer->onInit();
    }
    g_delegate->setDocument(g_document);
    SHELL_LOG("open", kLogInfo, "Successfully opened oxlr file '%s'", path.c_str());
    post_wake_and_resize();
    return true;
}

// The document clamps a page index into its pages; the JavaScript side must
// never get another page's data than the one it asked for.
bool isPageOfOpenDocument(const char* function, const char* doing, int pageIndex)
{
    const int count = g_document->numberOfPages();
    if (pageIndex >= 0 && pageIndex < count)
        return true;
    SHELL_LOG(function, kLogError, "No page %d while %s, the document has %d pages", pageIndex, doing, count);
    return false;
}

bool saveThumbnail(PDL_JSParameters* params)
{
    const char* const function = "saveThumbnail";
    if (!hasOpenDocument()) {
        SHELL_LOG(function, kLogError, "No file opened, can't save thumbnail");
        return false;
    }
    if (PDL_GetNumJSParams(params) != 3) {
        SHELL_LOG(function, kLogError, "Invalid number of parameters while saving thumbnail");
        return false;
    }
    SHELL_LOG(function, kLogInfo, "Trying to save thumbnail %s of page %s in file %s", parameter(params, 1),
              parameter(params, 0), parameter(params, 2));
    int pageIndex = 0;
    if (!readIndex(PDL_GetJSParamString(params, 0), pageIndex)) {
        SHELL_LOG(function, kLogError, "Invalid page index (%s) while saving thumbnail", parameter(params, 0));
        return false;
    }
    int thumbnailIndex = 0;
    if (!readIndex(PDL_GetJSParamString(params, 1), thumbnailIndex)) {
        SHELL_LOG(function, kLogError, "Invalid thumbnail index (%s) while saving thumbnail", parameter(params, 1));
        return false;
    }
    if (!isPageOfOpenDocument(function, "saving thumbnail", pageIndex))
        return false;
    const boost::shared_ptr<oxlr::core::Page> page = g_document->pageAtIndex(pageIndex);
    if (!page) {
        SHELL_LOG(function, kLogError, "Failed retrieving page %s while saving thumbnail", parameter(params, 0));
        return false;
    }
    if (thumbnailIndex < 0 || thumbnailIndex >= page->message().thumbnail_size()) {
        SHELL_LOG(function, kLogError, "Failed retrieving thumbnail %s of page %s", parameter(params, 1),
                  parameter(params, 0));
        return false;
    }
    const boost::shared_ptr<oxlr::core::Thumbnail> thumbnail =
        boost::make_shared<oxlr::core::Thumbnail>(page->message().thumbnail(thumbnailIndex));
    const boost::shared_ptr<oxlr::core::Substream> data =
        boost::make_shared<oxlr::core::Substream>(thumbnail->message().data());
    const oxlr::core::Buffer bytes = g_document->bufferWithSubstream(data);
    // A save writes a new file and renames it over its target: over the open
    // document it would put a thumbnail where the document was.
    if (g_document->isSameFileAs(parameter(params, 2))) {
        SHELL_LOG(function, kLogError, "Refusing to save thumbnail %s of page %s over the open document %s",
                  parameter(params, 1), parameter(params, 0), parameter(params, 2));
        return false;
    }
    boost::system::error_code error;
    if (!oxengine::core::AtomicFileWriter::write(parameter(params, 2), bytes.data, static_cast<size_t>(bytes.size),
                                                 error)) {
        SHELL_LOG(function, kLogError, "Failed saving image thumbnail %s of page %s", parameter(params, 1),
                  parameter(params, 0));
        return false;
    }
    SHELL_LOG(function, kLogInfo, "Succesfully saved thumbnail %s of page %s in file %s", parameter(params, 1),
              parameter(params, 0), parameter(params, 2));
    return true;
}

// The index of a page of the open document, for a handler that takes just that.
bool readPageIndexParameter(PDL_JSParameters* params, const char* function, const char* doing, int& pageIndex)
{
    if (!hasOpenDocument()) {
        SHELL_LOG(function, kLogError, "No file opened while %s", doing);
        return false;
    }
    if (PDL_GetNumJSParams(params) != 1) {
        SHELL_LOG(function, kLogError, "Invalid number of parameters while %s", doing);
        return false;
    }
    if (!readIndex(PDL_GetJSParamString(params, 0), pageIndex)) {
        SHELL_LOG(function, kLogError, "Invalid page index (%s) while %s", parameter(params, 0), doing);
        return false;
    }
    return isPageOfOpenDocument(function, doing, pageIndex);
}

bool setPageIndex(PDL_JSParameters* params)
{
    int pageIndex = 0;
    if (!readPageIndexParameter(params, "setPageIndex", "setting page index", pageIndex))
        return false;
    g_delegate->setPageIndex(pageIndex);
    return true;
}

bool getPageSize(PDL_JSParameters* params)
{
    int pageIndex = 0;
    if (!readPageIndexParameter(params, "getPageSize", "getting page size", pageIndex))
        return false;
    const Eigen::Vector2f size = g_delegate->pageSize(pageIndex);
    std::ostringstream reply;
    reply << size.x() << " " << size.y();
    PDL_JSReply(params, reply.str().c_str());
    return true;
}

// No exception leaves a handler: it is logged under the handler's name and
// the call is refused. A document that fails to open leaves the previous one.
template <bool (*handler)(PDL_JSParameters*)>
PDL_bool guarded(const char* name, PDL_JSParameters* params)
{
    try {
        return handler(params) ? PDL_TRUE : PDL_FALSE;
    } catch (const std::exception& e) {
        SHELL_LOG(name, kLogError, "Exception in %s: %s", name, e.what());
    } catch (...) {
        SHELL_LOG(name, kLogError, "Unknown exception in %s", name);
    }
    return PDL_FALSE;
}

PDL_bool js_open(PDL_JSParameters* params)
{
    return guarded<openDocument>("open", params);
}

PDL_bool js_saveThumbnail(PDL_JSParameters* params)
{
    return guarded<saveThumbnail>("saveThumbnail", params);
}

PDL_bool js_setPageIndex(PDL_JSParameters* params)
{
    return guarded<setPageIndex>("setPageIndex", params);
}

PDL_bool js_getPageSize(PDL_JSParameters* params)
{
    return guarded<getPageSize>("getPageSize", params);
}

} // namespace

// --- start-up

namespace {

void fillCommonProperties()
{
    SHELL_LOG("main", kLogDebug, "Init common properties\n");
    oxengine::core::CommonProperties* properties = oxengine::core::CommonProperties::getInstance();
    if (properties == nullptr)
        return;
    long processors = sysconf(_SC_NPROCESSORS_CONF);
    if (processors < 1)
        processors = 1;
    boost::unique_lock<boost::timed_mutex> lock(properties->mutex(), oxengine::util::lockDeadline());
    properties->put(oxengine::core::CommonProperties::kWorkingDirectoryKey, "./");
    properties->put(oxengine::core::CommonProperties::kNumConfProcessorsKey, static_cast<int>(processors));
}

void registerJSHandlers()
{
    PDL_Init(0);
    PDL_RegisterJSHandler("pause", js_pause);
    PDL_RegisterJSHandler("resume", js_resume);
    PDL_RegisterJSHandler("open", js_open);
    PDL_RegisterJSHandler("saveThumbnail", js_saveThumbnail);
    PDL_RegisterJSHandler("setPageIndex", js_setPageIndex);
    PDL_RegisterJSHandler("getPageSize", js_getPageSize);
    PDL_JSRegistrationComplete();
}

} // namespace

// --- the event loop

namespace {

const char* pressedText(Uint8 state)
{
    return state == SDL_PRESSED ? "SDL_PRESSED" : "SDL_RELEASED";
}

// SDL reports each finger as a mouse device, identified by its index.
void dispatchTouch(int32_t action, int x, int y, int id)
{
    oxengine::input::InputEvent touch;
    touch.action = action;
    touch.actionIndex = 0;
    oxengine::input::InputEvent::Pointer pointer;
    pointer.x = static_cast<float>(x);
    pointer.y = static_cast<float>(g_surface->h - y);
    pointer.id = id;
    touch.pointers.push_back(pointer);
    touch.time = boost::posix_time::microsec_clock::universal_time();
    if (g_delegate)
        g_delegate->onInputEvent(touch);
}

void handleMouseMotion(const SDL_MouseMotionEvent& motion)
{
    SHELL_LOG("main", kLogDebug, "\nSDL_MOUSEMOTION \n");
    SHELL_LOG("main", kLogInfo, "Mouse motion event x=%d, y=%d, state=%d for id=%d", motion.x, motion.y, motion.state,
              motion.which);
    dispatchTouch(oxengine::input::InputEvent::ACTION_MOVE, motion.x, motion.y, motion.which);
    SHELL_LOG("main", kLogInfo, "Mouse motion event x=%d, y=%d, state=%d for id=%d done", motion.x, motion.y,
              motion.state, motion.which);
}

// Only the left button stands for a finger: SDL reports each notch of the
// wheel as a press and a release of button 4 or 5, which would tap and zoom.
void handleMouseButton(const SDL_MouseButtonEvent& button)
{
    if (button.button != SDL_BUTTON_LEFT)
        return;
    if (button.type == SDL_MOUSEBUTTONDOWN) {
        SHELL_LOG("main", kLogInfo, "Mouse button down event x=%d, y=%d, state=%s for id=%d", button.x, button.y,
                  pressedText(button.state), button.which);
        dispatchTouch(oxengine::input::InputEvent::ACTION_DOWN, button.x, button.y, button.which);
        SHELL_LOG("main", kLogInfo, "Mouse button down event x=%d, y=%d, state=%s for id=%d done", button.x,
                  button.y, pressedText(button.state), button.which);
    } else {
        SHELL_LOG("main", kLogInfo, "Mouse button up event x=%d, y=%d, state=%s for id=%d", button.x, button.y,
                  pressedText(button.state), button.which);
        dispatchTouch(oxengine::input::InputEvent::ACTION_UP, button.x, button.y, button.which);
        SHELL_LOG("main", kLogInfo, "Mouse button up event x=%d, y=%d, state=%s for id=%d done", button.x, button.y,
                  pressedText(button.state), button.which);
    }
}

void drawFrameTick()
{
    g_drawing = true;
    glClear(GL_COLOR_BUFFER_BIT);
    if (g_renderer)
        g_renderer->onRender();
    SDL_GL_SwapBuffers();
    g_drawing = false;
}

void loadTexturesForTick()
{
    g_drawing = true;
    if (g_renderer)
        g_renderer->onLoadTextures();
    g_drawing = false;
}

// A frame uploads textures for a slice of its time only. While some still
// wait, the next tick is queued at once rather than left to the timer: it
// goes to the back of the queue, so the input and the JavaScript calls that
// came meanwhile are still handled first. One queued tick is enough.
void followWithFrameWhileUploadsWait()
{
    if (g_renderer && g_renderer->hasPendingUploads())
        postFrameTick();
}

// Draws a frame, or, while decoded images wait and the last frame ended less
// than the loading interval (or its own drawing time) ago, only uploads; then
// asks for the next tick at once if images still wait. Nothing once the
// program has been asked to end: the quit is on its way.
void runFrameTick()
{
    if (isEndRequested())
        return;
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    const std::chrono::steady_clock::duration uploadsOnlyFor =
        std::max<std::chrono::steady_clock::duration>(kLoadingFrameInterval, g_lastFrameDrawingTime);
    if (g_renderer && g_renderer->hasPendingUploads() && now - g_lastFrameEnded < uploadsOnlyFor) {
        loadTexturesForTick();
    } else {
        drawFrameTick();
        g_lastFrameEnded = std::chrono::steady_clock::now();
        g_lastFrameDrawingTime = g_lastFrameEnded - now;
        if (g_renderer)
            g_lastFrameDrawingTime -= g_renderer->lastUploadTime();
    }
    followWithFrameWhileUploadsWait();
}

bool isForegroundChange(const SDL_ActiveEvent& active)
{
    return (active.state & SDL_APPACTIVE) != 0;
}

// The frame timer runs exactly while the window is in the foreground, whether
// or not JavaScript has paused the reader.
void followForeground(const SDL_ActiveEvent& active)
{
    if (active.gain == 0) {
        g_inBackground = true;
        stop_frame_timer();
        return;
    }
    g_inBackground = false;
    SHELL_LOG("main", kLogInfo, "Restart frame update timer.");
    start_frame_timer();
}

bool isDrawingDue()
{
    return g_delegate && !g_paused && !g_inBackground;
}

// Everything but frame ticks at the active level.
void handleActiveEvent(SDL_Event& event)
{
    SHELL_LOG("main", kLogDebug, "Event.type:%d\n", event.type);
    switch (event.type) {
    case SDL_ACTIVEEVENT:
        if (isForegroundChange(event.active)) {
            SHELL_LOG("main", kLogInfo, "Processing ACTIVEEVENT event in thread %d", threadNumber());
            followForeground(event.active);
        }
        break;
    case SDL_KEYDOWN:
        SHELL_LOG("main", kLogDebug, "Received keydown event ");
        if (event.key.keysym.sym == SDLK_ESCAPE)
            event.type = SDL_QUIT;
        break;
    case SDL_MOUSEMOTION:
        handleMouseMotion(event.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        handleMouseButton(event.button);
        break;
    case SDL_VIDEORESIZE:
        SHELL_LOG("main", kLogInfo, "Processing VIDEORESIZE event in thread %d, new size is %d, %d", threadNumber(),
                  event.resize.w, event.resize.h);
        resize(event.resize.w, event.resize.h);
        break;
    default:
        break;
    }
}

// An event while paused, out of the foreground or before the first document;
// false for a quit.
bool handleIdleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_ACTIVEEVENT:
        SHELL_LOG("main", kLogInfo, "Processing ACTIVEEVENT event in thread %d", threadNumber());
        if (isForegroundChange(event.active))
            followForeground(event.active);
        return true;
    case SDL_VIDEOEXPOSE:
        render_frame();
        return true;
    case SDL_QUIT:
        return false;
    default:
        takeFrameTick(event);
        return true;
    }
}

// Waits while paused, out of the foreground or before the first document;
// returns false on a quit.
bool runIdleLevel(SDL_Event& event)
{
    SDL_WaitEvent(&event);
    return handleIdleEvent(event);
}

// Draws a frame per tick and turns mouse events into touches until paused,
// out of the foreground or a quit; returns false on a quit. A finger still
// down when the loop stops taking touches is cancelled: its release may never
// come, or come to the idle level, which drops it. A pause takes effect at
// once: JavaScript's handlers run inside the wait, and the event that the wait
// then returns came after the pause, so the idle level has it.
bool runActiveLevel(SDL_Event& event)
{
    SHELL_LOG("main", kLogInfo, "Wating for event");
    for (;;) {
        if (SDL_WaitEvent(&event) == 0)
            return true;
        if (!isDrawingDue()) {
            g_delegate->cancelTouch();
            return handleIdleEvent(event);
        }
        if (event.type == SDL_USEREVENT) {
            if (takeFrameTick(event))
                runFrameTick();
        } else {
            handleActiveEvent(event);
        }
        if (event.type == SDL_QUIT)
            return false;
        if (!isDrawingDue()) {
            g_delegate->cancelTouch();
            return true;
        }
    }
}

void runEventLoop()
{
    SDL_Event event;
    event.type = SDL_NOEVENT;
    for (;;) {
        const bool goOn = isDrawingDue() ? runActiveLevel(event) : runIdleLevel(event);
        if (!goOn)
            return;
    }
}

// The page views load textures through the renderer on their own worker
// threads: they are stopped while the renderer they use still exists.
void stopScene()
{
    if (g_delegate)
        g_delegate->stop();
}

// The document, the renderer and the delegate go in the order they would go
// at exit, but before main returns: at exit the engine's singletons, whose
// locks the scene still takes as it goes, may already have been destroyed.
void releaseScene()
{
    g_document.reset();
    g_renderer.reset();
    g_delegate.reset();
}

// Making the surface is the costliest step of the start: the GL driver is
// loaded and set up then, some 70 ms on two idle cores and several times
// that on a loaded machine. A program asked to end before it begins has no
// use for it.
void makeSurfaceAndRun()
{
    SDL_GL_SetAttribute(static_cast<SDL_GLattr>(kContextMajorVersionAttribute), 1);
    SDL_GL_SetAttribute(static_cast<SDL_GLattr>(kContextMinorVersionAttribute), 1);
    g_surface = SDL_SetVideoMode(0, 0, 0, SDL_OPENGL);
    if (g_surface == nullptr) {
        SHELL_LOG("main", kLogError, "Unable to create SDL Surface.");
        std::exit(1);
    }
    SHELL_LOG("main", kLogDebug, "Surface created with dimensions %d, %d", g_surface->w, g_surface->h);
    resize(g_surface->w, g_surface->h);
    start_frame_timer();
    runEventLoop();
}

} // namespace

int main(int, char**)
{
    // Before anything else, and until the end: SIGTERM and SIGINT, whenever
    // they come, end the program in order with status 0. One that comes
    // before the surface is made skips it and the event loop; one that comes
    // later, before the event loop runs, ends it at its first wait.
    oxplatform::TerminationRequest::instance().install();
    try {
        SHELL_LOG("main", kLogDebug, "Starting PagoraReader webos\n");
        // Standard output is the JavaScript bridge's: why the reader cannot
        // start goes to the one who started it.
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
            SHELL_LOG("main", kLogError, "Could not init SDL: %s", SDL_GetError());
            std::fprintf(stderr, "Could not init SDL: %s\n", SDL_GetError());
            std::exit(1);
        }
        fillCommonProperties();
        registerJSHandlers();
        if (isEndRequested())
            SHELL_LOG("main", kLogInfo, "Asked to end before the surface was made: none is made.");
        else
            makeSurfaceAndRun();
    } catch (const std::exception& e) {
        SHELL_LOG("main", kLogError, "Did catch an exception %s", e.what());
    } catch (...) {
        SHELL_LOG("main", kLogError, "Did catch an unknown exception.");
    }
    stopScene();
    PDL_Quit();
    SDL_Quit();
    releaseScene();
    return 0;
}
