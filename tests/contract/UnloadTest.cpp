// Unloading a started library calls neither the plugin manager nor any plugin. The library is
// opened with dlopen here, so that dlclose can really drop it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "FakePlugins.h"

namespace {

TEST(UnloadTest, UnloadingAStartedLibraryCallsNoOne) {
    fake::TheManager().Reset();
    fake::ResetPlugins();
    fake::TheManager().AddPlugin("p", fake::FakePlugin<0>::Entries());

    void* library = dlopen(SLUICE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto init = reinterpret_cast<int32_t (*)()>(dlsym(library, "Sluice_Init"));
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(fake::Plugin(0).inits, 1);

    fake::TheManager().ClearCalls();
    fake::TheLog().Clear();
    ASSERT_EQ(dlclose(library), 0);
    EXPECT_TRUE(fake::TheManager().Calls().empty());
    EXPECT_EQ(fake::Plugin(0).finis, 0);
    EXPECT_TRUE(fake::TheLog().Records().empty());
}

}  // namespace
