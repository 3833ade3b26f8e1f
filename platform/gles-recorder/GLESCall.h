#ifndef PLATFORM_GLES_RECORDER_GLESCALL_H
#define PLATFORM_GLES_RECORDER_GLESCALL_H

#include <ostream>
#include <string>
#include <vector>

namespace oxplatform {

// One OpenGL ES call as the recorder saw it. Scalars go to args in the order of
// the C signature, data pointers left out; pointers that carry offsets into a
// bound buffer (glVertexPointer, glDrawElements) are recorded as their value. What a pointer points at is copied out, so a
// test sees the data as it was at the time of the call: matrices into floats,
// buffer data and texture pixels into bytes, and the names that glGen* handed
// out or glDelete* was given are appended to args after the count.
struct GLESCall {
    std::string name;
    std::vector<double> args;
    std::vector<float> floats;
    std::vector<unsigned char> bytes;

    // "glBindTexture(3553, 1)": readable in test failure messages.
    std::string text() const;
};

std::ostream& operator<<(std::ostream& out, const GLESCall& call);

} // namespace oxplatform

#endif
