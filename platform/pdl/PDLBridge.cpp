#include "platform/pdl/PDLBridge.h"

#include "platform/pdl/PDLJSParameters.h"
#include "platform/pdl/TabSeparatedLine.h"
#include "platform/pdl/TerminationRequest.h"

#include "oxengine/util/Log.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <stdio_ext.h>
#include <utility>
#include <unistd.h>

namespace oxplatform {

PDLBridge& PDLBridge::instance()
{
    static PDLBridge bridge;
    return bridge;
}

PDLBridge::PDLBridge()
    : m_inputFd(STDIN_FILENO)
    , m_outputFd(STDOUT_FILENO)
    , m_initialised(false)
    , m_runningCalls(false)
    , m_quitPending(false)
    , m_terminationNoticed(false)
    , m_outputGone(false)
    , m_stopping(false)
{
}

void PDLBridge::useFileDescriptors(int inputFd, int outputFd)
{
    m_inputFd = inputFd;
    m_outputFd = outputFd;
}

PDL_Err PDLBridge::init()
{
    if (m_initialised) {
        return PDL_ESTATE;
    }
    // The JavaScript side may go at any time, its end of the output with it:
    // a write to it must fail, which p_write takes as the side having gone.
    std::signal(SIGPIPE, SIG_IGN);
    // Asked to end, the program must not stay behind a full output, nor
    // wait for an event that may never come: the request wakes the event
    // loop, whose wait then posts the quit (runQueuedCalls). The program
    // watches from its first instruction; this only makes sure of it.
    TerminationRequest& termination = TerminationRequest::instance();
    if (!termination.install()) {
        OX_LOG_ERROR("JavaScript bridge: cannot watch for termination; a full output may hold the end");
    }
    termination.setListener([this] { p_wakeEventLoop(); });
    m_writer.setGiveUpFileDescriptor(termination.fileDescriptor());
    m_writer.setFileDescriptor(m_outputFd);
    m_outputGone = false;
    m_initialised = true;
    return PDL_NOERROR;
}

PDL_Err PDLBridge::registerHandler(const char* name, PDL_JSHandlerFunc handler)
{
    if (!m_initialised) {
        return PDL_ESTATE;
    }
    if (!name || !*name || !handler) {
        return PDL_EINVALIDINPUT;
    }
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    m_handlers[name] = handler;
    return PDL_NOERROR;
}

PDL_Err PDLBridge::registrationComplete()
{
    if (!m_initialised) {
        return PDL_ESTATE;
    }
    p_write({"ready"});
    const bool started = m_reader.start(
        m_inputFd, [this](const std::string& line) { p_enqueue({line, QueuedLine::Kind::Call}); },
        [this] { p_enqueue({std::string(), QueuedLine::Kind::TooLong}); },
        [this] { p_enqueue({std::string(), QueuedLine::Kind::EndOfInput}); });
    if (!started) {
        OX_LOG_ERROR("Could not start reading JavaScript calls");
        return PDL_EIO;
    }
    if (m_outputGone) {
        m_reader.endOnceIdle();
    }
    return PDL_NOERROR;
}

PDL_Err PDLBridge::reply(PDL_JSParameters* params, const char* text)
{
    if (!m_initialised) {
        return PDL_ESTATE;
    }
    if (!params || !text) {
        return PDL_EINVALIDINPUT;
    }
    return p_write({"reply", params->handler, text}) ? PDL_NOERROR : PDL_EIO;
}

PDL_Err PDLBridge::callJS(const char* function, const char** args, int count)
{
    if (!m_initialised) {
        return PDL_ESTATE;
    }
    if (!function || !*function || count < 0 || (count > 0 && !args)) {
        return PDL_EINVALIDINPUT;
    }
    std::vector<std::string> fields = {"call", function};
    for (int i = 0; i < count; ++i) {
        if (!args[i]) {
            return PDL_EINVALIDINPUT;
        }
        fields.push_back(args[i]);
    }
    return p_write(fields) ? PDL_NOERROR : PDL_EIO;
}

PDL_Err PDLBridge::quit()
{
    if (!m_initialised) {
        return PDL_NOERROR;
    }
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueHasRoom.notify_all();
    m_reader.stop();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear();
        m_stopping = false;
    }
    // From here on SDL may go: the request no longer reaches it.
    TerminationRequest& termination = TerminationRequest::instance();
    termination.setListener(nullptr);
    if (termination.isRequested()) {
        p_dropUnwrittenPrintedText();
    }
    termination.clear();
    m_quitPending = false;
    m_terminationNoticed = false;
    m_outputGone = false;
    {
        std::lock_guard<std::mutex> lock(m_handlersMutex);
        m_handlers.clear();
    }
    m_initialised = false;
    return PDL_NOERROR;
}

void PDLBridge::runQueuedCalls()
{
    if (m_runningCalls.exchange(true)) {
        return;
    }
    for (const QueuedLine& line : p_takeQueuedCalls()) {
        if (p_noticeTermination()) {
            break;
        }
        p_run(line);
    }
    p_noticeTermination();
    if (m_quitPending) {
        p_postQuit();
    }
    m_runningCalls = false;
}

bool PDLBridge::isWakeEvent(const SDL_Event& event) const
{
    return event.type == SDL_USEREVENT && event.user.code == kWakeEventCode && event.user.data1 == this;
}

