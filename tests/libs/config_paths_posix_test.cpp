// The path rules on POSIX: which file the manager opens for an entry of a config.
#include "pluginmanager/ConfigPaths.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ConfigPathsTest, LibraryPathsAreTakenFromTheConfigFolderAndAlwaysHoldASlash) {
    struct Case {
        const char* configFile;  // as the library passes it
        const char* library;     // as written in the config
        const char* opened;
    };
    const Case cases[] = {
        {".\\Sluice_Plugin.ini", "plugins/a.so", "./plugins/a.so"},
        {".\\Sluice_Plugin.ini", "/opt/a.so", "/opt/a.so"},
        {"/etc/sluice/Sluice_Plugin.ini", "a.so", "/etc/sluice/a.so"},
        {"/etc/sluice/Sluice_Plugin.ini", "../lib/a.so", "/etc/sluice/../lib/a.so"},
        {"/Sluice_Plugin.ini", "a.so", "/a.so"},
        {"Sluice_Plugin.ini", "a.so", "./a.so"},  // never searched on the loader's path
        {"conf\\sub\\Sluice_Plugin.ini", "a.so", "conf/sub/a.so"},
        {"/etc/Sluice_Plugin.ini", "lib\\a.so", "/etc/lib\\a.so"},  // only the config's name
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.configFile) + " + " + row.library);
        EXPECT_EQ(pluginmanager::ResolveLibraryPath(pluginmanager::NativeConfigPath(row.configFile),
                                                    row.library),
                  row.opened);
    }
}

}  // namespace
