// Before mdif_Init nothing exists: attach fails and every command is refused.
#include <gtest/gtest.h>

#include <cstring>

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

TEST(BeforeInit, NoBlockUntilInitialised) {
    enable_operation_request r;
    std::memset(&r, 0x77, sizeof r);
    EXPECT_FALSE(mdif_EnableGetParams(&r, nullptr));
    for (std::size_t i = 0; i < sizeof r; ++i) ASSERT_EQ(reinterpret_cast<std::uint8_t*>(&r)[i], 0) << i;
    EXPECT_EQ(mdif_Enable(), MDIF_NOT_ATTACHED);  // the attach guard comes first
}