// Reader thread. Waits while the queue is full, so a flood of calls is held
// back in the input instead of in memory.
void PDLBridge::p_enqueue(QueuedLine line)
{
    bool wasEmpty = false;
    {
        std::unique_lock<std::mutex> lock(m_queueMutex);
        m_queueHasRoom.wait(lock, [this] { return m_stopping || m_queue.size() < kMaxQueuedCalls; });
        if (m_stopping) {
            return;
        }
        wasEmpty = m_queue.empty();
        m_queue.push_back(std::move(line));
    }
    // One wake per batch: the main thread takes the whole queue when it runs
    // calls, and runs them before every wait, so a wake that SDL could not queue
    // delays the calls only until the loop next waits.
    if (wasEmpty) {
        p_wakeEventLoop();
    }
}

std::vector<PDLBridge::QueuedLine> PDLBridge::p_takeQueuedCalls()
{
    std::vector<QueuedLine> calls;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        calls.assign(m_queue.begin(), m_queue.end());
        m_queue.clear();
    }
    m_queueHasRoom.notify_all();
    return calls;
}

void PDLBridge::p_run(const QueuedLine& line)
{
    if (line.kind == QueuedLine::Kind::EndOfInput) {
        m_quitPending = true;
        return;
    }
    if (line.kind == QueuedLine::Kind::TooLong) {
        p_reportError("malformed call: line longer than " + std::to_string(LineReader::kMaxLineLength) + " bytes");
        return;
    }
    PDL_JSParameters params;
    std::vector<std::string> fields;
    std::string error;
    if (!TabSeparatedLine::decode(line.text, fields, error)) {
        p_reportError("malformed call: " + error);
        return;
    }
    params.handler = fields.front();
    if (params.handler.empty()) {
        p_reportError("malformed call: no handler name");
        return;
    }
    PDL_JSHandlerFunc handler = p_handlerNamed(params.handler);
    if (!handler) {
        p_reportError("unknown handler: " + params.handler);
        return;
    }
    params.params.assign(fields.begin() + 1, fields.end());
    const PDL_bool result = p_invoke(handler, params);
    p_write({"result", params.handler, result ? "true" : "false"});
}

// A handler that throws counts as a refusal; the exception stops here so that
// the event loop that ran it goes on.
PDL_bool PDLBridge::p_invoke(PDL_JSHandlerFunc handler, PDL_JSParameters& params)
{
    try {
        return handler(&params) ? PDL_TRUE : PDL_FALSE;
    } catch (const std::exception& e) {
        p_reportError("handler " + params.handler + " threw: " + e.what());
    } catch (...) {
        p_reportError("handler " + params.handler + " threw an unknown exception");
    }
    return PDL_FALSE;
}

PDL_JSHandlerFunc PDLBridge::p_handlerNamed(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_handlersMutex);
    auto it = m_handlers.find(name);
    return it == m_handlers.end() ? nullptr : it->second;
}

// A line that cannot be written means that nobody reads the output (a full
// pipe is only waited out): the JavaScript side has gone, as at the end of
// the input. What it sent before it went is already in the input, read or
// not: the reader reads on until the input is idle and then ends it, so
// those calls run before the program ends.
bool PDLBridge::p_write(const std::vector<std::string>& fields)
{
    if (m_writer.writeLine(TabSeparatedLine::encode(fields))) {
        return true;
    }
    if (!m_outputGone.exchange(true)) {
        OX_LOG_INFO("JavaScript bridge: the output cannot be written any more; ending as at the end of the input");
        m_reader.endOnceIdle();
    }
    return false;
}

void PDLBridge::p_reportError(const std::string& message)
{
    OX_LOG_ERROR("JavaScript bridge: %s", message.c_str());
    p_write({"error", message});
}

void PDLBridge::p_wakeEventLoop()
{
    SDL_Event event = {};
    event.type = SDL_USEREVENT;
    event.user.code = kWakeEventCode;
    event.user.data1 = this;
    SDL_PushEvent(&event);
}

// The host has asked the program to end: the quit is posted here, before
// every wait until SDL takes it (its queue may be full). Calls not yet run
// are dropped; their answers could not be waited for.
bool PDLBridge::p_noticeTermination()
{
    if (m_terminationNoticed) {
        return true;
    }
    if (!TerminationRequest::instance().isRequested()) {
        return false;
    }
    OX_LOG_INFO("JavaScript bridge: asked to end; the calls not yet run are dropped");
    m_terminationNoticed = true;
    m_quitPending = true;
    return true;
}

// Text printed on the standard output that stdio still holds would be
// written at exit, and a full output would hold the exit for as long as it
// stays full.
void PDLBridge::p_dropUnwrittenPrintedText()
{
    if (m_outputFd == fileno(stdout)) {
        __fpurge(stdout);
    }
}

// The JavaScript side has gone, and nothing can reach the program any more:
// it ends as it does when the platform asks it to quit. A full SDL queue
// refuses the event; the next run of the calls, before the next wait, tries
// again.
void PDLBridge::p_postQuit()
{
    SDL_Event event = {};
    event.type = SDL_QUIT;
    if (SDL_PushEvent(&event) == 0) {
        m_quitPending = false;
    }
}

} // namespace oxplatform
