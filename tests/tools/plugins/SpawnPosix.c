/* SpawnPosix.c - the misbehaving plugin's process left running: a fork that sleeps. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

void SpawnSleeper(void);

void SpawnSleeper(void) {
    if (fork() != 0) {
        return;
    }
    const char* name = getenv("SLUICE_TEST_SPAWN_FILE");
    FILE* file = name != NULL ? fopen(name, "w") : NULL;
    if (file != NULL) {
        fprintf(file, "%ld\n", (long)getpid());
        fclose(file);
    }
    for (;;) {
        sleep(60);
    }
}
