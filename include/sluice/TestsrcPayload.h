/*
 * TestsrcPayload.h - the layout of a testsrc frame's payload, and how to check one.
 *
 * Valid C99 and C++. Every frame of testsrc carries a 64-byte header and then a body whose bytes
 * follow from the frame's sequence number, so a client (or a test) can tell a lost, repeated or
 * damaged frame from a good one without any other state. All numbers are little-endian.
 *
 *   offset size  field
 *        0    4  magic "TSRC"
 *        4    4  header length, 64
 *        8    8  sequence number (as in SluiceFrame)
 *       16    8  presentation time in microseconds (as in SluiceFrame)
 *       24    4  payload length: header and body
 *       28    4  frame flags (SLUICE_FRAME_*)
 *       32   20  the last PTZControl values: command, speed, pan, tilt, zoom (int32 each)
 *       52    4  the video effect: brightness, contrast, saturation, hue (one byte each)
 *       56    4  the transport method of the run (SLUICE_TRANS_*)
 *       60    4  checksum: 32-bit FNV-1a over bytes 0 to 59 and the whole body
 *       64    -  body: byte i is (uint8_t)(sequence * 131 + i)
 *
 * With the option codec=h264 a frame is H.264 instead (SLUICE_CODEC_H264, an Annex B access
 * unit that any player shows: colour bars and the frame number), and the header above travels
 * in the access unit's user-data SEI (payload type 5) of UUID TESTSRC_SEI_UUID: the same 64
 * bytes, its payload length 64, with no body. TestsrcCheckH264 finds and checks it.
 */
#ifndef SLUICE_TESTSRC_PAYLOAD_H
#define SLUICE_TESTSRC_PAYLOAD_H

#include <stddef.h>
#include <stdint.h>

#define TESTSRC_HEADER_LENGTH 64u
#define TESTSRC_CHECKSUM_OFFSET 60u
/* The 16 bytes of the SEI's UUID, as text. */
#define TESTSRC_SEI_UUID "SluiceTestsrcSEI"

/* What the header says, taken apart. */
typedef struct TestsrcHeader {
    uint64_t sequence;
    int64_t pts;
    uint32_t length;
    uint32_t flags;
    int32_t ptz[5];    /* command, speed, pan, tilt, zoom */
    uint8_t effect[4]; /* brightness, contrast, saturation, hue */
    uint32_t transMethod;
} TestsrcHeader;

static inline void TestsrcPut32(uint8_t* at, uint32_t v) {
    at[0] = (uint8_t)v;
    at[1] = (uint8_t)(v >> 8);
    at[2] = (uint8_t)(v >> 16);
    at[3] = (uint8_t)(v >> 24);
}

static inline uint32_t TestsrcGet32(const uint8_t* at) {
    return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) |
           ((uint32_t)at[3] << 24);
}

static inline void TestsrcPut64(uint8_t* at, uint64_t v) {
    TestsrcPut32(at, (uint32_t)v);
    TestsrcPut32(at + 4, (uint32_t)(v >> 32));
}

static inline uint64_t TestsrcGet64(const uint8_t* at) {
    return (uint64_t)TestsrcGet32(at) | ((uint64_t)TestsrcGet32(at + 4) << 32);
}

static inline uint32_t TestsrcChecksum(const uint8_t* payload, size_t length) {
    uint32_t hash = 2166136261u;
    size_t i;
    for (i = 0; i < length; ++i) {
        if (i >= TESTSRC_CHECKSUM_OFFSET && i < TESTSRC_HEADER_LENGTH) {
            continue;
        }
        hash = (hash ^ payload[i]) * 16777619u;
    }
    return hash;
}

