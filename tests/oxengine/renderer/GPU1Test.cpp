/*
 * Exercises GPU1's construction log and its cache of the current matrix mode. glMatrixMode reaches
 * GL only when the requested mode differs from the last one sent, and the first request of a new
 * GPU1 is always sent. pushMatrix and popMatrix select their mode through the same cache. SetUp
 * clears both recorders, so each test sees only its own calls.
 */
#include "oxengine/renderer/GPU1.h"

#include "platform/gles-recorder/GLESRecorder.h"

#include "SyslogRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using oxengine::renderer::GPU1;
using oxplatform::GLESRecorder;
using oxtest::SyslogRecorder;
using ::testing::ElementsAre;

namespace {

class GPU1Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyslogRecorder::clear();
        GLESRecorder::clear();
    }

    // Returns the mode argument of each recorded glMatrixMode, in call order.
    static std::vector<double> requestedModes()
    {
        std::vector<double> modes;
        for (const oxplatform::GLESCall& call : GLESRecorder::callsNamed("glMatrixMode"))
            modes.push_back(call.args.at(0));
        return modes;
    }
};

TEST_F(GPU1Test, ConstructionAnnouncesTheInterfaceAndMakesNoGLCall)
{
    GPU1 gpu;

    // The constructor only logs; it issues no GL call.
    EXPECT_TRUE(GLESRecorder::calls().empty());
    ASSERT_EQ(SyslogRecorder::records().size(), 1u);
    EXPECT_THAT(SyslogRecorder::messages()[0],
                ::testing::StartsWith("Info:oxengine/renderer/GPU1.cpp:"));
    EXPECT_THAT(SyslogRecorder::messages()[0],
                ::testing::EndsWith(":GPU1 Initialising OpenGL 1.1 rendering interface."));
}

// --- the matrix-mode cache

TEST_F(GPU1Test, FirstRequestAlwaysReachesOpenGL)
{
    GPU1 gpu;

    // A fresh GPU1 has no mode cached, so even this first request is sent.
    gpu.setMatrixMode(GL_MODELVIEW);

    EXPECT_THAT(requestedModes(), ElementsAre(GL_MODELVIEW));
}

TEST_F(GPU1Test, OnlyChangesOfModeReachOpenGL)
{
    GPU1 gpu;

    gpu.setMatrixMode(GL_PROJECTION);
    gpu.setMatrixMode(GL_PROJECTION);
    gpu.setMatrixMode(GL_MODELVIEW);
    gpu.setMatrixMode(GL_MODELVIEW);
    gpu.setMatrixMode(GL_PROJECTION);

    // Repeats of the current mode are dropped, so five requests give three calls.
    EXPECT_THAT(requestedModes(), ElementsAre(GL_PROJECTION, GL_MODELVIEW, GL_PROJECTION));
}

// --- push and pop select their mode first

TEST_F(GPU1Test, PushAndPopSelectTheirModeOnlyWhenItChanges)
{
    GPU1 gpu;

    gpu.pushMatrix(GL_MODELVIEW);
    gpu.pushMatrix(GL_MODELVIEW);
    gpu.popMatrix(GL_MODELVIEW);
    gpu.pushMatrix(GL_PROJECTION);
    gpu.popMatrix(GL_PROJECTION);
    gpu.popMatrix(GL_MODELVIEW);

    std::vector<std::string> texts;
    for (const oxplatform::GLESCall& call : GLESRecorder::calls())
        texts.push_back(call.text());
    // Pushes and pops of the current mode add no glMatrixMode; the final pop of the model-view
    // mode reselects it after the projection pair.
    EXPECT_THAT(texts, ElementsAre("glMatrixMode(5888)", "glPushMatrix()", "glPushMatrix()", "glPopMatrix()",
                                   "glMatrixMode(5889)", "glPushMatrix()", "glPopMatrix()",
                                   "glMatrixMode(5888)", "glPopMatrix()"));
}

} // namespace
