// What to tell a user whose adapter has no coax link.
#pragma once

#include <string>

namespace coaxctl {

// The adapter says only that it has no link: a coax cable that is out, a
// coax with no other adapter on it, and a network left disabled by a change
// of settings that stopped halfway all read the same. The hint names them
// all, with the command that enables the network again. Reads the adapter's
// settings on the attached default link for that command.
std::string coaxLinkDownHint(const std::string& interface);

}  // namespace coaxctl
