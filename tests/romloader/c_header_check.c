/* The public headers compile as C. */
#include "romloader/mld.h"
#include "romloader/mm.h"

static void onStatus(enum UpgradeStatus status) { (void)status; }

int romloader_c_header_check(void) {
    struct mm_tmr_info info = {-1, 3, 1000, 0};
    char* argv[] = {0};
    (void)info;
    return mld_main(0, argv, onStatus, 0) + (Pass - Fail);
}