/* Writes a whole payload of `header->length` bytes (at least TESTSRC_HEADER_LENGTH) to `out`. */
static inline void TestsrcWrite(const TestsrcHeader* header, uint8_t* out) {
    size_t i;
    out[0] = 'T';
    out[1] = 'S';
    out[2] = 'R';
    out[3] = 'C';
    TestsrcPut32(out + 4, TESTSRC_HEADER_LENGTH);
    TestsrcPut64(out + 8, header->sequence);
    TestsrcPut64(out + 16, (uint64_t)header->pts);
    TestsrcPut32(out + 24, header->length);
    TestsrcPut32(out + 28, header->flags);
    for (i = 0; i < 5; ++i) {
        TestsrcPut32(out + 32 + 4 * i, (uint32_t)header->ptz[i]);
    }
    for (i = 0; i < 4; ++i) {
        out[52 + i] = header->effect[i];
    }
    TestsrcPut32(out + 56, header->transMethod);
    for (i = TESTSRC_HEADER_LENGTH; i < header->length; ++i) {
        out[i] = (uint8_t)(header->sequence * 131u + (i - TESTSRC_HEADER_LENGTH));
    }
    TestsrcPut32(out + TESTSRC_CHECKSUM_OFFSET, TestsrcChecksum(out, header->length));
}

/* Checks `payload` of `length` bytes and fills `*header`. 0 when it is whole and consistent,
 * else the offset of the first byte found wrong (never 0: the magic is checked first, and a
 * payload too short or with a bad magic gives 1). */
static inline size_t TestsrcCheck(const uint8_t* payload, size_t length, TestsrcHeader* header) {
    size_t i;
    if (length < TESTSRC_HEADER_LENGTH || payload[0] != 'T' || payload[1] != 'S' ||
        payload[2] != 'R' || payload[3] != 'C') {
        return 1;
    }
    if (TestsrcGet32(payload + 4) != TESTSRC_HEADER_LENGTH) {
        return 4;
    }
    header->sequence = TestsrcGet64(payload + 8);
    header->pts = (int64_t)TestsrcGet64(payload + 16);
    header->length = TestsrcGet32(payload + 24);
    header->flags = TestsrcGet32(payload + 28);
    for (i = 0; i < 5; ++i) {
        header->ptz[i] = (int32_t)TestsrcGet32(payload + 32 + 4 * i);
    }
    for (i = 0; i < 4; ++i) {
        header->effect[i] = payload[52 + i];
    }
    header->transMethod = TestsrcGet32(payload + 56);
    if (header->length != length) {
        return 24;
    }
    for (i = TESTSRC_HEADER_LENGTH; i < length; ++i) {
        if (payload[i] != (uint8_t)(header->sequence * 131u + (i - TESTSRC_HEADER_LENGTH))) {
            return i;
        }
    }
    if (TestsrcGet32(payload + TESTSRC_CHECKSUM_OFFSET) != TestsrcChecksum(payload, length)) {
        return TESTSRC_CHECKSUM_OFFSET;
    }
    return 0;
}

/* codec=h264: finds the header's SEI in the access unit `data` of `length` bytes (Annex B), takes
 * the H.264 escapes out and checks the header as TestsrcCheck does, filling `*header`. 0 when it
 * is whole and consistent; nonzero when the unit has no such SEI or the header is wrong. */
static inline size_t TestsrcCheckH264(const uint8_t* data, size_t length, TestsrcHeader* header) {
    static const char uuid[] = TESTSRC_SEI_UUID;
    uint8_t sei[2 + 16 + TESTSRC_HEADER_LENGTH]; /* type, size, UUID, header */
    size_t i = 0;
    while (i + 3 < length) {
        size_t got = 0;
        size_t zeros = 0;
        size_t j;
        int same = 1;
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) {
            ++i;
            continue;
        }
        i += 3;
        if ((data[i] & 0x1Fu) != 6) {
            continue;
        }
        for (j = i + 1; j < length && got < sizeof sei; ++j) {
            if (zeros >= 2 && data[j] == 3) {
                zeros = 0; /* emulation prevention, not a byte of the SEI */
                continue;
            }
            zeros = data[j] == 0 ? zeros + 1 : 0;
            sei[got++] = data[j];
        }
        for (j = 0; j < 16 && got == sizeof sei; ++j) {
            same = same && sei[2 + j] == (uint8_t)uuid[j];
        }
        if (got == sizeof sei && sei[0] == 5 && sei[1] == 16 + TESTSRC_HEADER_LENGTH && same) {
            return TestsrcCheck(sei + 18, TESTSRC_HEADER_LENGTH, header);
        }
    }
    return 1;
}

#endif /* SLUICE_TESTSRC_PAYLOAD_H */
