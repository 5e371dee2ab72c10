/* A plugin that needs a symbol only another plugin defines: plugins must not satisfy each
 * other's symbols, so RTLD_NOW refuses it whatever was loaded before. */
int TestGlobal_Lent(void);

__attribute__((visibility("default"))) int TestPlugin_Id(void) {
    return TestGlobal_Lent() / 8;
}
