/*
 * Keeps one process-wide record behind a single mutex: the entry points append to it and hand out
 * names, and tests read it. Readers get a copy of the calls taken under the lock, so they may walk
 * and move from it while other threads keep recording. Texture and buffer names count up
 * separately from 1 and are not reset by clear().
 */
#include "platform/gles-recorder/GLESRecorder.h"

#include <mutex>
#include <utility>

namespace oxplatform {

namespace {

// lastTextureName and lastBufferName hold the last name handed out, with 0 meaning none yet, so
// the first name is 1.
struct Record {
    std::mutex mutex;
    std::vector<GLESCall> calls;
    unsigned lastTextureName = 0;
    unsigned lastBufferName = 0;
    bool namesFailing = false;
    std::function<void(const GLESCall&)> observer;
};

Record& theRecord()
{
    // Never destroyed: engine objects released at exit may still make calls.
    static Record* record = new Record;
    return *record;
}

} // namespace

std::vector<GLESCall> GLESRecorder::calls()
{
    std::lock_guard<std::mutex> lock(theRecord().mutex);
    return theRecord().calls;
}

std::vector<std::string> GLESRecorder::names()
{
    std::vector<std::string> result;
    for (const GLESCall& call : calls()) {
        result.push_back(call.name);
    }
    return result;
}

std::vector<GLESCall> GLESRecorder::callsNamed(const std::string& name)
{
    std::vector<GLESCall> result;
    // Iterates over its own copy of the calls, so moving the matching ones out leaves the record
    // untouched.
    for (GLESCall& call : calls()) {
        if (call.name == name) {
            result.push_back(std::move(call));
        }
    }
    return result;
}

void GLESRecorder::clear()
{
    std::lock_guard<std::mutex> lock(theRecord().mutex);
    theRecord().calls.clear();
}

void GLESRecorder::setNameGenerationFailing(bool failing)
{
    std::lock_guard<std::mutex> lock(theRecord().mutex);
    theRecord().namesFailing = failing;
}

void GLESRecorder::setObserver(std::function<void(const GLESCall&)> observer)
{
    std::lock_guard<std::mutex> lock(theRecord().mutex);
    theRecord().observer = std::move(observer);
}

// The observer is copied under the lock and called after it is released. An observer that records
// calls or replaces itself therefore does not deadlock, and the call it sees is already in the
// record.
void GLESRecorder::record(GLESCall call)
{
    std::function<void(const GLESCall&)> observer;
    GLESCall observed;
    {
        std::lock_guard<std::mutex> lock(theRecord().mutex);
        observer = theRecord().observer;
        // Uploads carry their pixels: copied only for an observer.
        if (observer)
            observed = call;
        theRecord().calls.push_back(std::move(call));
    }
    if (observer)
        observer(observed);
}

unsigned GLESRecorder::nextTextureName()
{
    std::lock_guard<std::mutex> lock(theRecord().mutex);
    // While failing, the counter does not advance: once failing is lifted, names go on from where
    // they stopped.
    return theRecord().namesFailing ? 0 : ++theRecord().lastTextureName;
}

unsigned GLESRecorder::nextBufferName()
{
    std::lock_guard<std::mutex> lock(theRecord().mutex);
    return theRecord().namesFailing ? 0 : ++theRecord().lastBufferName;
}

} // namespace oxplatform
