/*
 * Exercises a Texture's life cycle against a recording delegate: generating its GL name, binding
 * through the delegate, uploading pixels with its parameters, the loaded and generated flags,
 * release on destruction, and behaviour once the delegate or shared ownership is missing. The
 * fixture makes every texture with the same RecordingDelegate, and the effects are read back from
 * GLESRecorder (GL calls) and SyslogRecorder (log records). The delegate remembers which texture
 * it last bound, and that is what decides whether a later bind is skipped.
 */
#include "oxengine/renderer/Texture.h"

#include "oxengine/renderer/interface/TextureDelegate.h"
#include "platform/gles-recorder/GLESRecorder.h"

#include "SyslogRecorder.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using oxengine::renderer::Texture;
using oxengine::renderer::TextureParameters;
using oxengine::renderer::interface::TextureDelegate;
using oxplatform::GLESCall;
using oxplatform::GLESRecorder;
using oxtest::SyslogRecorder;
using ::testing::ElementsAre;

namespace {

// Stands in for the loader: binds through GL, remembers the bound texture and
// collects released names, as the real delegate does.
class RecordingDelegate final : public TextureDelegate {
public:
    // Calling texture->id() here also generates a name if the texture has none; the
    // generation-failure test counts this as one of its tries.
    void bind(const boost::shared_ptr<Texture>& texture) override
    {
        bound = texture;
        glBindTexture(GL_TEXTURE_2D, texture->id());
    }
    // Compares ownership pointers, not GL names, so two textures that share name 0 still count as
    // different.
    bool isBind(const boost::shared_ptr<Texture>& texture) override { return bound == texture; }
    // Only records the name, so destroying a texture issues no glDeleteTextures of its own.
    void releaseTexture(Texture& texture) override { releasedNames.push_back(texture.id()); }

    boost::shared_ptr<Texture> bound;
    std::vector<GLuint> releasedNames;
};

std::vector<std::string> callNames()
{
    return GLESRecorder::names();
}

class TextureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyslogRecorder::clear();
        GLESRecorder::clear();
        delegate = boost::make_shared<RecordingDelegate>();
    }
    // Name-generation failure is a static switch on the recorder, so it is turned off here even if
    // a test fails before turning it off itself.
    void TearDown() override { GLESRecorder::setNameGenerationFailing(false); }

    // Texture is made through make_shared because binding needs shared ownership of the texture;
    // the last test shows a texture on the stack logging instead of binding.
    boost::shared_ptr<Texture> makeTexture() { return boost::make_shared<Texture>(delegate); }

    boost::shared_ptr<RecordingDelegate> delegate;
};

// --- upload

