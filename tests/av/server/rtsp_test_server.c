/*
 * rtsp_test_server - a small RTSP server on GStreamer's RTSP server library, for the av plugin's
 * tests. It listens on 127.0.0.1 only and stops by itself after --lifetime seconds.
 *
 *   rtsp_test_server [--port N] [--lifetime S] [--h264 FILE] [--h265 FILE] [--big FILE]
 *                    [--max-sessions N] [--session-timeout S] [--shared]
 *
 * Mounts: /h264 plays an MP4 file with H.264 video and AAC audio, /h265 an MP4 file with H.265
 * video, /big an MP4 file of H.264 alone (the 1080p clip at 20 Mbit/s, its frames sent as they
 * are in the file), /live an endless H.264 test picture (for tests that kill the server
 * mid-stream) and /liveav the same with an endless AAC tone beside it. By default every client
 * gets its own pipeline, so each one sees a file from its start; --shared gives all clients of a
 * mount one pipeline, as a camera has one encoder. --max-sessions caps the session pool (a SETUP
 * past it gets 503 Service Unavailable) and --session-timeout sets how long a session lives
 * without a request or RTCP from its client (0, the default: GStreamer's 60 s; GStreamer lets a
 * session go 5 s after that, and the pool is swept every second). Port 0 (the default) takes a
 * free port; the port in use is printed as "port N" on the first line of stdout.
 */
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static gboolean shared = FALSE;
static guint sessionTimeout = 0;

static gboolean Quit(gpointer loop) {
    g_main_loop_quit((GMainLoop*)loop);
    return G_SOURCE_REMOVE;
}

/* The pool forgets an expired session only when asked to: without this, a session that timed
 * out would still count against --max-sessions. */
static gboolean CleanUp(gpointer pool) {
    gst_rtsp_session_pool_cleanup((GstRTSPSessionPool*)pool);
    return G_SOURCE_CONTINUE;
}

static void NewSession(GstRTSPClient* client, GstRTSPSession* session, gpointer data) {
    (void)client;
    (void)data;
    gst_rtsp_session_set_timeout(session, sessionTimeout);
}

static void ClientConnected(GstRTSPServer* server, GstRTSPClient* client, gpointer data) {
    (void)server;
    (void)data;
    g_signal_connect(client, "new-session", G_CALLBACK(NewSession), NULL);
}

static void Mount(GstRTSPMountPoints* mounts, const char* path, const char* launch) {
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch);
    gst_rtsp_media_factory_set_shared(factory, shared);
    gst_rtsp_mount_points_add_factory(mounts, path, factory);
}

static int Usage(const char* option) {
    fprintf(stderr, "rtsp_test_server: unknown option or missing value: %s\n", option);
    return 2;
}

int main(int argc, char** argv) {
    const char* port = "0";
    const char* h264 = NULL;
    const char* h265 = NULL;
    const char* big = NULL;
    int lifetime = 60;
    int maxSessions = 0;
    for (int i = 1; i < argc; ++i) {
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(argv[i], "--shared") == 0) {
            shared = TRUE;
            continue;
        }
        if (value == NULL) {
            return Usage(argv[i]);
        }
        if (strcmp(argv[i], "--port") == 0) {
            port = value;
        } else if (strcmp(argv[i], "--lifetime") == 0) {
            lifetime = atoi(value);
        } else if (strcmp(argv[i], "--h264") == 0) {
            h264 = value;
        } else if (strcmp(argv[i], "--h265") == 0) {
            h265 = value;
        } else if (strcmp(argv[i], "--big") == 0) {
            big = value;
        } else if (strcmp(argv[i], "--max-sessions") == 0) {
            maxSessions = atoi(value);
        } else if (strcmp(argv[i], "--session-timeout") == 0) {
            sessionTimeout = (guint)atoi(value);
        } else {
            return Usage(argv[i]);
        }
        ++i;
    }
    gst_init(&argc, &argv);

    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, "127.0.0.1");
    gst_rtsp_server_set_service(server, port);
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server);
    gst_rtsp_session_pool_set_max_sessions(pool, (guint)maxSessions);
    if (sessionTimeout > 0) {
        g_signal_connect(server, "client-connected", G_CALLBACK(ClientConnected), NULL);
    }

    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    char launch[2048];
    if (h264 != NULL) {
        /* No config-interval on the parser: the parameter sets travel only in the SDP, as with
         * many cameras, so the client has to put them in front of key frames itself. */
        snprintf(launch, sizeof launch,
                 "( filesrc location=\"%s\" ! qtdemux name=d "
                 "d.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 "
                 "d.audio_0 ! queue ! aacparse ! rtpmp4gpay name=pay1 pt=97 )",
                 h264);
        Mount(mounts, "/h264", launch);
    }
    if (h265 != NULL) {
        snprintf(launch, sizeof launch,
                 "( filesrc location=\"%s\" ! qtdemux name=d "
                 "d.video_0 ! queue ! h265parse ! rtph265pay name=pay0 pt=96 )",
                 h265);
        Mount(mounts, "/h265", launch);
    }
    if (big != NULL) {
        /* Each slice of the file is a NAL unit of its own and goes out as such (FU-A where it is
         * larger than the MTU): nothing between the file and the payloader cuts or joins them. */
        snprintf(launch, sizeof launch,
                 "( filesrc location=\"%s\" ! qtdemux name=d "
                 "d.video_0 ! queue ! h264parse ! rtph264pay name=pay0 pt=96 )",
                 big);
        Mount(mounts, "/big", launch);
    }
    Mount(mounts, "/live",
          "( videotestsrc is-live=true pattern=ball "
          "! video/x-raw,width=320,height=240,framerate=25/1 "
          "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 "
          "! rtph264pay name=pay0 pt=96 )");
    Mount(mounts, "/liveav",
          "( videotestsrc is-live=true pattern=ball "
          "! video/x-raw,width=320,height=240,framerate=25/1 "
          "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 "
          "! rtph264pay name=pay0 pt=96 "
          "audiotestsrc is-live=true wave=sine "
          "! audio/x-raw,rate=48000,channels=1 ! audioconvert ! voaacenc bitrate=64000 "
          "! rtpmp4gpay name=pay1 pt=97 )");
    g_object_unref(mounts);

    guint source = gst_rtsp_server_attach(server, NULL);
    if (source == 0) {
        fprintf(stderr, "rtsp_test_server: cannot listen on 127.0.0.1:%s\n", port);
        return 1;
    }
    printf("port %d\n", gst_rtsp_server_get_bound_port(server));
    fflush(stdout);

    g_timeout_add_seconds((guint)lifetime, Quit, loop);
    guint cleanup = g_timeout_add_seconds(1, CleanUp, pool);
    g_main_loop_run(loop);

    g_source_remove(cleanup);
    g_source_remove(source);
    g_object_unref(pool);
    g_object_unref(server);
    g_main_loop_unref(loop);
    return 0;
}
