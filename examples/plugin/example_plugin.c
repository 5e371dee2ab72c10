/* example_plugin.c - a complete protocol plugin in C: "example:anything" sends a line of text as
 * each frame ("example 0", "example 1", ...), `fps` times a second, until stopped or `count`
 * lines are out. It describes itself by hand, reads its options, says why it refuses a start,
 * and keeps the threading rules of sluice/SluiceMedia.h with a thread of its own per run.
 *
 * Build: cc -std=c99 -shared -fPIC -fvisibility=hidden $(pkg-config --cflags sluice) \
 *           -o libexample_plugin.so example_plugin.c -pthread
 *
 * The threading rules, and how this plugin keeps them:
 *   - Once StopStream (or destroy) has returned, no callback of that stream runs: from another
 *     thread, StopStream wakes the run's thread and joins it.
 *   - A callback may stop or destroy its own stream: then StopStream runs on the run's own
 *     thread, which cannot join itself. It marks the run stopped and files the thread, which
 *     sees the mark when the callback returns and ends without another callback. So that the
 *     stream may be destroyed (or started again) meanwhile, everything the thread uses is in a
 *     Run of its own, which the stream and the thread share and the last of them frees.
 *   - No thread of the plugin outlives Sluice_Fini: the library may be unloaded right after
 *     it. A filed thread is joined by a later StartStream once it has ended, and at the latest
 *     by Sluice_Fini; a detached one could still be running the plugin's code at the unload.
 *   - It takes the calls of one stream from one thread at a time (SluicePlugin.h leaves that to
 *     the plugin); different streams may be used from different threads at once. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "sluice/SluiceDescribe.h"
#include "sluice/SluiceMedia.h"
#include "sluice/SluicePlugin.h"

/* ---- What the plugin says of itself (sluice-probe example shows it) ---- */

static const char* const kSchemes[] = {"example", NULL};
static const SluiceOptionDescription kOptions[] = {
    /* key, type, min, max, words, default, help */
    {"fps", SLUICE_OPTION_INT, 1, 1000, NULL, "10", "lines a second"},
    {"count", SLUICE_OPTION_INT, 0, 1000000000, NULL, "0", "end after N lines; 0: endless"},
};
static const SluicePluginDescription kDescription = {
    .size = sizeof(SluicePluginDescription),
    .abiMajor = SLUICE_PLUGIN_ABI_MAJOR,
    .abiMinor = SLUICE_PLUGIN_ABI_MINOR,
    .name = "example",
    .version = "1.0.0",
    .summary = "a line of text as each frame, at a set rate (in C)",
    .schemes = kSchemes,
    .options = kOptions,
    .optionCount = sizeof kOptions / sizeof kOptions[0],
    .optionSize = sizeof(SluiceOptionDescription),
};

/* The ABI stamp comes first: the plugin manager reads it before it loads the plugin. */
SLUICE_PLUGIN_EXPORT const SluicePluginDescription* SluicePlugin_Describe(void) {
    return &kDescription;
}

/* ---- Threads that their own run could not join ---- */

typedef struct Unjoined {
    pthread_t thread;
    int done; /* the thread has finished its run and is leaving */
    struct Unjoined* next;
} Unjoined;

static pthread_mutex_t g_unjoinedLock = PTHREAD_MUTEX_INITIALIZER;
static Unjoined* g_unjoined;

/* Files the calling thread, a run's own, to be joined later, in `u` (made at the start, so that
 * the stop cannot fail). */
static void FileThisThread(Unjoined* u) {
    u->thread = pthread_self();
    pthread_mutex_lock(&g_unjoinedLock);
    u->next = g_unjoined;
    g_unjoined = u;
    pthread_mutex_unlock(&g_unjoinedLock);
}

/* The last thing a run's thread does: a filed thread may be joined from now on. */
static void MarkThisThreadDone(void) {
    Unjoined* u;
    pthread_mutex_lock(&g_unjoinedLock);
    for (u = g_unjoined; u != NULL; u = u->next) {
        if (pthread_equal(u->thread, pthread_self())) {
            u->done = 1;
        }
    }
    pthread_mutex_unlock(&g_unjoinedLock);
}

