#ifndef TESTS_OXENGINE_RENDERER_SCENETESTSUPPORT_H
#define TESTS_OXENGINE_RENDERER_SCENETESTSUPPORT_H

#include "oxengine/renderer/Camera.h"
#include "oxengine/renderer/CompositeNode.h"
#include "oxengine/renderer/Node.h"
#include "oxengine/renderer/Renderer.h"
#include "oxengine/renderer/RendererDelegate.h"
#include "oxengine/renderer/SceneGraph.h"

#include "platform/gles-recorder/GLESRecorder.h"

#include "SyslogRecorder.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <Eigen/Core>

#include <string>
#include <vector>

// Scenes for the node tests: a renderer whose camera looks at a window of the
// surface size the way the reader's shell sets it up (orthographic, origin at
// the bottom left), with a composite of the surface size as the scene's root.
namespace oxtest {

class SceneDelegate : public oxengine::renderer::RendererDelegate {
public:
    explicit SceneDelegate(bool orthographic)
        : m_orthographic(orthographic)
    {
    }

    void didInit(oxengine::renderer::Renderer* renderer) override { renderer->sceneGraph()->setRootNode(root); }

    void willResizeTo(oxengine::renderer::Renderer* renderer, unsigned width, unsigned height) override
    {
        if (!m_orthographic)
            return;
        oxengine::renderer::Camera* camera = renderer->camera();
        camera->setProjectionType(oxengine::renderer::Camera::PROJECTION_ORTHOGRAPHIC);
        camera->setLeft(0.f);
        camera->setRight(static_cast<float>(width));
        camera->setTop(static_cast<float>(height));
        camera->setBottom(0.f);
    }

    boost::shared_ptr<oxengine::renderer::Node> root;

private:
    bool m_orthographic;
};

struct Scene {
    Scene(unsigned width, unsigned height, bool orthographic = true)
        : delegate(boost::make_shared<SceneDelegate>(orthographic))
        , renderer(boost::make_shared<oxengine::renderer::Renderer>(delegate))
        , root(boost::make_shared<oxengine::renderer::CompositeNode>(
              renderer.get(), Eigen::Vector3f(static_cast<float>(width), static_cast<float>(height), 0.f)))
    {
        root->setName("root");
        delegate->root = root;
        renderer->onInit();
        renderer->onResize(width, height);
        oxplatform::GLESRecorder::clear();
    }

    boost::shared_ptr<SceneDelegate> delegate;
    boost::shared_ptr<oxengine::renderer::Renderer> renderer;
    boost::shared_ptr<oxengine::renderer::CompositeNode> root;
};

// A leaf that records what the scene did to it.
class LeafNode : public oxengine::renderer::Node {
public:
    LeafNode(oxengine::renderer::Renderer* renderer, const std::string& name,
             const Eigen::Vector3f& size = Eigen::Vector3f(10, 10, 0))
        : Node(renderer, size)
    {
        setName(name);
    }

    void stop() override { ++stops; }
    void update(double elapsed) override { updates.push_back(elapsed); }
    void render() override { ++renders; }
    boost::shared_ptr<Node> clone() override { return boost::make_shared<LeafNode>(*this); }
    bool isInBranch(boost::shared_ptr<Node>) override { return false; }
    bool isChild(boost::shared_ptr<Node>) override { return false; }
    bool isReady() override { return ready; }

    bool ready = true;
    int stops = 0;
    int renders = 0;
    std::vector<double> updates;
};

// The records logged from one source file. The renderer's decompression
// threads log on their own schedule, so tests look only at the file under test.
inline std::vector<SyslogRecord> recordsFrom(const std::string& sourceFile)
{
    std::vector<SyslogRecord> result;
    for (const SyslogRecord& record : SyslogRecorder::records()) {
        if (record.format.find(sourceFile + ":") != std::string::npos)
            result.push_back(record);
    }
    return result;
}

inline std::vector<std::string> glCallNames()
{
    std::vector<std::string> names;
    for (const oxplatform::GLESCall& call : oxplatform::GLESRecorder::calls())
        names.push_back(call.name);
    return names;
}

} // namespace oxtest

#endif
