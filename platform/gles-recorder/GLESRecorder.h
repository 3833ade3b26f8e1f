#ifndef PLATFORM_GLES_RECORDER_GLESRECORDER_H
#define PLATFORM_GLES_RECORDER_GLESRECORDER_H

#include "platform/gles-recorder/GLESCall.h"

#include <functional>
#include <string>
#include <vector>

namespace oxplatform {

// The record kept by the OpenGL ES 1.1 entry points of the gles_recorder
// library, which a test program links in place of the real library. Calls are
// recorded in the order they were made, from any thread.
class GLESRecorder {
public:
    static std::vector<GLESCall> calls();
    static std::vector<std::string> names();
    static std::vector<GLESCall> callsNamed(const std::string& name);
    // Forgets the recorded calls. Names already handed out stay taken, so that
    // objects that keep a name across tests never see it handed out twice.
    static void clear();
    // While set, glGenTextures and glGenBuffers hand out 0, as a library that
    // ran out of names would.
    static void setNameGenerationFailing(bool failing);
    // Called with each call after it was recorded, on the calling thread, with
    // no lock of the record held: a test's way to act in the middle of what
    // the code under test does. An empty function stops it.
    static void setObserver(std::function<void(const GLESCall&)> observer);

    // Used by the entry points.
    static void record(GLESCall call);
    static unsigned nextTextureName();
    static unsigned nextBufferName();
};

} // namespace oxplatform

#endif
