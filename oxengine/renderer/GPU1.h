#ifndef OXENGINE_RENDERER_GPU1_H
#define OXENGINE_RENDERER_GPU1_H

#include <GLES/gl.h>

namespace oxengine {
namespace renderer {

// The renderer's view of the fixed-function OpenGL ES 1.1 state. Every matrix
// mode change of the engine goes through the one instance the renderer owns,
// so the mode cached here always equals the library's and a request for the
// mode already selected never reaches OpenGL. Drawing thread only.
class GPU1 {
public:
    GPU1();

    void setMatrixMode(GLenum mode);
    void pushMatrix(GLenum mode);
    void popMatrix(GLenum mode);

private:
    // 0 is no matrix mode, so the first request always reaches OpenGL.
    GLenum m_matrixMode;
};

} // namespace renderer
} // namespace oxengine

#endif
