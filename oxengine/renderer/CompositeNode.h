#ifndef OXENGINE_RENDERER_COMPOSITENODE_H
#define OXENGINE_RENDERER_COMPOSITENODE_H

#include "oxengine/renderer/Node.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <deque>

namespace oxengine {
namespace renderer {

// A node with an ordered list of children, updated and drawn in list order:
// the last child is drawn on top. A composite whose box lies outside the
// visible window skips its whole subtree (culling, on from construction).
//
// The list is guarded by a recursive timed mutex, since page views rebuild
// their content on worker threads while the drawing thread draws; locks are
// always taken from the top of the tree downwards. A lock not obtained within
// the system's deadline is logged and the operation skipped (see each one).
// Must be owned by a shared pointer before anything is added to it.
class CompositeNode : public Node {
public:
    typedef std::deque<boost::shared_ptr<Node> > NodeList;

    CompositeNode(Renderer* renderer, const Eigen::Vector3f& size);
    // A deep copy whose children are clones of the source's, with no parent
    // links yet; used by clone, which holds the source's lock and links them.
    CompositeNode(const CompositeNode& other);
    // Stops every child before releasing them.
    ~CompositeNode() override;

    void stop() override;
    void update(double elapsed) override;
    void render() override;
    // Updates this composite by the node rule, then its children in order.
    void dispatchUpdate(double elapsed) override;
    boost::shared_ptr<Node> clone() override;
    // The leaves below a visible composite; 0 for an invisible one.
    int count() override;
    bool isInBranch(boost::shared_ptr<Node> node) override;
    bool isChild(boost::shared_ptr<Node> node) override;
    bool isReady() override;
    virtual bool isVisible();
    virtual void bringNodeToFront(boost::shared_ptr<Node> node);
    virtual void sendNodeToBack(boost::shared_ptr<Node> node);

    // Appends the node (drawn last) and makes this composite its parent.
    void addNode(boost::shared_ptr<Node> node);
    // Removes every entry of the node; its parent link is left as it was.
    void removeNode(boost::shared_ptr<Node> node);
    void removeAllSubnodes();
    // The list itself, unlocked: the caller holds subnodesMutex or owns the
    // composite alone.
    NodeList& subnodes();

    void dispatchNodeUpdate(const boost::shared_ptr<Node>& child, double elapsed);
    void renderNode(const boost::shared_ptr<Node>& child);
    static boost::shared_ptr<Node> cloneNode(const boost::shared_ptr<Node>& child);

protected:
    // Derived classes take it to replace the list as a whole.
    boost::recursive_timed_mutex subnodesMutex;

private:
    typedef boost::unique_lock<boost::recursive_timed_mutex> Lock;

    enum Placement { kFront, kBack };
    void p_moveNode(const boost::shared_ptr<Node>& node, Placement placement, const char* function);
    void p_stopChildren();

    NodeList children;
};

} // namespace renderer
} // namespace oxengine

#endif
