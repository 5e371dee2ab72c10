/*
 * ProgramForwarder.h - a DLL that stands in for a platform DLL and passes every call on to the
 * function of the same name that the test program itself exports.
 *
 * On ELF the dynamic linker binds libsluice.so's references to the first definition it meets,
 * and the test program's fakes come first. A Windows DLL binds each import to a DLL by name
 * instead, so the test programs that bring fakes live in a folder of their own with a copy of
 * sluice.dll and, under the platform DLLs' names, these forwarders. Each export is a single
 * jump through a pointer filled at load from the program's export table: arguments, variadic
 * ones included, and results pass untouched. A name the program does not export aborts at
 * once with a message rather than jump to nothing.
 *
 * Use: #define PROGRAM_FORWARDS(XX) XX(name1) XX(name2) ... then include this header once.
 */
#ifndef SLUICE_TESTS_PROGRAMFORWARDER_H
#define SLUICE_TESTS_PROGRAMFORWARDER_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#define PROGRAM_FORWARD_SLOT_(name) void* g_forward_##name;
PROGRAM_FORWARDS(PROGRAM_FORWARD_SLOT_)

/* name: jmp *g_forward_name(%rip), exported through the linker's directive section. */
#define PROGRAM_FORWARD_STUB_(name) \
    __asm__(                        \
        ".text\n"                   \
        ".globl " #name "\n" #name  \
        ":\n"                       \
        "\tjmp *g_forward_" #name   \
        "(%rip)\n"                  \
        ".section .drectve\n"       \
        ".ascii \" -export:" #name  \
        "\"\n"                      \
        ".text\n");
PROGRAM_FORWARDS(PROGRAM_FORWARD_STUB_)

static void ProgramForwardMissing(void) {
    fprintf(stderr, "the test program exports no function this forwarder passes on\n");
    abort();
}

#define PROGRAM_FORWARD_RESOLVE_(name)                                    \
    g_forward_##name = (void*)GetProcAddress(program, #name);             \
    if (g_forward_##name == NULL) {                                       \
        fprintf(stderr, "%s: not exported by the test program\n", #name); \
        g_forward_##name = (void*)ProgramForwardMissing;                  \
    }

/* GetModuleHandle and GetProcAddress are safe under the loader lock. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        HMODULE program = GetModuleHandleW(NULL);
        PROGRAM_FORWARDS(PROGRAM_FORWARD_RESOLVE_)
    }
    return TRUE;
}

#endif /* SLUICE_TESTS_PROGRAMFORWARDER_H */
