#include "coax_link.hpp"

#include "adapterops.hpp"

namespace coaxctl {

std::string coaxLinkDownHint(const std::string& interface) {
    const std::string causes = "check that the coax cable is in and that another adapter is on the coax; ";
    // A change cycle ends by enabling the network, and one that sets a value
    // the adapter already has changes nothing else.
    enable_operation_request block;
    if (adapterops::readSettings(block) == 0)
        return causes +
               "if a change of settings stopped halfway, the adapter's network is still disabled: enable it "
               "again with: coaxctl config set --beacon-backoff " +
               std::to_string(adapterops::describe(block).beaconBackoff) + " --interface " + interface;
    return causes +
           "if a change of settings stopped halfway, the adapter's network is still disabled: enable it again "
           "with a coaxctl config set of a value it already has (see: coaxctl config show --interface " +
           interface + ")";
}

}  // namespace coaxctl
