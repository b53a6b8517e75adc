/* The public header is usable from C, with its layout checks. */
#include "devlink/mdif.h"

int devlink_c_header_check(void) {
    get_mac_ctrl ctrl;
    return (int)sizeof ctrl + (mdif_IsAttached() ? 1 : 0);
}
