/* A program built on the installed libraries, as a user would build it.
 * It checks that the version each library reports is the major number of
 * the library it was linked with (COAX_EXPECTED_MAJOR, from the SONAME),
 * and makes one real call into each library. */
#include <devlink/mdif.h>
#include <romloader/mld.h>
#include <romloader/mm.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    int failures = 0;
    const int devlink = mdif_GetMdifLibVersion();
    const int romloader = (int)mld_GetMldLibVersion();
    const char* text = mdif_InterpretErrorCode(MDIF_RESP_ENABLE, 0xfffffffbu);
    printf("devlink %d, romloader %d, EnableOp -5: %s\n", devlink, romloader, text);
    if (devlink != COAX_EXPECTED_MAJOR) {
        fprintf(stderr, "libdevlink reports %d, its SONAME %d\n", devlink, COAX_EXPECTED_MAJOR);
        failures++;
    }
    if (romloader != COAX_EXPECTED_MAJOR) {
        fprintf(stderr, "libromloader reports %d, its SONAME %d\n", romloader, COAX_EXPECTED_MAJOR);
        failures++;
    }
    if (strcmp(text, "AlreadyEnabled") != 0) failures++;
    /* The handle interface: nothing to open on an empty name, and the null
     * handle is the default link, not attached in a fresh process. */
    mdif_link* link = mdif_LinkOpen("", MDIF_DEVICE_NODE, NULL);
    if (link != NULL) {
        fprintf(stderr, "mdif_LinkOpen opened a link on an empty name\n");
        mdif_LinkClose(link);
        failures++;
    }
    if (mdif_LinkIsAttached(NULL) != 0 || mdif_LinkGetVersion(NULL, NULL) != MDIF_NOT_ATTACHED) {
        fprintf(stderr, "the default link answers as attached\n");
        failures++;
    }
    return failures == 0 ? 0 : 1;
}
