/*
 * rtsp_test_server - a small RTSP server on GStreamer's RTSP server library, for the av plugin's
 * tests. It listens on 127.0.0.1 only and stops by itself after --lifetime seconds.
 *
 *   rtsp_test_server [--port N] [--lifetime S] [--h264 FILE] [--h265 FILE]
 *
 * Mounts: /h264 plays an MP4 file with H.264 video and AAC audio, /h265 an MP4 file with H.265
 * video, /live an endless H.264 test picture (for tests that kill the server mid-stream). Every
 * client gets its own pipeline, so each one sees a file from its start. Port 0 (the default)
 * takes a free port; the port in use is printed as "port N" on the first line of stdout.
 */
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static gboolean Quit(gpointer loop) {
    g_main_loop_quit((GMainLoop*)loop);
    return G_SOURCE_REMOVE;
}

static void Mount(GstRTSPMountPoints* mounts, const char* path, const char* launch) {
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch);
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    gst_rtsp_mount_points_add_factory(mounts, path, factory);
}

int main(int argc, char** argv) {
    const char* port = "0";
    const char* h264 = NULL;
    const char* h265 = NULL;
    int lifetime = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--port") == 0) {
            port = argv[i + 1];
        } else if (strcmp(argv[i], "--lifetime") == 0) {
            lifetime = atoi(argv[i + 1]);
        } else if (strcmp(argv[i], "--h264") == 0) {
            h264 = argv[i + 1];
        } else if (strcmp(argv[i], "--h265") == 0) {
            h265 = argv[i + 1];
        } else {
            fprintf(stderr, "rtsp_test_server: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    gst_init(&argc, &argv);

    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, "127.0.0.1");
    gst_rtsp_server_set_service(server, port);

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
    Mount(mounts, "/live",
          "( videotestsrc is-live=true pattern=ball "
          "! video/x-raw,width=320,height=240,framerate=25/1 "
          "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 "
          "! rtph264pay name=pay0 pt=96 )");
    g_object_unref(mounts);

    guint source = gst_rtsp_server_attach(server, NULL);
    if (source == 0) {
        fprintf(stderr, "rtsp_test_server: cannot listen on 127.0.0.1:%s\n", port);
        return 1;
    }
    printf("port %d\n", gst_rtsp_server_get_bound_port(server));
    fflush(stdout);

    g_timeout_add_seconds((guint)lifetime, Quit, loop);
    g_main_loop_run(loop);

    g_source_remove(source);
    g_object_unref(server);
    g_main_loop_unref(loop);
    return 0;
}
