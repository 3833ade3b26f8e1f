#ifndef PLATFORM_PDL_PDLBRIDGE_H
#define PLATFORM_PDL_PDLBRIDGE_H

#include "platform/pdl/LineReader.h"
#include "platform/pdl/LineWriter.h"
#include "platform/pdl/PDL.h"

#include <SDL/SDL.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace oxplatform {

// The desktop transport behind PDL.h. A reader thread takes JavaScript calls as
// lines from the input, queues them and wakes the SDL event loop with an event
// of its own; the main thread runs the handlers when it next waits for an event
// (SDLWaitEventWrap.cpp), which keeps them on the thread that holds the OpenGL
// ES context, as on the device. Replies, JavaScript calls, handler results and
// errors go to the output as tab-separated lines (TabSeparatedLine).
class PDLBridge {
public:
    // Calls waiting to run; the reader stops reading while this many wait.
    static const size_t kMaxQueuedCalls = 256;
    static const int kWakeEventCode = 0x70646c; // "pdl"

    static PDLBridge& instance();

    // The streams of the next PDL_Init; standard input and output by default.
    void useFileDescriptors(int inputFd, int outputFd);

    // Also makes writes to a reader that has gone fail instead of ending the
    // process (SIGPIPE is ignored from now on), and the host's request to end
    // (SIGTERM, SIGINT, TerminationRequest) end any wait for a full output and
    // wake the event loop to quit, until quit(), which forgets the request.
    PDL_Err init();
    PDL_Err registerHandler(const char* name, PDL_JSHandlerFunc handler);
    PDL_Err registrationComplete();
    PDL_Err reply(PDL_JSParameters* params, const char* text);
    PDL_Err callJS(const char* function, const char** args, int count);
    PDL_Err quit();

    // Runs the queued calls; main thread. A handler that waits for events
    // itself does not run further calls from inside.
    void runQueuedCalls();
    bool isWakeEvent(const SDL_Event& event) const;

private:
    // A line as read, the note that one was too long, or the end of the
    // input: kept in one queue so that errors come out in the order of the
    // lines that caused them, and the end comes after every call before it.
    struct QueuedLine {
        enum class Kind { Call, TooLong, EndOfInput };
        std::string text;
        Kind kind;
    };

    PDLBridge();
    void p_enqueue(QueuedLine line);
    std::vector<QueuedLine> p_takeQueuedCalls();
    void p_run(const QueuedLine& line);
    PDL_bool p_invoke(PDL_JSHandlerFunc handler, PDL_JSParameters& params);
    PDL_JSHandlerFunc p_handlerNamed(const std::string& name);
    bool p_write(const std::vector<std::string>& fields);
    void p_reportError(const std::string& message);
    void p_wakeEventLoop();
    bool p_noticeTermination();
    void p_dropUnwrittenPrintedText();
    void p_postQuit();

    int m_inputFd;
    int m_outputFd;
    std::atomic<bool> m_initialised;
    std::atomic<bool> m_runningCalls;
    // Main thread: the input has ended and SDL has not yet taken the quit.
    bool m_quitPending;
    // Main thread: the host has asked the program to end.
    bool m_terminationNoticed;
    // A line could not be written: nobody reads the output any more.
    std::atomic<bool> m_outputGone;
    LineReader m_reader;
    LineWriter m_writer;

    std::mutex m_handlersMutex;
    std::map<std::string, PDL_JSHandlerFunc> m_handlers;

    std::mutex m_queueMutex;
    std::condition_variable m_queueHasRoom;
    std::deque<QueuedLine> m_queue;
    bool m_stopping;
};

} // namespace oxplatform

#endif