/* Joins the filed threads that are done, or, with `all`, every one, waiting for those still in
 * their last callback. */
static void JoinFiled(int all) {
    Unjoined* keep = NULL;
    Unjoined* join = NULL;
    pthread_mutex_lock(&g_unjoinedLock);
    while (g_unjoined != NULL) {
        Unjoined* u = g_unjoined;
        g_unjoined = u->next;
        if (all || u->done) {
            u->next = join;
            join = u;
        } else {
            u->next = keep;
            keep = u;
        }
    }
    g_unjoined = keep;
    pthread_mutex_unlock(&g_unjoinedLock);
    while (join != NULL) {
        Unjoined* next = join->next;
        pthread_join(join->thread, NULL);
        free(join);
        join = next;
    }
}

/* ---- A run and its thread ---- */

typedef struct Run {
    pthread_mutex_t lock;
    pthread_cond_t wake;
    pthread_t thread;
    Unjoined* filing; /* where its thread is filed if a callback of the run stops it */
    int users;        /* the stream and the thread: the last to let go frees the run */
    int stopped;      /* StopStream was called: no callback after the one running, if any */
    int inside;       /* ... from inside one of the run's own callbacks */
    int ended;        /* the run ended on its own, after its end of stream */
    long fps;
    long count;
    SluiceDataCallback onData;
    intptr_t dataUser;
    SluiceMessageCallback onMessage;
    intptr_t messageUser;
} Run;

typedef struct ExampleStream {
    Run* run; /* the current run, or NULL while stopped */
    SluiceDataCallback onData;
    intptr_t dataUser;
    SluiceMessageCallback onMessage;
    intptr_t messageUser;
} ExampleStream;

static void LetGo(Run* run) {
    int last;
    pthread_mutex_lock(&run->lock);
    last = --run->users == 0;
    pthread_mutex_unlock(&run->lock);
    if (last) {
        free(run->filing); /* NULL once filed */
        pthread_cond_destroy(&run->wake);
        pthread_mutex_destroy(&run->lock);
        free(run);
    }
}

static int Stopped(Run* run) {
    int stopped;
    pthread_mutex_lock(&run->lock);
    stopped = run->stopped;
    pthread_mutex_unlock(&run->lock);
    return stopped;
}

/* Sleeps until `deadline`; 0 when StopStream came first. */
static int WaitUntil(Run* run, const struct timespec* deadline) {
    int stopped;
    pthread_mutex_lock(&run->lock);
    while (!run->stopped && pthread_cond_timedwait(&run->wake, &run->lock, deadline) != ETIMEDOUT) {
    }
    stopped = run->stopped;
    pthread_mutex_unlock(&run->lock);
    return !stopped;
}

static void Notify(Run* run, int32_t code) {
    if (run->onMessage != NULL) {
        run->onMessage(run->messageUser, code, 0);
    }
}

static void* RunLines(void* arg) {
    Run* run = (Run*)arg;
    struct timespec start;
    long n;
    int inside;
    /* Once the lock is free, StartStream has filed the run: a callback may stop it. */
    pthread_mutex_lock(&run->lock);
    pthread_mutex_unlock(&run->lock);
    clock_gettime(CLOCK_REALTIME, &start);
    Notify(run, SLUICE_MSG_STARTED);
    for (n = 0; !Stopped(run) && (run->count == 0 || n < run->count); ++n) {
        char line[32];
        SluiceFrame frame;
        const long long due = (long long)start.tv_nsec + n * (1000000000LL / run->fps);
        struct timespec deadline;
        deadline.tv_sec = start.tv_sec + (time_t)(due / 1000000000LL);
        deadline.tv_nsec = (long)(due % 1000000000LL);
        if (!WaitUntil(run, &deadline)) {
            break;
        }
        memset(&frame, 0, sizeof frame);
        frame.size = sizeof frame;
        frame.kind = SLUICE_MEDIA_DATA;
        frame.codec = SLUICE_FOURCC('T', 'E', 'X', 'T');
        frame.flags = SLUICE_FRAME_KEY;
        if (run->count != 0 && n == run->count - 1) {
            frame.flags |= SLUICE_FRAME_END_OF_STREAM;
        }
        frame.pts = (int64_t)n * 1000000 / run->fps;
        frame.sequence = (uint64_t)n;
        frame.length = (size_t)snprintf(line, sizeof line, "example %ld\n", n);
        frame.data = (const uint8_t*)line;
        if (run->onData != NULL) {
            run->onData(run->dataUser, &frame);
        }
    }
    if (!Stopped(run)) {
        pthread_mutex_lock(&run->lock);
        run->ended = 1;
        pthread_mutex_unlock(&run->lock);
        Notify(run, SLUICE_MSG_END_OF_STREAM);
    }
    /* The last callback of a run, unless a callback of this run stopped it: then that one was. */
    pthread_mutex_lock(&run->lock);
    inside = run->inside;
    pthread_mutex_unlock(&run->lock);
    if (!inside) {
        Notify(run, SLUICE_MSG_STOPPED);
    }
    LetGo(run);
    MarkThisThreadDone();
    return NULL;
}

