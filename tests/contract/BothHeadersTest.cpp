// The client header and the plugin header can be used in one translation unit, and the layout
// that clients and plugins are built against stays as it is.
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "sluice/Sluice.h"
#include "sluice/SluicePlugin.h"

namespace {

TEST(ContractTest, PluginFuncTableHoldsThirteenEntriesInOrder) {
    static_assert(sizeof(PluginFuncTable) == 13 * sizeof(void*), "thirteen addresses, no more");
    static_assert(offsetof(PluginFuncTable, Init) == 0 * sizeof(void*), "");
    static_assert(offsetof(PluginFuncTable, ForceIFrame) == 9 * sizeof(void*), "");
    static_assert(offsetof(PluginFuncTable, PTZControl) == 10 * sizeof(void*), "");
    static_assert(offsetof(PluginFuncTable, GetVideoEffect) == 11 * sizeof(void*), "");
    static_assert(offsetof(PluginFuncTable, SetVideoEffect) == 12 * sizeof(void*), "");
    static_assert(std::is_same<StreamHandle, intptr_t>::value, "handles are pointer-width");
    EXPECT_EQ(SLUICE_ENTRY_COUNT, 13);
    EXPECT_EQ(SLUICE_REQUIRED_ENTRY_COUNT, 10);
}

// The one list of entries agrees with itself: each entry's number is its place in the table,
// its exported name is "Sluice_" and its field's name, and its type is the field's.
TEST(ContractTest, EntryMapGivesEachEntrysPlaceNameAndType) {
    int count = 0;
#define SLUICE_CHECK_ENTRY_(number, NAME, Field, FnType)                                     \
    static_assert(offsetof(PluginFuncTable, Field) == ((number)-1) * sizeof(void*), #Field); \
    static_assert(std::is_same<decltype(PluginFuncTable::Field), FnType>::value, #Field);    \
    EXPECT_STREQ(SLUICE_ENTRY_##NAME, "Sluice_" #Field);                                     \
    ++count;
    SLUICE_ENTRY_MAP(SLUICE_CHECK_ENTRY_)
#undef SLUICE_CHECK_ENTRY_
    EXPECT_EQ(count, SLUICE_ENTRY_COUNT);
    const char* const names[] = {SLUICE_ENTRY_NAMES};
    ASSERT_EQ(sizeof names / sizeof names[0], size_t{SLUICE_ENTRY_COUNT});
    EXPECT_STREQ(names[0], "Sluice_Init");
    EXPECT_STREQ(names[12], "Sluice_SetVideoEffect");
}

TEST(ContractTest, StreamInterfaceIsAbstractWithAVirtualDestructor) {
    static_assert(std::is_abstract<IStreamInterface>::value, "");
    static_assert(std::has_virtual_destructor<IStreamInterface>::value, "");
    static_assert(std::is_polymorphic<IStreamInterface>::value, "");
    static_assert(sizeof(IStreamInterface) == sizeof(void*), "no data beyond the vtable");
    SUCCEED();
}

}  // namespace
