/* Runs mld_main with this program's arguments, as the desktop application
 * does: the loader's own console behaviour (its output, its interrupt),
 * which the tests watch from outside the process. Written in C, as a
 * C consumer of the header would. Exit status: 10 + the reported status,
 * or 99 when mld_main did not return 0 or reported other than once. */
#include <romloader/mld.h>

#include <stdio.h>

static int g_reports = 0;
static enum UpgradeStatus g_status = Upgrading;

static void on_status(enum UpgradeStatus status) {
    g_status = status;
    g_reports++;
}

int main(int argc, char* argv[]) {
    const int32_t returned = mld_main(argc, argv, on_status, NULL);
    fflush(stdout);
    if (returned != 0 || g_reports != 1) return 99;
    return 10 + (int)g_status;
}
