/*
 * SluiceVersion.h - the version of Sluice these headers belong to.
 *
 * Valid C99 and C++. The build takes the project's version from the three numbers below, so
 * they are the one place the version is written: the shared library's file name
 * (libsluice.so.MAJOR.MINOR.PATCH), the packages and the tools' --version all follow them.
 * They give the version a program was built against; which library it runs with is the one the
 * loader found (the tools name it by that file).
 */
#ifndef SLUICE_SLUICEVERSION_H
#define SLUICE_SLUICEVERSION_H

#define SLUICE_VERSION_MAJOR 0
#define SLUICE_VERSION_MINOR 1
#define SLUICE_VERSION_PATCH 0

/* "0.1.0": the three numbers as text. */
#define SLUICE_VERSION_TEXT_(n) #n
#define SLUICE_VERSION_TEXT(n) SLUICE_VERSION_TEXT_(n)
#define SLUICE_VERSION_STRING                 \
    SLUICE_VERSION_TEXT(SLUICE_VERSION_MAJOR) \
    "." SLUICE_VERSION_TEXT(SLUICE_VERSION_MINOR) "." SLUICE_VERSION_TEXT(SLUICE_VERSION_PATCH)

#endif /* SLUICE_SLUICEVERSION_H */
