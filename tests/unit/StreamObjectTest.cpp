// CStreamImplement on its own: opening, closing and destroying, as the factory drives it.
#include <gtest/gtest.h>

#include "EntryTable.h"
#include "FakePlugins.h"
#include "stream/CStreamImplement.h"

namespace {

using Names = std::vector<std::string>;

// Hands EntryTable a lookup over the map. A name that the map lacks yields null, so leaving
// entries out of `e` is enough to model a plugin without them.
PluginFuncTable TableOf(const fake::EntryMap& e) {
    return sluice::test::EntryTable([&](const char* name) {
        auto it = e.find(name);
        return it == e.end() ? nullptr : it->second;
    });
}

class StreamObjectTest : public ::testing::Test {
protected:
    // The fake plugin's state outlives a test, so calls, results and refusals left by an earlier
    // test are cleared before each one.
    void SetUp() override { fake::ResetPlugins(); }
    static Names Called() {
        Names names;
        for (const auto& c : fake::Plugin(0).Calls())
            names.push_back(c.entry);
        return names;
    }
    PluginFuncTable table = TableOf(fake::FakePlugin<0>::Entries());
};

TEST_F(StreamObjectTest, BuildingAndDestroyingAnOpenObjectCallNoEntry) {
    {
        sluice::CStreamImplement stream(table);
        EXPECT_TRUE(Called().empty());
        ASSERT_EQ(stream.InitStream(), 0);
    }  // destroyed while open, without FiniStream
    // A single create and no destroy: construction calls nothing, InitStream opens, and the
    // destructor leaves closing to whoever calls FiniStream.
    EXPECT_EQ(Called(), (Names{SLUICE_ENTRY_CREATE_INSTANCE}));
    EXPECT_EQ(fake::Plugin(0).inits + fake::Plugin(0).finis, 0);
}

TEST_F(StreamObjectTest, FiniStreamDestroysThePluginStreamOnce) {
    sluice::CStreamImplement stream(table);
    ASSERT_EQ(stream.InitStream(), 0);
    EXPECT_EQ(stream.FiniStream(), 0);
    // The second call also reports success but must reach no entry, hence two recorded calls
    // below: one create, one destroy.
    EXPECT_EQ(stream.FiniStream(), 0);
    auto calls = fake::Plugin(0).Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].entry, SLUICE_ENTRY_DESTROY_INSTANCE);
    EXPECT_EQ(calls[1].args, (std::vector<intptr_t>{0x1000}));
}

TEST_F(StreamObjectTest, RefusedStreamStaysIdle) {
    fake::Plugin(0).refuse = true;
    sluice::CStreamImplement stream(table);
    EXPECT_EQ(stream.InitStream(), -1);
    // With no plugin stream to destroy, closing still returns 0 and records nothing.
    EXPECT_EQ(stream.FiniStream(), 0);
    EXPECT_EQ(Called(), (Names{SLUICE_ENTRY_CREATE_INSTANCE}));
}

TEST_F(StreamObjectTest, TableIsCopiedWhole) {
    sluice::CStreamImplement stream(table);
    ASSERT_EQ(stream.InitStream(), 0);
    table = PluginFuncTable{};  // the caller's copy goes away; the object keeps its own
    // Set after InitStream, so the 9 below must come from an entry reached through the object's
    // own table.
    fake::Plugin(0).result = 9;
    EXPECT_EQ(stream.GetVideoEffect(), 9);
    EXPECT_EQ(stream.FiniStream(), 0);
}

}  // namespace
