/* A plugin that calls into its dependency and lacks TestDep_Helper itself. */
int TestDep_Helper(void);

__attribute__((visibility("default"))) int TestPlugin_Id(void) {
    return TestDep_Helper() / 10;
}
