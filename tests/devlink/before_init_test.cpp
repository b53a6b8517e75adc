// Before mdif_Init nothing exists: attach fails and every command is refused.
#include <gtest/gtest.h>

#include "devlink/mdif.h"

TEST(BeforeInit, AttachFailsAndCommandsAreNotAttached) {
    EXPECT_FALSE(mdif_Attach("lo", 0xfc));
    EXPECT_EQ(mdif_IsAttached(), 0);
    mdif_Detach();
    get_version_info info{};
    get_mac_ctrl ctrl{};
    EXPECT_EQ(mdif_GetVersion(&info), MDIF_NOT_ATTACHED);
    EXPECT_EQ(mdif_GetMacControl(&ctrl), MDIF_NOT_ATTACHED);
}
