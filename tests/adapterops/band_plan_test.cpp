// The band plan: the channels of each band and the lof of a channel.
#include "coax/band_plan.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "adapterops.hpp"

namespace {

struct LofCase {
    std::uint32_t lof;
    coax::Band band;
};

class BandOfLof : public ::testing::TestWithParam<LofCase> {};

TEST_P(BandOfLof, NamesTheBandOfAChannel) {
    EXPECT_EQ(coax::bandOfLof(GetParam().lof), GetParam().band);
    EXPECT_EQ(adapterops::bandOfLof(GetParam().lof), GetParam().band);
}

INSTANTIATE_TEST_SUITE_P(Lofs, BandOfLof,
                         ::testing::Values(LofCase{0, coax::Band::Unknown}, LofCase{19, coax::Band::Unknown},
                                           LofCase{20, coax::Band::E}, LofCase{23, coax::Band::E},
                                           LofCase{24, coax::Band::E}, LofCase{25, coax::Band::Unknown},
                                           LofCase{45, coax::Band::Unknown}, LofCase{46, coax::Band::D},
                                           LofCase{47, coax::Band::D}, LofCase{64, coax::Band::D},
                                           LofCase{65, coax::Band::Unknown},
                                           LofCase{0xffffffffu, coax::Band::Unknown}));

std::vector<unsigned> channelsOf(const coax::BandPlan& plan) {
    std::vector<unsigned> mhz;
    for (unsigned n = 0; n < plan.count(); ++n) mhz.push_back(plan.channelMhz(n));
    return mhz;
}

TEST(BandPlan, ChannelsOfEachBand) {
    EXPECT_EQ(channelsOf(coax::kBandD),
              (std::vector<unsigned>{1150, 1200, 1250, 1300, 1350, 1400, 1450, 1500, 1550, 1600}));
    EXPECT_EQ(channelsOf(coax::kBandE), (std::vector<unsigned>{500, 525, 550, 575, 600}));
    EXPECT_EQ(coax::kBandD.defaultMhz, 1150u);
    EXPECT_EQ(coax::kBandE.defaultMhz, 575u);
}

TEST(BandPlan, LofAndMhzBothWays) {
    for (const coax::BandPlan* plan : {&coax::kBandD, &coax::kBandE})
        for (unsigned n = 0; n < plan->count(); ++n) {
            const unsigned mhz = plan->channelMhz(n);
            EXPECT_EQ(coax::mhzOfLof(coax::lofOfMhz(mhz)), mhz);
            EXPECT_EQ(plan->channelIndex(mhz), static_cast<int>(n));
            EXPECT_EQ(coax::bandOfMhz(mhz), plan->band);
        }
    // A channel between two of band D's list is counted with the one below.
    EXPECT_EQ(coax::kBandD.channelIndex(coax::mhzOfLof(47)), 0);
}

}  // namespace
