/* The media conventions and testsrc's payload layout are plain C99: a C client or plugin can
 * use them. Compiled with -std=c99 -pedantic-errors. */
#include "sluice/SluiceMedia.h"
#include "sluice/SluicePlugin.h"
#include "sluice/TestsrcPayload.h"

/* The codec list makes a constant table in C. */
#define CODEC_ROW(NAME, text, description) {SLUICE_CODEC_##NAME, text, description},
static const struct {
    uint32_t code;
    const char* text;
    const char* description;
} kCodecs[] = {SLUICE_CODEC_MAP(CODEC_ROW)};
#undef CODEC_ROW

/* So does the list of results. */
#define ERROR_ROW(NAME, name, sentence) {SLUICE_E_##NAME, name, sentence},
static const struct {
    int code;
    const char* name;
    const char* sentence;
} kErrors[] = {SLUICE_ERROR_MAP(ERROR_ROW)};
#undef ERROR_ROW

SLUICE_PLUGIN_EXPORT intptr_t media_header_c99_check(void);
SLUICE_PLUGIN_EXPORT intptr_t media_header_c99_check(void) {
    SluiceFrame frame = {0};
    uint8_t payload[TESTSRC_HEADER_LENGTH + 4];
    TestsrcHeader header = {0};
    SluiceDataCallback data = 0;
    SluiceMessageCallback message = 0;
    header.length = sizeof payload;
    TestsrcWrite(&header, payload);
    frame.size = (uint32_t)sizeof frame;
    return (intptr_t)TestsrcCheck(payload, sizeof payload, &header) +
           SLUICE_FRAME_HAS(&frame, height) + SLUICE_VIDEO_EFFECT_PACK(1, 2, 3, 4) + (data == 0) +
           (message == 0) + (SLUICE_CODEC_H264 != 0) + (kCodecs[0].code == SLUICE_CODEC_H264) +
           (kCodecs[0].text[0] == 'H') + (kCodecs[0].description != 0) +
           (kErrors[0].code == SLUICE_E_NOT_SUPPORTED) + (kErrors[0].name[0] == 'n') +
           (kErrors[0].sentence != 0);
}