/* Ends the stream's run, if it has one: from another thread it waits for the run's thread;
 * from inside one of the run's own callbacks it only marks the run, and the thread ends when
 * that callback returns. */
static void EndRun(ExampleStream* s) {
    Run* run = s->run;
    int own;
    if (run == NULL) {
        return;
    }
    s->run = NULL;
    own = pthread_equal(run->thread, pthread_self());
    pthread_mutex_lock(&run->lock);
    run->stopped = 1;
    run->inside = own;
    pthread_cond_signal(&run->wake);
    pthread_mutex_unlock(&run->lock);
    if (own) {
        FileThisThread(run->filing);
        run->filing = NULL;
    } else {
        pthread_join(run->thread, NULL);
    }
    LetGo(run);
}

/* ---- Options: "fps=25;count=100" ---- */

/* Tells the client why the start is refused (SLUICE_MSG_START_REFUSED), on its own thread. */
static intptr_t Refuse(const ExampleStream* s, const char* why) {
    if (s->onMessage != NULL) {
        s->onMessage(s->messageUser, SLUICE_MSG_START_REFUSED, (intptr_t)why);
    }
    return SLUICE_E_INVALID_ARGUMENT;
}

static intptr_t ReadOptions(const ExampleStream* s, const char* text, Run* run) {
    char why[256];
    char pair[64];
    int number = 1;
    while (text != NULL && *text != '\0') {
        const char* end = strchr(text, SLUICE_OPTION_SEPARATOR);
        const size_t length = end != NULL ? (size_t)(end - text) : strlen(text);
        const SluiceOptionDescription* option = NULL;
        char* key = pair;
        char* value;
        char* rest;
        size_t i;
        size_t keyEnd;
        long v;
        if (length >= sizeof pair) {
            snprintf(why, sizeof why, "option %d: too long", number);
            return Refuse(s, why);
        }
        memcpy(pair, text, length);
        pair[length] = '\0';
        value = strchr(pair, '=');
        if (value == NULL) {
            snprintf(why, sizeof why, "option %d: no '=' between key and value", number);
            return Refuse(s, why);
        }
        keyEnd = (size_t)(value - pair);
        while (keyEnd > 0 && pair[keyEnd - 1] == ' ') {
            --keyEnd; /* blanks around keys and values do not count */
        }
        pair[keyEnd] = '\0';
        ++value;
        while (*key == ' ') {
            ++key;
        }
        for (i = 0; i < sizeof kOptions / sizeof kOptions[0]; ++i) {
            option = strcmp(kOptions[i].key, key) == 0 ? &kOptions[i] : option;
        }
        if (option == NULL) {
            /* Never the value: it may be a secret typed in the wrong place. */
            snprintf(why, sizeof why, "%.32s: unknown key; the keys are fps, count", key);
            return Refuse(s, why);
        }
        errno = 0;
        v = strtol(value, &rest, 10);
        while (*rest == ' ') {
            ++rest;
        }
        if (errno != 0 || rest == value || *rest != '\0' || v < option->min || v > option->max) {
            snprintf(why, sizeof why, "%.32s=%.20s: %.32s must be %lld to %lld", key, value, key,
                     (long long)option->min, (long long)option->max);
            return Refuse(s, why);
        }
        if (option == &kOptions[0]) {
            run->fps = v;
        } else {
            run->count = v;
        }
        text = end != NULL ? end + 1 : end;
        ++number;
    }
    return SLUICE_OK;
}

