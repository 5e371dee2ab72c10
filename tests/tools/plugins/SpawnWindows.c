/* SpawnWindows.c - the misbehaving plugin's process left running: a ping that takes a minute,
 * started with every inheritable handle, as fork would hold every file. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

void SpawnSleeper(void);

void SpawnSleeper(void) {
    wchar_t line[] = L"ping -n 60 127.0.0.1";
    STARTUPINFOW start;
    PROCESS_INFORMATION process;
    ZeroMemory(&start, sizeof start);
    start.cb = sizeof start;
    if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &process)) {
        return;
    }
    const char* name = getenv("SLUICE_TEST_SPAWN_FILE");
    FILE* file = name != NULL ? fopen(name, "w") : NULL;
    if (file != NULL) {
        fprintf(file, "%lu\n", (unsigned long)process.dwProcessId);
        fclose(file);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
