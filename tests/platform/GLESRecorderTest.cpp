// The recording double that unit tests link in place of the OpenGL ES library.
#include "TexturedQuad.h"

#include "platform/gles-recorder/GLESRecorder.h"

#include <GLES/gl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using oxplatform::GLESCall;
using oxplatform::GLESRecorder;
using oxtest::TexturedQuad;
using ::testing::ElementsAre;

namespace {

// Every scalar argument is recorded as a double, so expected arguments are written as doubles too.
typedef std::vector<double> Args;

class GLESRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The switch is reset in both SetUp and TearDown, so no test starts with name generation
        // failing.
        GLESRecorder::setNameGenerationFailing(false);
        GLESRecorder::clear();
    }
    void TearDown() override { GLESRecorder::setNameGenerationFailing(false); }
};

TEST_F(GLESRecorderTest, RecordsEveryCallOfATexturedQuadInOrder)
{
    TexturedQuad::draw(96, 80, 16, 16, 64);

    // The whole sequence is compared, so adding, removing or reordering any call in the drawing
    // fails this test.
    EXPECT_THAT(GLESRecorder::names(),
                ElementsAre("glViewport", "glMatrixMode", "glLoadMatrixf", "glEnableClientState", "glEnableClientState",
                            "glEnable", "glBlendFunc", "glEnable", "glDisable", "glDisable", "glDisable", "glDisable",
                            "glDisable", "glClearColor", "glClear", "glGenTextures", "glBindTexture", "glTexParameteri",
                            "glTexParameteri", "glTexParameteri", "glTexParameteri", "glTexParameteri", "glTexImage2D",
                            "glGenBuffers", "glBindBuffer", "glBufferData", "glGenBuffers", "glBindBuffer",
                            "glBufferData", "glVertexPointer", "glTexCoordPointer", "glMatrixMode", "glLoadMatrixf",
                            "glPushMatrix", "glMultMatrixf", "glMultMatrixf", "glDrawElements", "glPopMatrix"));
}

TEST_F(GLESRecorderTest, ScalarArgumentsAndOffsetsAreRecordedAsPassed)
{
    TexturedQuad::draw(96, 80, 16, 16, 64);

    // The first two arguments of draw show up as the viewport's width and height, 96 by 80.
    EXPECT_EQ(GLESRecorder::callsNamed("glViewport").at(0).args, (Args{0, 0, 96, 80}));
    EXPECT_EQ(GLESRecorder::callsNamed("glClearColor").at(0).args, (Args{1, 1, 1, 0}));
    // Both pointers use a 12-byte stride. With a buffer bound, these pointer arguments are offsets
    // and are recorded as numbers: 0 for positions and 8 for texture coordinates.
    EXPECT_EQ(GLESRecorder::callsNamed("glVertexPointer").at(0).args, (Args{3, GL_SHORT, 12, 0}));
    EXPECT_EQ(GLESRecorder::callsNamed("glTexCoordPointer").at(0).args, (Args{2, GL_SHORT, 12, 8}));
    EXPECT_EQ(GLESRecorder::callsNamed("glDrawElements").at(0).args,
              (Args{GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, 0}));
    EXPECT_EQ(GLESRecorder::callsNamed("glTexImage2D").at(0).args,
              (Args{GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE}));
    // 48 bytes is four vertices at the 12-byte stride, matching the four indices drawn.
    EXPECT_EQ(GLESRecorder::callsNamed("glBufferData").at(0).args, (Args{GL_ARRAY_BUFFER, 48, GL_STATIC_DRAW}));
    // Column-major: the 16, 16 in elements 12 and 13 is the translation.
    EXPECT_EQ(GLESRecorder::callsNamed("glMultMatrixf").at(0).floats,
              (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 16, 16, 0, 1}));
}

TEST_F(GLESRecorderTest, DataIsCopiedAtTheTimeOfTheCall)
{
    unsigned char pixels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Only the first element is 2; the other fifteen are zero.
    GLfloat matrix[16] = {2};
    const GLshort vertices[3] = {7, 8, 9};

    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glLoadMatrixf(matrix);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    // Changing the source after the calls must not change what was recorded.
    pixels[0] = 99;
    matrix[0] = 99;

    const std::vector<GLESCall> calls = GLESRecorder::calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].bytes, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(calls[1].floats.at(0), 2.0f);
    // The buffer's bytes are copied too: three shorts, six bytes.
    EXPECT_EQ(calls[2].bytes.size(), sizeof vertices);
}

// RGB rows of 3 pixels take 9 bytes, padded to 12 except the last.
TEST_F(GLESRecorderTest, TexturePixelsFollowTheDefaultRowAlignment)
{
    // 21 bytes: one 12-byte padded row plus a final 9-byte row, since the default unpack alignment
    // is 4.
    std::vector<unsigned char> pixels(12 + 9, 1);

    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());

    EXPECT_EQ(GLESRecorder::calls().at(0).bytes.size(), 21u);
}

TEST_F(GLESRecorderTest, GeneratedNamesAreNonZeroAndNeverRepeat)
{
    GLuint textures[3] = {};
    GLuint buffers[2] = {};
    glGenTextures(3, textures);
    // Clearing drops the recorded calls but not the name counter, so later differs from all
    // earlier names.
    GLESRecorder::clear();
    GLuint later = 0;
    glGenTextures(1, &later);
    glGenBuffers(2, buffers);

    for (GLuint name : {textures[0], textures[1], textures[2], later, buffers[0], buffers[1]}) {
        EXPECT_NE(name, 0u);
    }
    EXPECT_NE(textures[0], textures[1]);
    EXPECT_NE(textures[1], textures[2]);
    EXPECT_NE(later, textures[0]);
    EXPECT_NE(later, textures[2]);
    EXPECT_NE(buffers[0], buffers[1]);
    // A glGenTextures record holds the count, then the generated names.
    EXPECT_EQ(GLESRecorder::calls().at(0).args, (Args{1, double(later)}));
}

TEST_F(GLESRecorderTest, FailingNameGenerationHandsOutZero)
{
    GLESRecorder::setNameGenerationFailing(true);
    // Set to 5 beforehand so that the zero is known to be written by the call.
    GLuint texture = 5;
    GLuint buffer = 5;
    glGenTextures(1, &texture);
    glGenBuffers(1, &buffer);

    EXPECT_EQ(texture, 0u);
    EXPECT_EQ(buffer, 0u);
}

TEST_F(GLESRecorderTest, QueriesAnswerWithoutError)
{
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const GLubyte* version = glGetString(GL_VERSION);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(version)).rfind("OpenGL ES-CM 1.1", 0), 0u);
    const GLuint names[2] = {4, 9};
    glDeleteTextures(2, names);
    // The count comes first, followed by each deleted name.
    EXPECT_EQ(GLESRecorder::callsNamed("glDeleteTextures").at(0).args, (Args{2, 4, 9}));
}

TEST_F(GLESRecorderTest, CallsFromSeveralThreadsAreAllRecorded)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                glClear(GL_COLOR_BUFFER_BIT);
                GLuint name = 0;
                glGenTextures(1, &name);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    // Four threads times 500 calls each is 2000 glClear records.
    EXPECT_EQ(GLESRecorder::callsNamed("glClear").size(), 2000u);
    std::vector<double> names;
    for (const GLESCall& call : GLESRecorder::callsNamed("glGenTextures")) {
        names.push_back(call.args.at(1));
    }
    std::sort(names.begin(), names.end());
    // After sorting, unique returns end only if no two names are equal, so no name was handed out
    // twice across threads.
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

} // namespace
