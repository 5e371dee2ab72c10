// Unloading a started library calls neither the plugin manager nor any plugin. The library is
// opened by path here, so that closing it can really drop it.
#include <gtest/gtest.h>

#include <string>

#include "FakePlatform.h"
#include "FakePlugins.h"
#include "TestSystem.h"

namespace {

TEST(UnloadTest, UnloadingAStartedLibraryCallsNoOne) {
    fake::TheManager().Reset();
    fake::ResetPlugins();
    fake::TheManager().AddPlugin("p", fake::FakePlugin<0>::Entries());

    std::string error;
    void* library = sluice::test::OpenLibrary(SLUICE_LIBRARY_PATH, &error);
    ASSERT_NE(library, nullptr) << error;
    auto init = reinterpret_cast<int32_t (*)()>(sluice::test::FindSymbol(library, "Sluice_Init"));
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(fake::Plugin(0).inits, 1);

    fake::TheManager().ClearCalls();
    fake::TheLog().Clear();
    ASSERT_TRUE(sluice::test::CloseLibrary(library));
    EXPECT_TRUE(fake::TheManager().Calls().empty());
    EXPECT_EQ(fake::Plugin(0).finis, 0);
    EXPECT_TRUE(fake::TheLog().Records().empty());
}

}  // namespace
