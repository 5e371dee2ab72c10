/*
 * SluiceDescribe.h - what a plugin says about itself: the plugin ABI it was built against, its
 * name, version and purpose, the URL schemes it serves and the options its StartStream takes.
 *
 * Valid C99 and C++. Optional: a plugin that describes itself exports one more function,
 *     SLUICE_PLUGIN_EXPORT const SluicePluginDescription* SluicePlugin_Describe(void)
 * (SLUICE_DESCRIBE_ENTRY; see SluicePluginDescribeFn), which gives the address of a static
 * description. Its name is outside the thirteen of SluicePlugin.h: Sluice's library never looks
 * it up. The plugin manager reads the ABI stamp (the first three fields) before it reports the
 * plugin, and loads a plugin of another major version not at all; sluice-probe shows the rest.
 * A kit plugin writes SLUICE_KIT_DESCRIBE (sluice/kit/Description.h); a C plugin fills the
 * struct by hand (docs/plugins.md, "A plugin in C").
 *
 * Conventions:
 *   1. SluicePlugin_Describe may be called at any time: before Sluice_Init and after
 *      Sluice_Fini, from any thread, any number of times. It only returns the address of data
 *      that lives as long as the library is loaded and never changes, the same address every
 *      time; null means the plugin has no description (then it loads as one without the stamp).
 *   2. Both structs only grow at their end. A description's `size` is
 *      sizeof(SluicePluginDescription) as the plugin was built, and a reader reads a field only
 *      where SLUICE_DESCRIPTION_HAS says it is there; the options are `optionSize` bytes apart,
 *      and SLUICE_OPTION_AT finds each. The first three fields (size, abiMajor, abiMinor) never
 *      move, so any reader can take the stamp of any plugin.
 *   3. The ABI version is that of these headers (SluicePlugin.h, SluiceMedia.h and this one) as
 *      the plugin was built with them. The major version changes when a plugin built against
 *      the old headers can no longer work (an entry point or a value that changed its meaning),
 *      the minor version when something is added that an older plugin simply lacks. The plugin
 *      manager loads plugins of its own major version, of any minor version.
 *   4. Texts are NUL-terminated UTF-8 and never null unless said otherwise. Lists end with a
 *      null entry.
 */
#ifndef SLUICE_SLUICEDESCRIBE_H
#define SLUICE_SLUICEDESCRIBE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The plugin ABI of these headers. */
#define SLUICE_PLUGIN_ABI_MAJOR 1
#define SLUICE_PLUGIN_ABI_MINOR 0

/* The name under which a plugin exports its description. */
#define SLUICE_DESCRIBE_ENTRY "SluicePlugin_Describe"

/* The kinds of value an option takes. */
#define SLUICE_OPTION_INT 1    /* a whole number from min to max, or one of `words` */
#define SLUICE_OPTION_BOOL 2   /* 0 or 1 */
#define SLUICE_OPTION_STRING 3 /* any text but an empty one */
#define SLUICE_OPTION_ENUM 4   /* one of `words` */

/* One key of StartStream's options (SluiceMedia.h). */
typedef struct SluiceOptionDescription {
    const char* key;          /* as written in the options: "fps" */
    uint32_t type;            /* SLUICE_OPTION_* */
    int64_t min;              /* INT: the smallest number taken; BOOL 0; otherwise 0 */
    int64_t max;              /* INT: the largest number taken; BOOL 1; otherwise 0 */
    const char* const* words; /* ENUM: the words taken; INT: words taken besides the numbers
                                 ("all"), or null; otherwise null */
    const char* defaultValue; /* what the plugin uses when the key is not given, as it would be
                                 written ("25", "real", "1"); null when there is no such value
                                 (a text left unset) */
    const char* help;         /* one line: what the option does */
} SluiceOptionDescription;

/* A plugin's description; SluicePlugin_Describe gives the address of a static one. */
typedef struct SluicePluginDescription {
    uint32_t size;              /* sizeof(SluicePluginDescription) as the plugin was built */
    uint16_t abiMajor;          /* SLUICE_PLUGIN_ABI_MAJOR as the plugin was built */
    uint16_t abiMinor;          /* SLUICE_PLUGIN_ABI_MINOR as the plugin was built */
    const char* name;           /* the plugin's own name ("testsrc"); the config may list it under
                                   other names */
    const char* version;        /* the plugin's version, "1.2.0" */
    const char* summary;        /* one line: what the plugin serves */
    const char* const* schemes; /* the URL schemes it serves, in the order it names them; an
                                   empty list: whatever name the config gives it */
    const SluiceOptionDescription* options; /* optionCount of them, or null for none */
    uint32_t optionCount;
    uint32_t optionSize; /* sizeof(SluiceOptionDescription) as the plugin was built */
} SluicePluginDescription;

/* The type of SluicePlugin_Describe. */
typedef const SluicePluginDescription* (*SluicePluginDescribeFn)(void);

/* Whether `description` (a const SluicePluginDescription*) carries `field`. */
#define SLUICE_DESCRIPTION_HAS(description, field) \
    ((description)->size >= offsetof(SluicePluginDescription, field) + sizeof((description)->field))

/* The bytes of the ABI stamp: size, abiMajor and abiMinor. */
#define SLUICE_DESCRIPTION_STAMP_SIZE (offsetof(SluicePluginDescription, abiMinor) + 2u)

/* Option `index` (from 0) of `description`, which must carry `options` and `optionSize`. */
#define SLUICE_OPTION_AT(description, index)                                             \
    ((const SluiceOptionDescription*)(const void*)((const char*)(description)->options + \
                                                   (size_t)(index) * (description)->optionSize))

/* Whether `option` (a const SluiceOptionDescription*, of a description whose options are
 * `optionSize` bytes apart) carries `field`. */
#define SLUICE_OPTION_HAS(optionSize, field) \
    ((optionSize) >=                         \
     offsetof(SluiceOptionDescription, field) + sizeof(((SluiceOptionDescription*)0)->field))

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* SLUICE_SLUICEDESCRIBE_H */
