// Console loader: downloads an image into the adapter's boot ROM.
// Exit status 0 when the boot ROM accepted the image, 1 otherwise.
#include <romloader/mld.h>

namespace {
UpgradeStatus g_status = Fail;
void onStatus(UpgradeStatus status) { g_status = status; }
}  // namespace

int main(int argc, char* argv[]) {
    mld_main(argc, argv, onStatus, nullptr);
    return g_status == Pass ? 0 : 1;
}
