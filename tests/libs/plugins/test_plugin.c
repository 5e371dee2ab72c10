/* A plugin with a couple of entry points. PLUGIN_ID tells the builds of this file apart. */
#define TEST_EXPORT __attribute__((visibility("default")))

TEST_EXPORT int TestPlugin_Id(void) {
    return PLUGIN_ID;
}

#if defined(PLUGIN_ONLY_IN_ONE)
TEST_EXPORT int TestPlugin_OnlyInOne(void) {
    return 1;
}
#endif
