// EntryTable.h - a PluginFuncTable filled by name, for tests that drive a plugin without the
// library: `find(name)` gives an entry's address or null.
#ifndef SLUICE_TESTS_SUPPORT_ENTRYTABLE_H
#define SLUICE_TESTS_SUPPORT_ENTRYTABLE_H

#include "sluice/SluicePlugin.h"

namespace sluice::test {

template <typename Find>
PluginFuncTable EntryTable(Find&& find) {
    PluginFuncTable t{};
#define SLUICE_TEST_FILL_(number, NAME, Field, FnType) \
    t.Field = reinterpret_cast<FnType>(find(SLUICE_ENTRY_##NAME));
    SLUICE_ENTRY_MAP(SLUICE_TEST_FILL_)
#undef SLUICE_TEST_FILL_
    return t;
}

}  // namespace sluice::test

#endif  // SLUICE_TESTS_SUPPORT_ENTRYTABLE_H
