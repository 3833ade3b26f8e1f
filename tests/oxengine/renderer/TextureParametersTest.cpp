/*
 * Checks that a TextureParameters set keeps one value per texture setting name and, on apply,
 * issues one glTexParameteri call per name against GL_TEXTURE_2D, read back from the recording GL
 * double. Each test clears both recorders first, sets values, calls apply and turns the recorded
 * calls into (name, value) pairs with issuedSettings. The tests cover call order, overwriting, the
 * empty set, copies and assignment, and set racing with apply on two threads.
 */
#include "oxengine/renderer/TextureParameters.h"

#include "platform/gles-recorder/GLESRecorder.h"

#include "SyslogRecorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

using oxengine::renderer::TextureParameters;
using oxplatform::GLESRecorder;
using oxtest::SyslogRecorder;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

// Doubles, because the recorder stores every scalar argument as a double.
typedef std::vector<std::pair<double, double>> Issued;

// The (name, value) pairs of the recorded glTexParameteri calls, checking that
// every one targets GL_TEXTURE_2D.
Issued issuedSettings()
{
    Issued issued;
    for (const oxplatform::GLESCall& call : GLESRecorder::callsNamed("glTexParameteri")) {
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void; a wrong target is reported and the pair is still collected.
        EXPECT_EQ(call.args.at(0), GL_TEXTURE_2D);
        issued.push_back(std::make_pair(call.args.at(1), call.args.at(2)));
    }
    return issued;
}

class TextureParametersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both recorders are reached through static calls and keep their contents between tests,
        // so each test starts by emptying them.
        SyslogRecorder::clear();
        GLESRecorder::clear();
    }
};

// Ascending by numeric name, not by insertion order: GL_TEXTURE_MAG_FILTER (0x2800), MIN_FILTER
// (0x2801), WRAP_S (0x2802) and WRAP_T (0x2803) all come before GL_GENERATE_MIPMAP (0x8191), even
// though that one was set third.
TEST_F(TextureParametersTest, TileSettingsAreIssuedInAscendingOrderOfTheirNames)
{
    TextureParameters parameters;
    parameters.set(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    parameters.set(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    parameters.set(GL_GENERATE_MIPMAP, 1);
    parameters.set(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    parameters.set(GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    parameters.apply();

    EXPECT_THAT(issuedSettings(), ElementsAre(Pair(GL_TEXTURE_MAG_FILTER, GL_LINEAR),
                                              Pair(GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR),
                                              Pair(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE),
                                              Pair(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
                                              Pair(GL_GENERATE_MIPMAP, 1)));
    // Five calls in total, so apply issues nothing besides the settings: no bind and no name
    // generation.
    EXPECT_EQ(GLESRecorder::calls().size(), 5u);
}

TEST_F(TextureParametersTest, SettingANameAgainKeepsOnlyTheLastValue)
{
    TextureParameters parameters;
    parameters.set(GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // The second set replaces the first rather than adding to it, so only GL_LINEAR reaches GL.
    parameters.set(GL_TEXTURE_MIN_FILTER, GL_LINEAR);

    parameters.apply();

    EXPECT_THAT(issuedSettings(), ElementsAre(Pair(GL_TEXTURE_MIN_FILTER, GL_LINEAR)));
}

TEST_F(TextureParametersTest, AnEmptySetIssuesNothing)
{
    TextureParameters().apply();

    // An empty set makes no GL call of any kind.
    EXPECT_TRUE(GLESRecorder::calls().empty());
}

TEST_F(TextureParametersTest, CopiesAreIndependentOfTheirOriginal)
{
    TextureParameters original;
    original.set(GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    TextureParameters copy(original);
    copy.set(GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    TextureParameters assigned;
    // The assignment happens before WRAP_S is added to copy, so assigned holds only the MAG_FILTER
    // setting, as it stood then.
    assigned = copy;
    copy.set(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);

    original.apply();
    EXPECT_THAT(issuedSettings(), ElementsAre(Pair(GL_TEXTURE_MAG_FILTER, GL_NEAREST)));
    // Clears the first apply's calls so that issuedSettings sees only what assigned issues.
    GLESRecorder::clear();
    assigned.apply();
    EXPECT_THAT(issuedSettings(), ElementsAre(Pair(GL_TEXTURE_MAG_FILTER, GL_LINEAR)));
}

// A flat tile fills the set on a page view's worker while the drawing thread
// may upload the texture; under ThreadSanitizer this shows whether the two meet
// without a race.
TEST_F(TextureParametersTest, SettingsMadeOnAnotherThreadWhileApplyingAreAllKept)
{
    TextureParameters parameters;
    // Values run from 0 to 199 on the writer thread while the main thread applies 50 times; only
    // the final state is checked.
    std::thread writer([&parameters] {
        for (GLint value = 0; value < 200; ++value) {
            parameters.set(GL_TEXTURE_MAG_FILTER, value);
            parameters.set(GL_TEXTURE_WRAP_S, value);
        }
    });
    for (int i = 0; i < 50; ++i)
        parameters.apply();
    writer.join();
    // Drops the calls made during the race, so only the final apply is checked.
    GLESRecorder::clear();

    parameters.apply();

    // Both names hold the writer's last value, 199, and appear in ascending name order.
    EXPECT_THAT(issuedSettings(), ElementsAre(Pair(GL_TEXTURE_MAG_FILTER, 199), Pair(GL_TEXTURE_WRAP_S, 199)));
    // No log record was written during the concurrent set and apply.
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

} // namespace
