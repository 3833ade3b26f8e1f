#ifndef OXENGINE_RENDERER_UPDATEDISPATCHER_H
#define OXENGINE_RENDERER_UPDATEDISPATCHER_H

namespace oxengine {
namespace renderer {

// Something that sends an update with the elapsed seconds down a node tree.
class UpdateDispatcher {
public:
    virtual void dispatchUpdate(double elapsed) = 0;

protected:
    // Never deleted through this interface.
    ~UpdateDispatcher() {}
};

} // namespace renderer
} // namespace oxengine

#endif
