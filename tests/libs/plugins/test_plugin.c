/* A plugin with a couple of entry points. PLUGIN_ID tells the builds of this file apart.
 * STAMP_MAJOR and STAMP_MINOR give it a description with that plugin ABI stamp, STAMP_SIZE
 * (with them) a description that says it is that many bytes; STAMP_NULL a SluicePlugin_Describe
 * that gives null. */
#if defined(STAMP_MAJOR) || defined(STAMP_NULL)
#include "sluice/SluiceDescribe.h"
#endif

#define TEST_EXPORT __attribute__((visibility("default")))

TEST_EXPORT int TestPlugin_Id(void) {
    return PLUGIN_ID;
}

#if defined(PLUGIN_ONLY_IN_ONE)
TEST_EXPORT int TestPlugin_OnlyInOne(void) {
    return 1;
}
#endif

#if defined(STAMP_MAJOR)
#ifndef STAMP_SIZE
#define STAMP_SIZE sizeof(SluicePluginDescription)
#endif
static const char* const kSchemes[] = {NULL};
static const SluicePluginDescription kDescription = {
    .size = STAMP_SIZE,
    .abiMajor = STAMP_MAJOR,
    .abiMinor = STAMP_MINOR,
    .name = "stamped",
    .version = "1.0.0",
    .summary = "a test plugin with an ABI stamp",
    .schemes = kSchemes,
};
#endif

#if defined(STAMP_MAJOR) || defined(STAMP_NULL)
TEST_EXPORT const SluicePluginDescription* SluicePlugin_Describe(void);
const SluicePluginDescription* SluicePlugin_Describe(void) {
#if defined(STAMP_NULL)
    return NULL;
#else
    return &kDescription;
#endif
}
#endif
