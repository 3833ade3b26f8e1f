#ifndef OXENGINE_CORE_COMMONPROPERTIES_H
#define OXENGINE_CORE_COMMONPROPERTIES_H

#include "oxengine/util/Singleton.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/thread/mutex.hpp>

#include <string>

namespace oxengine {
namespace core {

// The process-wide settings: a tree of dotted keys whose values are held as
// text. The tree does no locking of its own; every caller locks mutex() with
// the lock deadline around its puts and gets.
class CommonProperties : public util::Singleton<CommonProperties>, public boost::property_tree::ptree {
    friend class util::Singleton<CommonProperties>;

public:
    static const std::string kWorkingDirectoryKey;
    static const std::string kNumConfProcessorsKey;
    static const std::string kResourcePackageFileKey;

    boost::timed_mutex& mutex() { return m_mutex; }

private:
    CommonProperties() {}

    boost::timed_mutex m_mutex;
};

} // namespace core
} // namespace oxengine

#endif
