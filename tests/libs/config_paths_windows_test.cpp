// The path rules on Windows: which file the manager opens for an entry of a config.
#include "pluginmanager/ConfigPaths.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ConfigPathsTest, LibraryPathsAreTakenFromTheConfigFolderAndAlwaysHoldASeparator) {
    struct Case {
        const char* configFile;  // as the library passes it
        const char* library;     // as written in the config
        const char* opened;
    };
    const Case cases[] = {
        {".\\Sluice_Plugin.ini", "plugins\\a.dll", ".\\plugins\\a.dll"},
        {".\\Sluice_Plugin.ini", ".\\a.dll", ".\\.\\a.dll"},
        {".\\Sluice_Plugin.ini", "plugins/a.dll", ".\\plugins/a.dll"},
        {".\\Sluice_Plugin.ini", "C:\\Sluice\\a.dll", "C:\\Sluice\\a.dll"},
        {".\\Sluice_Plugin.ini", "c:/sluice/a.dll", "c:/sluice/a.dll"},
        {".\\Sluice_Plugin.ini", "\\\\server\\share\\a.dll", "\\\\server\\share\\a.dll"},
        {".\\Sluice_Plugin.ini", "\\Sluice\\a.dll", "\\Sluice\\a.dll"},  // the current drive's
        {"C:\\Program Files\\Sluice\\Sluice_Plugin.ini", "a.dll",
         "C:\\Program Files\\Sluice\\a.dll"},
        {"C:\\Sluice\\Sluice_Plugin.ini", "..\\lib\\a.dll", "C:\\Sluice\\..\\lib\\a.dll"},
        {"C:/Sluice/Sluice_Plugin.ini", "a.dll", "C:/Sluice/a.dll"},
        {"C:\\Sluice_Plugin.ini", "a.dll", "C:\\a.dll"},
        {"conf/sub\\Sluice_Plugin.ini", "a.dll", "conf/sub\\a.dll"},
        {"Sluice_Plugin.ini", "a.dll", ".\\a.dll"},  // never searched on the loader's path
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.configFile) + " + " + row.library);
        EXPECT_EQ(pluginmanager::ResolveLibraryPath(pluginmanager::NativeConfigPath(row.configFile),
                                                    row.library),
                  row.opened);
    }
}

// The name the library passes is native here: nothing in it is rewritten.
TEST(ConfigPathsTest, TheConfigNameIsUsedAsWritten) {
    EXPECT_EQ(pluginmanager::NativeConfigPath(".\\Sluice_Plugin.ini"), ".\\Sluice_Plugin.ini");
    EXPECT_EQ(pluginmanager::NativeConfigPath("conf/Sluice_Plugin.ini"), "conf/Sluice_Plugin.ini");
}

}  // namespace
