// Entry of every test program: a network namespace of the program's own,
// entered before any thread exists, so virtual cables stay private to it.
#include <gtest/gtest.h>

#include "virtual_cable.hpp"

int main(int argc, char** argv) {
    coaxtest::enterPrivateNetns();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
