/*
 * Wraps OpenGL ES matrix-mode selection. The mode is cached, and a request for the mode already
 * current never reaches glMatrixMode.
 */
#include "oxengine/renderer/GPU1.h"

#include "oxengine/util/Log.h"

namespace oxengine {
namespace renderer {

GPU1::GPU1()
    : m_matrixMode(0)
{
    OX_LOG_INFO("Initialising OpenGL 1.1 rendering interface.");
}

void GPU1::setMatrixMode(GLenum mode)
{
    if (mode == m_matrixMode)
        return;
    m_matrixMode = mode;
    glMatrixMode(mode);
}

void GPU1::pushMatrix(GLenum mode)
{
    setMatrixMode(mode);
    glPushMatrix();
}

void GPU1::popMatrix(GLenum mode)
{
    setMatrixMode(mode);
    glPopMatrix();
}

} // namespace renderer
} // namespace oxengine