TEST_F(TextureTest, UploadGeneratesBindsAppliesSettingsThenSendsThePixels)
{
    boost::shared_ptr<Texture> texture = makeTexture();
    texture->parameters().set(GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Eight bytes are one row of two RGBA pixels at four bytes each, matching the 2 by 1 upload.
    const std::vector<unsigned char> pixels = {1, 2, 3, 4, 5, 6, 7, 8};

    texture->upload(pixels.data(), 2, 1);

    // The name is generated and bound before the settings are applied and the pixels sent, since
    // glTexParameteri and glTexImage2D act on whatever texture is bound.
    EXPECT_THAT(callNames(), ElementsAre("glGenTextures", "glBindTexture", "glTexParameteri", "glTexImage2D"));
    const GLuint name = texture->id();
    EXPECT_NE(name, 0u);
    EXPECT_THAT(GLESRecorder::callsNamed("glBindTexture")[0].args, ElementsAre(GL_TEXTURE_2D, name));
    const GLESCall image = GLESRecorder::callsNamed("glTexImage2D")[0];
    // Level 0, RGBA for both the internal format and the source format, border 0 and unsigned
    // bytes; the pixel pointer is not an argument but is copied into bytes.
    EXPECT_THAT(image.args, ElementsAre(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE));
    EXPECT_EQ(image.bytes, pixels);
    EXPECT_TRUE(texture->isGenerated());
    EXPECT_TRUE(texture->isLoaded());
    EXPECT_EQ(texture->width(), 2u);
    EXPECT_EQ(texture->height(), 1u);
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

TEST_F(TextureTest, UploadOfTheBoundTextureSendsOnlySettingsAndPixels)
{
    boost::shared_ptr<Texture> texture = makeTexture();
    texture->bind();
    texture->parameters().set(GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Drops the glGenTextures and glBindTexture made by bind(), so only what upload adds is
    // checked.
    GLESRecorder::clear();
    // Sixty-four bytes: 4 by 4 pixels at four bytes each.
    const std::vector<unsigned char> pixels(4 * 4 * 4, 0x7f);

    texture->upload(pixels.data(), 4, 4);

    EXPECT_THAT(callNames(), ElementsAre("glTexParameteri", "glTexImage2D"));
}

TEST_F(TextureTest, SecondUploadReplacesTheSize)
{
    boost::shared_ptr<Texture> texture = makeTexture();
    const std::vector<unsigned char> pixels(8 * 2 * 4, 0);
    texture->upload(pixels.data(), 2, 2);

    texture->upload(pixels.data(), 8, 2);

    EXPECT_EQ(texture->width(), 8u);
    EXPECT_EQ(texture->height(), 2u);
    // The second upload reuses the existing name; it only resizes.
    EXPECT_EQ(GLESRecorder::callsNamed("glGenTextures").size(), 1u);
}

TEST_F(TextureTest, ParametersGivenAtConstructionAreAppliedAtUpload)
{
    TextureParameters parameters;
    parameters.set(GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    boost::shared_ptr<Texture> texture = boost::make_shared<Texture>(delegate, parameters);
    // The constructor kept its own copy of the parameters, so this later WRAP_S setting never
    // reaches the texture.
    parameters.set(GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    const unsigned char pixel[4] = {0, 0, 0, 0};

    texture->upload(pixel, 1, 1);

    const std::vector<GLESCall> settings = GLESRecorder::callsNamed("glTexParameteri");
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_THAT(settings[0].args, ElementsAre(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
}

TEST_F(TextureTest, FailedNameGenerationIsRetriedByEachStepAndTheUploadStillHappens)
{
    GLESRecorder::setNameGenerationFailing(true);
    boost::shared_ptr<Texture> texture = makeTexture();
    const unsigned char pixel[4] = {9, 9, 9, 9};

    texture->upload(pixel, 1, 1);

    // The upload, its bind, and the delegate's bind each try once.
    EXPECT_EQ(SyslogRecorder::count("Unable to generate texture."), 3u);
    EXPECT_FALSE(texture->isGenerated());
    EXPECT_TRUE(texture->isLoaded());
    // With generation failing, the texture is bound as name 0 and the pixels are still sent.
    EXPECT_THAT(GLESRecorder::callsNamed("glBindTexture")[0].args, ElementsAre(GL_TEXTURE_2D, 0));
    EXPECT_EQ(GLESRecorder::callsNamed("glTexImage2D").size(), 1u);
    // A log record reads "Error:", then the source path, then ":line:function", then the message.
    EXPECT_THAT(SyslogRecorder::messages()[0], ::testing::StartsWith("Error:oxengine/renderer/Texture.cpp:"));
    EXPECT_THAT(SyslogRecorder::messages()[0], ::testing::EndsWith(":generateIfNeeded Unable to generate texture."));

    GLESRecorder::setNameGenerationFailing(false);
    // The delegate still records this texture as bound from the upload; clearing that makes bind
    // go through again instead of being skipped.
    delegate->bound.reset();
    texture->bind();
    EXPECT_TRUE(texture->isGenerated());
}

// --- flags

TEST_F(TextureTest, FlagsOnceSetAreNeverCleared)
{
    boost::shared_ptr<Texture> texture = makeTexture();
    EXPECT_FALSE(texture->isLoaded());
    EXPECT_FALSE(texture->isGenerated());

    // setLoaded(false) after setLoaded(true) is ignored, and setGenerated(false) leaves an
    // ungenerated texture ungenerated.
    texture->setLoaded(true);
    texture->setLoaded(false);
    texture->setGenerated(false);

    EXPECT_TRUE(texture->isLoaded());
    EXPECT_FALSE(texture->isGenerated());
}

// --- binding

TEST_F(TextureTest, BindingTheBoundTextureAgainMakesNoGLCall)
{
    boost::shared_ptr<Texture> texture = makeTexture();

    texture->bind();
    texture->bindIfNeeded();
    texture->bind();

    // Only the first bind reaches GL; bindIfNeeded and the second bind find it already bound in
    // the delegate.
    EXPECT_THAT(callNames(), ElementsAre("glGenTextures", "glBindTexture"));
    EXPECT_TRUE(texture->isBind());
}

TEST_F(TextureTest, BindingAnotherTextureGoesThroughTheDelegate)
{
    boost::shared_ptr<Texture> first = makeTexture();
    boost::shared_ptr<Texture> second = makeTexture();

    first->bind();
    second->bind();
    first->bind();

    // Each switch between the two textures goes through the delegate and issues a bind: three
    // binds in all.
    EXPECT_EQ(GLESRecorder::callsNamed("glBindTexture").size(), 3u);
    EXPECT_TRUE(first->isBind());
    EXPECT_FALSE(second->isBind());
}

// --- destruction

TEST_F(TextureTest, AnUnusedTextureGoesWithoutGLCallOrDelegate)
{
    // Never generated or bound, so destruction neither calls GL nor hands a name to the delegate.
    makeTexture().reset();

    EXPECT_TRUE(GLESRecorder::calls().empty());
    EXPECT_TRUE(delegate->releasedNames.empty());
    EXPECT_TRUE(SyslogRecorder::records().empty());
}

TEST_F(TextureTest, AGeneratedTextureHandsItsNameToTheDelegateWithoutGLCall)
{
    boost::shared_ptr<Texture> texture = makeTexture();
    // id() generates the name, which makes this texture one that must be released.
    const GLuint name = texture->id();
    GLESRecorder::clear();

    texture.reset();

    EXPECT_THAT(delegate->releasedNames, ElementsAre(name));
    EXPECT_TRUE(GLESRecorder::calls().empty());
}

// --- the delegate gone

TEST_F(TextureTest, WithoutDelegateBindingAndQueriesLogAndDoNothing)
{
    boost::shared_ptr<Texture> texture = makeTexture();
    // Generates the name while the delegate still exists.
    texture->id();
    delegate.reset();
    GLESRecorder::clear();

    EXPECT_FALSE(texture->isBind());
    texture->bind();

    EXPECT_TRUE(GLESRecorder::calls().empty());
    // Two records: one from the explicit isBind call and one from the already-bound check that
    // bind makes.
    EXPECT_EQ(SyslogRecorder::count(":isBind Unable to acquire texture loader delegate weak pointer in isBind"), 2u);
    EXPECT_EQ(SyslogRecorder::count(":bindIfNeeded Unable to acquire texture loader delegate shared pointer."), 1u);
}

TEST_F(TextureTest, AGeneratedTextureOutlivingItsDelegateLogsOnceAndMakesNoGLCall)
{
    boost::shared_ptr<Texture> texture = makeTexture();
    texture->id();
    delegate.reset();
    GLESRecorder::clear();

    // Destruction cannot reach a delegate to hand its name to, so it logs once and the name is
    // neither released nor deleted.
    texture.reset();

    EXPECT_TRUE(GLESRecorder::calls().empty());
    ASSERT_EQ(SyslogRecorder::records().size(), 1u);
    EXPECT_THAT(SyslogRecorder::messages()[0],
                ::testing::EndsWith(":~Texture Unable to acquire texture loader delegate shared pointer."));
}

TEST_F(TextureTest, ATextureNotOwnedBySharedPointersLogsInsteadOfBinding)
{
    // Owned directly, not through a shared pointer.
    Texture texture(delegate);

    EXPECT_FALSE(texture.isBind());
    texture.bind();

    EXPECT_TRUE(GLESRecorder::callsNamed("glBindTexture").empty());
    // These messages carry further text after the colon; the counts mirror the missing-delegate
    // case, two from isBind and one from bindIfNeeded.
    EXPECT_EQ(SyslogRecorder::count("Unable to acquire texture loader delegate weak pointer in isBind: "), 2u);
    EXPECT_EQ(SyslogRecorder::count("Unable to acquire texture loader delegate weak pointer in bindIfNeeded: "), 1u);
}

} // namespace
