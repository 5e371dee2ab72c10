// SluiceSession.cpp - every av test process starts libsluice.so once, with the config shipped
// in the build tree (the test runs in its folder), and stops it at the end.
#include <gtest/gtest.h>

#include "sluice/Sluice.h"

namespace {

class SluiceSession : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(Sluice_Init(), 0); }
    void TearDown() override { Sluice_Fini(); }
};

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new SluiceSession);

}  // namespace
