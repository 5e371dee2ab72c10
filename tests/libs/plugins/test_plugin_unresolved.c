/* A plugin that needs a symbol no library defines: RTLD_NOW must refuse it. */
int TestMissing_Symbol(void);

__attribute__((visibility("default"))) int TestPlugin_Id(void) {
    return TestMissing_Symbol();
}
