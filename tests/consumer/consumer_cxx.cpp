// The public headers as a C++17 user includes them, with the records and
// enumerations used by name.
#include <devlink/mdif.h>
#include <romloader/mld.h>
#include <romloader/mm.h>

#include <cstdio>

int main() {
    get_mac_ctrl ctrl{};
    enable_operation_request block{};
    UpgradeStatus status = Pass;
    mdif_link* link = mdif_LinkOpen("", MDIF_DEVICE_NODE, nullptr);
    if (link) return 1;
    std::printf("%zu %zu %d %d\n", sizeof ctrl, sizeof block, static_cast<int>(status), mdif_GetMdifLibVersion());
    return mdif_GetMdifLibVersion() == COAX_EXPECTED_MAJOR ? 0 : 1;
}
