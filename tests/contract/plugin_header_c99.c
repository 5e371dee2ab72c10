/* The plugin contract is plain C99: a C plugin can be written against it, and can describe
 * itself by hand. */
#include "sluice/SluiceDescribe.h"
#include "sluice/SluicePlugin.h"

static intptr_t Init(void) {
    return 0;
}

static const char* const kSchemes[] = {"check", NULL};
/* The closing NULL is the only mark of the end: the enum row below passes this list with no count
   beside it. */
static const char* const kWords[] = {"fast", "safe", NULL};
static const SluiceOptionDescription kOptions[] = {
    {"fps", SLUICE_OPTION_INT, 1, 100, NULL, "25", "frames a second"},
    {"mode", SLUICE_OPTION_ENUM, 0, 0, kWords, "safe", "how to go"},
};
/* Both struct sizes and the count come from sizeof, so a new row in kOptions needs no change here. */
static const SluicePluginDescription kDescription = {
    .size = sizeof(SluicePluginDescription),
    .abiMajor = SLUICE_PLUGIN_ABI_MAJOR,
    .abiMinor = SLUICE_PLUGIN_ABI_MINOR,
    .name = "check",
    .version = "1.0.0",
    .summary = "a C plugin's description",
    .schemes = kSchemes,
    .options = kOptions,
    .optionCount = sizeof kOptions / sizeof kOptions[0],
    .optionSize = sizeof(SluiceOptionDescription),
};

/* A prototype ahead of the definition keeps -Wmissing-prototypes quiet for an external C function. */
SLUICE_PLUGIN_EXPORT const SluicePluginDescription* SluicePlugin_Describe(void);
SLUICE_PLUGIN_EXPORT const SluicePluginDescription* SluicePlugin_Describe(void) {
    return &kDescription;
}

SLUICE_PLUGIN_EXPORT intptr_t plugin_header_c99_check(void);
SLUICE_PLUGIN_EXPORT intptr_t plugin_header_c99_check(void) {
    PluginFuncTable table = {0};
    const char* names[SLUICE_ENTRY_COUNT] = {SLUICE_ENTRY_NAMES};
    StreamHandle handle = 0;
    /* Going through the typed pointer makes the compiler check the function's signature against
       the contract. */
    SluicePluginDescribeFn describe = SluicePlugin_Describe;
    const SluicePluginDescription* d = describe();
    table.Init = Init;
    /* Uses the macros in an expression so that each must expand as C. Index 1 is the "mode" row,
       so its type comparison adds 1. */
    return table.Init() + handle + (names[12][0] == 'S') + SLUICE_DESCRIPTION_HAS(d, optionSize) +
           (SLUICE_OPTION_AT(d, 1)->type == SLUICE_OPTION_ENUM) +
           SLUICE_OPTION_HAS(d->optionSize, help) + (SLUICE_DESCRIPTION_STAMP_SIZE == 8);
}
