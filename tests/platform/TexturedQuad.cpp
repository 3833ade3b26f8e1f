/*
 * Draws one textured unit square, scaled and moved into place, on a cleared white background under
 * an orthographic projection. Each call to draw sets the viewport and projection and fixes blend
 * and texture state. It then uploads a fresh 2 x 2 mipmapped texture and fresh vertex and index
 * buffers, points GL_SHORT client arrays into them, and draws one triangle strip.
 */
#include "TexturedQuad.h"

#include <GLES/gl.h>

#include <cstring>

namespace oxtest {

namespace {

// x, y, z, padding, u, v: v runs opposite to y, so the texture's first row is on top.
const GLshort kVertices[] = {
    0, 0, 0, 0, 0, 1,
    1, 0, 0, 0, 1, 1,
    0, 1, 0, 0, 0, 0,
    1, 1, 0, 0, 1, 0,
};
// In strip order the four indices give the triangles (0,1,2) and (2,1,3), which together cover the
// unit square.
const GLushort kIndices[] = {0, 1, 2, 3};

void loadOrthographicProjection(int width, int height)
{
    // Column-major, so x' = 2x/width - 1: with width 200, x = 100 lands at 0. y is mapped the same
    // way, and z is negated.
    const GLfloat m[16] = {2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m);
}

void setFixedState()
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DITHER);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glClearColor(1, 1, 1, 0);
}

void uploadTexture()
{
    unsigned char pixels[16];
    std::memcpy(pixels, TexturedQuad::kRed, 4);
    std::memcpy(pixels + 4, TexturedQuad::kGreen, 4);
    std::memcpy(pixels + 8, TexturedQuad::kBlue, 4);
    std::memcpy(pixels + 12, TexturedQuad::kYellow, 4);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Set before glTexImage2D so that the upload builds the smaller levels; without them the
    // mipmapped min filter would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

void createBuffers()
{
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    glGenBuffers(1, &indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
}

} // namespace

const unsigned char TexturedQuad::kRed[4] = {255, 0, 0, 255};
const unsigned char TexturedQuad::kGreen[4] = {0, 255, 0, 255};
const unsigned char TexturedQuad::kBlue[4] = {0, 0, 255, 255};
const unsigned char TexturedQuad::kYellow[4] = {255, 255, 0, 255};

void TexturedQuad::draw(int width, int height, float x, float y, float side)
{
    glViewport(0, 0, width, height);
    loadOrthographicProjection(width, height);
    setFixedState();
    glClear(GL_COLOR_BUFFER_BIT);
    uploadTexture();
    createBuffers();
    // The stride of 12 bytes is six GLshorts per vertex: x, y, z start at offset 0, and u, v
    // follow the padding at offset 8. The pointers, like the index offset 0 below, are offsets
    // into the buffers that createBuffers left bound.
    glVertexPointer(3, GL_SHORT, 12, reinterpret_cast<const void*>(0));
    glTexCoordPointer(2, GL_SHORT, 12, reinterpret_cast<const void*>(8));

    const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Column-major, so the translation sits in elements 12 and 13.
    const GLfloat position[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
    const GLfloat scale[16] = {side, 0, 0, 0, 0, side, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(identity);
    glPushMatrix();
    // Position times scale: the corner (1,1) with side 20 and (x,y) = (5,5) lands at (25,25).
    glMultMatrixf(position);
    glMultMatrixf(scale);
    glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(0));
    glPopMatrix();
}

} // namespace oxtest
