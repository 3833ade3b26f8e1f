/*
 * Defines the dotted key names under which the process-wide settings are put into and read from
 * the CommonProperties tree.
 */
#include "oxengine/core/CommonProperties.h"

namespace oxengine {
namespace core {

// The tree splits keys at each dot, so this value sits in a working_directory child under an
// application node.
const std::string CommonProperties::kWorkingDirectoryKey = "application.working_directory";
const std::string CommonProperties::kNumConfProcessorsKey = "system.num_conf_processors";
const std::string CommonProperties::kResourcePackageFileKey = "application.resource_package_file";

} // namespace core
} // namespace oxengine
