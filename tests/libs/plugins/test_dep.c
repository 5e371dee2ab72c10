/* A plain shared library that a plugin depends on: its symbols are reachable through the
 * plugin's handle, but they are not the plugin's own. */
__attribute__((visibility("default"))) int TestDep_Helper(void) {
    return 30;
}