/* ---- The entry points ---- */

SLUICE_PLUGIN_EXPORT intptr_t Sluice_Init(void) {
    return 0;
}
SLUICE_PLUGIN_EXPORT intptr_t Sluice_Fini(void) {
    JoinFiled(1);
    return 0;
}

SLUICE_PLUGIN_EXPORT StreamHandle Sluice_CreateInstance(void) {
    return (StreamHandle)calloc(1, sizeof(ExampleStream));
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_DestroyInstance(StreamHandle h) {
    ExampleStream* s = (ExampleStream*)h;
    EndRun(s); /* the run's thread, if it is the caller, needs nothing of the stream */
    free(s);
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StartStream(StreamHandle h, intptr_t url, intptr_t options,
                                                 intptr_t reserved) {
    ExampleStream* s = (ExampleStream*)h;
    Run* run;
    intptr_t result;
    (void)url; /* any "example:..." URL serves */
    if (reserved != 0) {
        return SLUICE_E_INVALID_ARGUMENT;
    }
    JoinFiled(0); /* so that a client restarting from its callbacks leaves no pile of threads */
    if (s->run != NULL) {
        int ended;
        pthread_mutex_lock(&s->run->lock);
        ended = s->run->ended;
        pthread_mutex_unlock(&s->run->lock);
        if (!ended) {
            return SLUICE_E_STATE;
        }
        EndRun(s); /* a run that ended on its own may be started again at once */
    }
    run = (Run*)calloc(1, sizeof *run);
    if (run == NULL) {
        return SLUICE_E_NO_MEMORY;
    }
    run->fps = 10;
    result = ReadOptions(s, (const char*)options, run);
    if (result != SLUICE_OK) {
        free(run);
        return result;
    }
    run->filing = (Unjoined*)calloc(1, sizeof *run->filing);
    if (run->filing == NULL) {
        free(run);
        return SLUICE_E_NO_MEMORY;
    }
    run->users = 2;
    run->onData = s->onData;
    run->dataUser = s->dataUser;
    run->onMessage = s->onMessage;
    run->messageUser = s->messageUser;
    pthread_mutex_init(&run->lock, NULL);
    pthread_cond_init(&run->wake, NULL);
    /* The thread may read run->thread before pthread_create has stored it: hold the lock. */
    pthread_mutex_lock(&run->lock);
    if (pthread_create(&run->thread, NULL, RunLines, run) != 0) {
        pthread_mutex_unlock(&run->lock);
        pthread_cond_destroy(&run->wake);
        pthread_mutex_destroy(&run->lock);
        free(run->filing);
        free(run);
        return SLUICE_E_NO_MEMORY;
    }
    s->run = run;
    pthread_mutex_unlock(&run->lock);
    return SLUICE_OK;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_StopStream(StreamHandle h) {
    EndRun((ExampleStream*)h);
    return 0;
}

/* The callbacks take effect at the next StartStream. */
SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetDataCallBack(StreamHandle h, intptr_t cb, intptr_t u) {
    ExampleStream* s = (ExampleStream*)h;
    s->onData = (SluiceDataCallback)cb;
    s->dataUser = u;
    return 0;
}

SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetMsgCallBack(StreamHandle h, intptr_t cb, intptr_t u) {
    ExampleStream* s = (ExampleStream*)h;
    s->onMessage = (SluiceMessageCallback)cb;
    s->messageUser = u;
    return 0;
}

/* Nothing travels anywhere: every method will do. */
SLUICE_PLUGIN_EXPORT intptr_t Sluice_SetTransMethod(StreamHandle h, intptr_t method) {
    (void)h;
    return method >= SLUICE_TRANS_AUTO && method <= SLUICE_TRANS_HTTP ? 0
                                                                      : SLUICE_E_INVALID_ARGUMENT;
}

/* Every frame is a key frame already. */
SLUICE_PLUGIN_EXPORT intptr_t Sluice_ForceIFrame(StreamHandle h) {
    (void)h;
    return 0;
}
/* PTZ control and the video effects are optional: this plugin leaves them out. */
