#ifndef TESTS_PLATFORM_TEXTUREDQUAD_H
#define TESTS_PLATFORM_TEXTUREDQUAD_H

namespace oxtest {

// Draws one textured square the way the engine's flat tiles do: the fixed state
// of the shell's resize callback, client arrays with GL_SHORT vertex and
// texture-coordinate pointers into a vertex and an index buffer, and one
// GL_TRIANGLE_STRIP of four indices. The texture is 2 x 2 RGBA, first row on
// top: red, green / blue, yellow. The square's low corner sits at (x, y) of an
// orthographic view of width x height with y up, and it is side pixels wide.
class TexturedQuad {
public:
    static const unsigned char kRed[4];
    static const unsigned char kGreen[4];
    static const unsigned char kBlue[4];
    static const unsigned char kYellow[4];

    static void draw(int width, int height, float x, float y, float side);
};

} // namespace oxtest

#endif
