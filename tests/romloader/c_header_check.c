/* The public headers compile as C. */
#include "romloader/mld.h"
#include "romloader/mm.h"

static void onStatus(enum UpgradeStatus status) { (void)status; }
static void onProgress(void* user, uint32_t sent, uint32_t total) { (void)user, (void)sent, (void)total; }
static void onLog(void* user, int32_t level, const char* text) { (void)user, (void)level, (void)text; }
static void onOutcome(void* user, const struct mld_result* result) { (void)user, (void)result; }

int romloader_c_header_check(void) {
    struct mm_tmr_info info = {-1, 3, 1000, 0};
    char* argv[] = {0};
    struct mld_request request = {"fw.bin", "eth0", 252, 0, {0, 0}, 60, 5};
    struct mld_callbacks callbacks = {0, onProgress, onLog, onOutcome};
    struct mld_result result;
    (void)info;
    mld_cancel();
    return mld_main(0, argv, onStatus, 0) + (Pass - Fail) + mld_run(&request, &callbacks, &result) +
           (MLD_OUTCOME_PASS - MLD_CAUSE_NONE) + mld_check_image("fw.bin", 0, 0, 0);
}
