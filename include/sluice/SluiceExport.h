/* SluiceExport.h - the export macro of libsluice.so. */
#ifndef SLUICE_SLUICEEXPORT_H
#define SLUICE_SLUICEEXPORT_H

/* SLUICE_API marks the library's four exports. Everything else in libsluice.so is hidden. */
#if defined(_WIN32)
#if defined(SLUICE_BUILDING_LIBRARY)
#define SLUICE_API __declspec(dllexport)
#else
#define SLUICE_API __declspec(dllimport)
#endif
#else
#define SLUICE_API __attribute__((visibility("default")))
#endif

#endif /* SLUICE_SLUICEEXPORT_H */
