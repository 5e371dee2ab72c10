/* A plugin that defines TestGlobal_Lent, the symbol test_plugin_needs_global.c lacks. Were
 * plugins opened with RTLD_GLOBAL, loading this one first would let the other one load. */
__attribute__((visibility("default"))) int TestGlobal_Lent(void) {
    return 40;
}

__attribute__((visibility("default"))) int TestPlugin_Id(void) {
    return TestGlobal_Lent() / 10;
}
