// sluice-cat as a user runs it, against testsrc through the shipped config or a written one, and
// against the clip plugin for sources that send nothing or no key frame.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "ClipTest.h"
#include "TestSystem.h"
#include "sluice/SluiceVersion.h"
#include "sluice/TestsrcPayload.h"

namespace sluice::test {
namespace {

class CatTest : public ClipTest {};

size_t CountLinesStartingWith(const std::string& text, const std::string& head) {
    size_t count = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (text.compare(at, head.size(), head) == 0)
            ++count;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

TEST_F(CatTest, WritesEveryPayloadWholeAndInOrderToARelativeOutputFile) {
    ToolRun run;
    run.cwd = m_folder.Path().string();  // -o out.bin is the folder the tool starts in
    const ToolResult r = Run({SLUICE_CAT, "-o", "out.bin", "--frames", "20", "--option", "rate=max",
                              "--option", "size=100", "testsrc:demo"},
                             run);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.err.find("20 frames (1 key)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ended: frame limit reached"), std::string::npos) << r.err;

    std::ifstream in(m_folder / "out.bin", std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(data.size(), 2000u) << "exactly 20 payloads of 100 bytes";
    for (size_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        TestsrcHeader header;
        const auto* payload = reinterpret_cast<const uint8_t*>(data.data()) + i * 100;
        ASSERT_EQ(TestsrcCheck(payload, 100, &header), 0u);
        EXPECT_EQ(header.sequence, i);
    }
}

TEST_F(CatTest, EachFailureHasItsMessageAndExitCode) {
    const std::string good = WriteConfig({{"testsrc", TESTSRC_PLUGIN}});
    const std::string badSyntax = WriteFile("bad/Sluice_Plugin.ini", "[Plugins]\nbroken\n");
    const std::string wrongName = WriteFile("named/plugins.ini", "[Plugins]\n");
    const std::string ghost =
        WriteFile("ghost/Sluice_Plugin.ini",
                  "[Plugins]\nghost = " + (m_folder / "nowhere/libghost.so").string() + "\n");
    struct Row {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Row rows[] = {
        {{}, 2, "no URL given"},
        {{"--frames", "0", "testsrc:x"}, 2, "--frames 0"},
        {{"--config=", "testsrc:x"}, 2, "--config needs FILE"},
        {{"--format", "webm", "testsrc:x"}, 2, "--format webm: expected one of"},
        {{"--bogus", "testsrc:x"}, 2, "unknown option --bogus"},
        {{"--trans", "smoke", "testsrc:x"}, 2, "expected auto, udp, tcp or http"},
        {{"--json", "testsrc:x"}, 2, "--json prints to stdout"},
        {{"--null", "-o", "f", "testsrc:x"}, 2, "exclude each other"},
        {{"--config", (m_folder / "nothere").string(), "testsrc:x"}, 3, "No such file"},
        {{"--config", wrongName, "testsrc:x"}, 3, "a file named Sluice_Plugin.ini"},
        {{"--config", badSyntax, "testsrc:x"}, 3, "the library did not start"},
        // The config's names decide the words: a protocol it lacks, and one whose plugin is lost.
        {{"--config", good, "nope:x"}, 4, "serves 'nope'; it lists testsrc\n"},
        {{"--config", ghost, "ghost:x"},
         4,
         "lists 'ghost', but its plugin did not load or refused the stream (sluice-probe"},
        {{"--config", good, "no-scheme"}, 4, "a URL starts with its protocol"},
        {{"--config", good, "--option", "fsp=5", "testsrc:x"}, 5, "check the --option keys"},
        {{"--config", good, "--option", "error=2", "--option", "rate=max", "testsrc:x"},
         1,
         "(error=2: the I/O error this option asks for, after that many frames; I/O error)"},
        {{"-o", (m_folder / "no/such/dir/out.bin").string(), "testsrc:x"}, 6, "cannot open"},
        {{"-o", (m_folder / "cam.mov").string(), "testsrc:x"},
         2,
         "no format has the extension .mov; the extensions are .h264"},
        {{"-o", (m_folder / "cam").string(), "testsrc:x"}, 2, "the name has no extension"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {SLUICE_CAT};
        if (row.exitCode != 6 && row.exitCode != 2)
            args.push_back("--null");
        args.insert(args.end(), row.args.begin(), row.args.end());
        std::string command;
        for (const std::string& a : args)
            command += a + " ";
        SCOPED_TRACE(command);
        const ToolResult r = Run(args);
        EXPECT_EQ(r.exitCode, row.exitCode) << Describe(r);
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    }
}

// A failure is told in sluice-cat's own words; the library's records, with their tags, tabs
// and pointers, show only when the user asks: with -v, -vv or a KIVLOG_LEVEL of their own,
// which -v does not override. A KIVLOG_FILE of the user's gets the warnings and errors.
TEST_F(CatTest, TheLibrarysRecordsShowOnlyWhenAskedFor) {
    const std::string good = WriteConfig({{"testsrc", TESTSRC_PLUGIN}});
    const std::string bad = WriteFile("bad/Sluice_Plugin.ini", "[Plugins]\nbroken\n");
    const std::string log = m_folder.PathOf("cat.log");
    const std::string unknown = "sluice-cat: no stream for foo:bar: no plugin in ";
    const std::string noStart = "sluice-cat: the library did not start with ";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int exitCode;
        std::string said;
        const char* record;  // a record that shows, or null for none
        const char* hidden;  // a record of a lower level that does not
    } rows[] = {
        {"unknown protocol", {"--config", good, "foo:bar"}, {}, 4, unknown, nullptr, nullptr},
        {"no start", {"--config", bad, "testsrc:x"}, {}, 3, noStart, nullptr, nullptr},
        {"unknown protocol, -v",
         {"-v", "--config", good, "foo:bar"},
         {},
         4,
         unknown,
         "get plugin failed, foo",
         "PluginManager loaded plugin testsrc"},
        {"unknown protocol, -vv",
         {"-vv", "--config", good, "foo:bar"},
         {},
         4,
         unknown,
         "PluginManager loaded plugin testsrc",
         nullptr},
        {"no start, --verbose",
         {"--verbose", "--config", bad, "testsrc:x"},
         {},
         3,
         "Sluice_Plugin.ini; -v shows its log records of why",
         "pluginhandle:",
         nullptr},
        {"unknown protocol, KIVLOG_LEVEL=5",
         {"--config", good, "foo:bar"},
         {"KIVLOG_LEVEL=5"},
         4,
         unknown,
         "get plugin failed, foo",
         "StreamInfo"},
        {"unknown protocol, KIVLOG_LEVEL=6 and -vv",
         {"-vv", "--config", good, "foo:bar"},
         {"KIVLOG_LEVEL=6"},
         4,
         unknown,
         nullptr,
         nullptr},
        {"unknown protocol, KIVLOG_FILE",
         {"--config", good, "foo:bar"},
         {"KIVLOG_FILE=" + log},
         4,
         unknown,
         nullptr,
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {SLUICE_CAT, "--null"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        ToolRun run;
        run.env = row.env;
        const ToolResult r = Run(args, run);
        EXPECT_EQ(r.exitCode, row.exitCode) << Describe(r);
        EXPECT_NE(r.err.find(row.said), std::string::npos) << Describe(r);
        if (row.record == nullptr) {
            EXPECT_EQ(CountLinesStartingWith(r.err, "sluice-cat: "),
                      static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n')))
                << "only sluice-cat's own lines:\n"
                << r.err;
            EXPECT_EQ(r.err.find('\t'), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("pluginhandle:"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(row.record), std::string::npos) << r.err;
        }
        if (row.hidden != nullptr) {
            EXPECT_EQ(r.err.find(row.hidden), std::string::npos) << r.err;
        }
    }
    const std::string logged = ReadFile(log);
    EXPECT_NE(logged.find(" 5 StreamError "), std::string::npos) << logged;
    EXPECT_EQ(logged.find(" 3 StreamInfo "), std::string::npos) << "warnings and errors only";
}

TEST_F(CatTest, ARefusedOptionIsNamedByItsKeyAndItsValueNeverShows) {
    const ToolResult r =
        Run({SLUICE_CAT, "--null", "--config", WriteConfig({{"testsrc", TESTSRC_PLUGIN}}),
             "--option", "password=hunter2", "--option", "fps=5", "testsrc:x"});
    EXPECT_EQ(r.exitCode, 5) << Describe(r);
    EXPECT_NE(r.err.find("check the --option keys and values: password=..., fps=..."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos) << r.out;
}

// The plugin says which key is wrong and what it takes; sluice-cat puts that on stderr.
TEST_F(CatTest, ARefusedStartGivesThePluginsReasonOnStderr) {
    const std::string config = WriteConfig({{"testsrc", TESTSRC_PLUGIN}});
    struct Row {
        const char* option;
        const char* reason;
    };
    const Row rows[] = {
        {"size=0",
         "the plugin refused the start (invalid argument): size=0: size must be 64 to 16777216"},
        {"rate=fast",
         "the plugin refused the start (invalid argument): rate=fast: rate must be real or max"},
        {"colour=red",
         "the plugin refused the start (invalid argument): colour: unknown key; the keys are "
         "fps, rate, gop, count, size, width, height, error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        const ToolResult r =
            Run({SLUICE_CAT, "--null", "--config", config, "--option", row.option, "testsrc:x"});
        EXPECT_EQ(r.exitCode, 5) << Describe(r);
        EXPECT_NE(r.err.find(std::string("sluice-cat: ") + row.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CatTest, JsonSummaryIsOneObjectOnStdoutAlsoForAFailure) {
    ToolResult r = Run({SLUICE_CAT, "--null", "--json", "--quiet", "--option", "count=5",
                        "--option", "rate=max", "testsrc:demo"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
    nlohmann::json summary = Json(r);
    EXPECT_EQ(summary["frames"], 5);
    EXPECT_EQ(summary["key_frames"], 1);
    EXPECT_EQ(summary["bytes"], 10240);
    EXPECT_EQ(summary["ended"], "end-of-stream");
    EXPECT_EQ(summary["exit_code"], 0);
    EXPECT_TRUE(summary.contains("error") && summary["error"].is_null()) << r.out;
    EXPECT_EQ(summary["tracks"], nlohmann::json::parse(R"([{"kind": "video", "stream": 0,
        "codec": "TSRC", "width": 640, "height": 360, "frames": 5, "key_frames": 1,
        "bytes": 10240, "left_out": 0}])"))
        << r.out;
    r = Run({SLUICE_CAT, "--null", "--json", "nope:x"});
    EXPECT_EQ(r.exitCode, 4);
    summary = Json(r);
    EXPECT_EQ(summary["exit_code"], 4);
    EXPECT_EQ(summary["ended"], "not-started");
}

// Camera URLs carry logins: what sluice-cat prints, in words or as JSON, never holds any part of
// the password, whatever it holds, for a stream that runs, one that is refused and a command line
// that is. Every password here is "Zq", something, "Xj", so that a cut through it would show.
TEST_F(CatTest, APasswordInTheUrlNeverShows) {
    const std::string config = WriteConfig({{"rtsp", TESTSRC_PLUGIN}});
    const struct {
        std::vector<std::string> urls;
        int exitCode;
        const char* shown;  // the URL as the summary names it; "" where none is named
    } rows[] = {
        {{"rtsp://admin:Zq#Xj@10.0.0.1/x"}, 0, "rtsp://admin:***@10.0.0.1/x"},
        {{"rtsp://admin:Zq?Xj@host/x"}, 0, "rtsp://admin:***@host/x"},
        {{"rtsp://admin:Zq@Xj@host/x"}, 0, "rtsp://admin:***@host/x"},
        {{"rtsp://admin:Zq%40Xj@host/x"}, 0, "rtsp://admin:***@host/x"},
        {{"rtsp://admin:Zq/Xj@host/x"}, 0, "rtsp://admin:***@host/x"},
        {{"rtsp:///admin:ZqXj@host/x"}, 0, "rtsp:///admin:***@host/x"},
        {{"rtsp:admin:ZqXj@host/x"}, 0, "rtsp:admin:***@host/x"},
        {{"rtsp://admin:ZqXj@[2001:db8::1]:554/x"}, 0, "rtsp://admin:***@[2001:db8::1]:554/x"},
        {{"nope://admin:Zq#Xj@cam/1"}, 4, "nope://admin:***@cam/1"},
        // Typed without its scheme: "admin" reads as the scheme, the password as the user.
        {{"admin:ZqXj@192.0.2.10/x"}, 4, "admin:***@192.0.2.10/x"},
        {{"//admin:ZqXj@cam/x"}, 2, ""},
        {{"rtsp://cam/1", "rtsp://admin:Zq#Xj@cam/2"}, 2, ""},
    };
    for (const auto& row : rows) {
        for (const char* mode : {"text", "--json", "--quiet"}) {
            SCOPED_TRACE(row.urls.back() + " " + mode);
            std::vector<std::string> args = {SLUICE_CAT, "--null",  "--config", config,
                                             "--option", "count=3", "--option", "rate=max"};
            if (std::string(mode) != "text") {
                args.push_back(mode);
            }
            args.insert(args.end(), row.urls.begin(), row.urls.end());
            const ToolResult r = Run(args);
            EXPECT_EQ(r.exitCode, row.exitCode) << Describe(r);
            for (const char* part : {"Zq", "Xj"}) {
                EXPECT_EQ((r.out + r.err).find(part), std::string::npos) << Describe(r);
            }
            if (*row.shown == '\0' || std::string(mode) == "--quiet") {
                continue;
            }
            if (std::string(mode) == "--json") {
                EXPECT_EQ(Json(r)["url"], row.shown) << Describe(r);
            } else {
                EXPECT_NE(r.err.find(row.shown), std::string::npos) << Describe(r);
            }
        }
    }
}

// A run that wrote nothing says so on stderr, however it ended and whatever else is asked for;
// stdout, where --json goes, stays the summary's alone. Exit codes are those of any run.
TEST_F(CatTest, ARunThatWritesNoFrameWarnsOnStderrAndOneThatWritesFramesDoesNot) {
    enum class Source { kNothing, kMidGop, kTestsrc };
    const std::string warning = "sluice-cat: warning: no frame was written: ";
    const std::string none = warning + "the source sent none; -vv shows";
    const struct {
        const char* name;
        Source source;
        std::vector<std::string> args;
        int exitCode;
        std::string said;  // the warning, or "" for none
        const char* stopWhen = "";
    } rows[] = {
        {"end of stream", Source::kNothing, {"--null"}, 0, none},
        // The failure is the one line, and says itself that nothing came.
        {"a stream error, quiet",
         Source::kNothing,
         {"--null", "--quiet", "--option", "end=error"},
         1,
         ""},
        {"the duration, as JSON",
         Source::kNothing,
         {"--null", "--json", "--duration", "0.3", "--option", "end=silence"},
         0,
         none},
        {"an interrupt",
         Source::kNothing,
         {"--null", "--interval", "0.1", "--option", "end=silence"},
         130,
         none,
         "frames 0"},
        {"no key frame, quiet, as JSON",
         Source::kMidGop,
         {"-o", m_folder.PathOf("out.h264"), "--quiet", "--json", "--option", "from=1", "--option",
          "count=5"},
         0,
         warning + "the source sent 5, all left out (before a key frame"},
        {"frames",
         Source::kTestsrc,
         {"--null", "--option", "count=5", "--option", "rate=max"},
         0,
         ""},
        {"frames, quiet, as JSON",
         Source::kTestsrc,
         {"--null", "--quiet", "--json", "--option", "count=5", "--option", "rate=max"},
         0,
         ""},
    };
    const std::string config = ClipConfig();
    const std::string empty = WriteFile("empty.h264", "");
    const std::string clip = CanMakeClips() ? MakeClip(20) : "";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToolRun run;
        run.interruptWhenStderrHas = row.stopWhen;
        ToolResult r;
        if (row.source == Source::kTestsrc) {
            std::vector<std::string> args = row.args;
            args.insert(args.begin(), SLUICE_CAT);
            args.push_back("testsrc:demo");
            r = Run(args, run);
        } else if (row.source == Source::kNothing) {
            r = RunCat(config, row.args, empty, run);
        } else if (!clip.empty()) {
            r = RunCat(config, row.args, clip, run);
        } else {
            continue;  // ffmpeg makes the clip
        }
        EXPECT_EQ(r.exitCode, row.exitCode) << Describe(r);
        EXPECT_EQ(r.out.find("warning"), std::string::npos) << Describe(r);
        if (row.said.empty()) {
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << Describe(r);
            continue;
        }
        EXPECT_EQ(CountLinesStartingWith(r.err, warning), 1u) << Describe(r);
        EXPECT_NE(r.err.find(row.said), std::string::npos) << Describe(r);
        if (std::find(row.args.begin(), row.args.end(), "--json") != row.args.end()) {
            EXPECT_EQ(Json(r)["frames"], 0) << Describe(r);
        }
    }
}

// A run that fails before its first frame has nothing to sum up: one line says what failed, with
// or without --quiet, and no zero summary or warning follows it.
TEST_F(CatTest, ARunThatFailsBeforeItsFirstFrameSaysSoInOneLine) {
    const std::string config = ClipConfig();
    const std::string empty = WriteFile("empty.h264", "");
    for (const char* mode : {"--interval", "--quiet"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> args = {"--null", "--option", "end=error", mode};
        if (std::string(mode) == "--interval") {
            args.push_back("0.1");
        }
        const ToolResult r = RunCat(config, args, empty);
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_EQ(r.err, "sluice-cat: clip:" + empty +
                             ": the stream failed (I/O error): Reading from the source failed "
                             "(network, device or file).\n")
            << Describe(r);
    }
}

TEST_F(CatTest, ProgressIsPlainPeriodicLinesWhenStderrIsNoTerminalAndQuietSilencesIt) {
    ToolResult r = Run({SLUICE_CAT, "--null", "--duration", "0.6", "--interval", "0.1", "--option",
                        "fps=200", "testsrc:demo"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_GE(CountLinesStartingWith(r.err, "frames "), 3u) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no in-place updates off a terminal";
    EXPECT_NE(r.err.find("ended: duration reached"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" fps"), std::string::npos);
    EXPECT_NE(r.err.find("bit/s"), std::string::npos);

    r = Run({SLUICE_CAT, "--null", "--quiet", "--duration", "0.3", "testsrc:demo"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

// On a terminal the progress line is rewritten in place. script(1) gives the tool a
// pseudo-terminal and copies what the terminal showed to its own stdout.
TEST_F(CatTest, ProgressIsUpdatedInPlaceOnATerminal) {
    if (SLUICE_TEST_WINDOWS) {
        GTEST_SKIP() << "script(1) gives the tool a POSIX pseudo-terminal; Windows has none";
    }
    if (access("/usr/bin/script", X_OK) != 0) {
        GTEST_SKIP() << "script(1) is not installed";
    }
    const std::string command = std::string("'") + SLUICE_CAT +
                                "' --null --duration 0.6 --interval 0.1 --option fps=200 "
                                "testsrc:demo";
    ToolResult r = Run({"/usr/bin/script", "-qec", command, "/dev/null"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("\rframes "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\x1b[K"), std::string::npos) << "each update clears the old line";
    EXPECT_NE(r.out.find("ended: duration reached"), std::string::npos) << r.out;
}

TEST_F(CatTest, AClosedOrAbandonedStdoutGivesTheWriteFailedCodeNotSigpipe) {
    ToolRun closed;
    closed.stdoutMode = StdoutMode::kClosed;
    ToolResult r = Run({SLUICE_CAT, "-o", "-", "--option", "rate=max", "testsrc:demo"}, closed);
    EXPECT_EQ(r.exitCode, 6) << Describe(r);

    ToolRun early;
    early.stdoutMode = StdoutMode::kReadThenClose;
    early.readLimit = 5000;
    r = Run({SLUICE_CAT, "-o", "-", "--option", "rate=max", "testsrc:demo"}, early);
    EXPECT_EQ(r.signal, 0) << Describe(r);
    EXPECT_EQ(r.exitCode, 6) << Describe(r);
    // The system's words: EPIPE's on POSIX; on Windows the pipe's (ERROR_NO_DATA).
    const std::string brokenPipe =
        SLUICE_TEST_WINDOWS ? "cannot write to stdout: " + SystemErrorText(232) : "Broken pipe";
    EXPECT_NE(r.err.find(brokenPipe), std::string::npos) << r.err;
}

struct StopRow {
    const char* name;
    int signal;
    StdoutMode mode;
    int exitCode;  // 128 + the signal, as a shell reports it
};

TEST_F(CatTest, InterruptStopsCleanlyWithASummaryEvenWhenTheReaderIsStuck) {
    const StopRow rows[] = {
        {"SIGINT, read", SIGINT, StdoutMode::kCapture, 130},
        {"SIGINT, never read", SIGINT, StdoutMode::kNeverRead, 130},
        {"SIGTERM, read", SIGTERM, StdoutMode::kCapture, 143},
        {"SIGTERM, never read", SIGTERM, StdoutMode::kNeverRead, 143},
    };
    for (const StopRow& row : rows) {
        SCOPED_TRACE(row.name);
        if (SLUICE_TEST_WINDOWS && row.signal == SIGTERM) {
            continue;  // Wine delivers no Ctrl-Break to another console, the runner's SIGTERM
        }
        ToolRun run;
        run.stdoutMode = row.mode;
        run.interruptWhenStderrHas = "frames ";
        run.interruptSignal = row.signal;
        run.timeoutSeconds = 30;
        const ToolResult r = Run({SLUICE_CAT, "-o", "-", "--interval", "0.1", "--option",
                                  "rate=max", "--option", "size=65536", "testsrc:demo"},
                                 run);
        EXPECT_EQ(r.signal, 0) << Describe(r);
        EXPECT_EQ(r.exitCode, row.exitCode) << Describe(r);
        const char* ended = row.signal == SIGTERM ? "ended: terminated" : "ended: interrupted";
        EXPECT_NE(r.err.find(ended), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("  TSRC video 640x"), std::string::npos) << "the track's own line";
    }
}

// testsrc's payloads are no codec's: an elementary or container format for them is a usage
// error that says to write them raw, and no empty file is left behind to pass for a recording.
TEST_F(CatTest, TestsrcFramesAreWrittenRawAndAnyOtherFormatIsAUsageError) {
    const std::pair<const char*, const char*> rows[] = {
        {"out.h264", "takes H264 video alone; the source has TSRC video"},
        {"out.mjpeg", "takes MJPG video alone; the source has TSRC video"},
        {"out.aac", "takes AAC audio alone; the source has TSRC video"},
#if SLUICE_CAT_CONTAINERS
        {"out.ts", "TSRC frames have no container format; they are written raw"},
        {"out.mkv", "TSRC frames have no container format"},
        {"out.mp4", "TSRC frames have no container format"},
#else
        {"out.ts", "built without FFmpeg's libraries"},
#endif
    };
    for (const auto& [name, message] : rows) {
        SCOPED_TRACE(name);
        const ToolResult r = Run({SLUICE_CAT, "-o", m_folder.PathOf(name), "--option", "rate=max",
                                  "--option", "count=300", "testsrc:demo"});
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(m_folder / name));
    }
    const ToolResult r = Run({SLUICE_CAT, "-o", m_folder.PathOf("out.ts"), "--format", "raw",
                              "--frames", "3", "--option", "rate=max", "testsrc:demo"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(std::filesystem::file_size(m_folder / "out.ts"), 3u * 2048);
}

// A run that writes no frame leaves the file it was given as it was, its bytes and its mode:
// the output is opened only for the first frame. -n keeps an existing file in any case.
TEST_F(CatTest, ARunThatWritesNothingLeavesAnExistingFileAsItWas) {
    const std::string config = WriteConfig({{"testsrc", TESTSRC_PLUGIN}, {"clip", CLIP_PLUGIN}});
    const std::string empty = WriteFile("empty.h264", "");
    const struct {
        const char* name;
        const char* file;
        std::vector<std::string> args;
        int exitCode;
        const char* said;
    } rows[] = {
        {"no plugin for the URL", "k.bin", {"foo:x"}, 4, "no plugin in"},
        {"a refused option", "k.bin", {"--option", "fsp=5", "testsrc:x"}, 5, "unknown key"},
        {"a refused option, elementary", "k.h264", {"--option", "fsp=5", "testsrc:x"}, 5, "fsp"},
        {"a format the source does not fit",
         "k.h264",
         {"--option", "rate=max", "testsrc:x"},
         2,
         "takes H264 video alone"},
        {"a source that sends nothing", "k.h264", {"clip:" + empty}, 0, "no frame was written"},
        {"--no-overwrite", "k.bin", {"-n", "testsrc:x"}, 7, "k.bin exists, and --no-overwrite"},
    };
    namespace fs = std::filesystem;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = WriteFile(row.file, "precious\n");
        fs::permissions(path,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const fs::perms mode = fs::status(path).permissions();
        std::vector<std::string> args = {SLUICE_CAT, "--config", config, "-o", path};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const ToolResult r = Run(args);
        EXPECT_EQ(r.exitCode, row.exitCode) << Describe(r);
        EXPECT_NE(r.err.find(row.said), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(path), "precious\n");
        EXPECT_EQ(fs::status(path).permissions(), mode);
    }
}

// A run that writes replaces the file that was there, and says so; -n refuses before anything.
TEST_F(CatTest, ARunThatReplacesAFileSaysSo) {
    const std::string path = WriteFile("old.bin", "old\n");
    ToolResult r = Run(
        {SLUICE_CAT, "-o", path, "--option", "count=3", "--option", "rate=max", "testsrc:demo"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.err.find("(raw), which replaced the file there before"), std::string::npos)
        << r.err;
    EXPECT_EQ(std::filesystem::file_size(path), 3u * 2048);
    r = Run({SLUICE_CAT, "-o", path, "--json", "-q", "--option", "count=3", "--option", "rate=max",
             "testsrc:demo"});
    EXPECT_EQ(Json(r)["replaced"], true) << r.out;
    const std::string fresh = m_folder.PathOf("fresh.bin");
    r = Run({SLUICE_CAT, "-n", "-o", fresh, "--json", "-q", "--option", "count=3", "--option",
             "rate=max", "testsrc:demo"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(Json(r)["replaced"], false) << r.out;
    EXPECT_EQ(r.err.find("replaced"), std::string::npos) << r.err;
}

// A first try at a local file: the path alone. The tool says how to write it as a URL.
TEST_F(CatTest, ABarePathIsRefusedWithTheFileUrlToWriteInstead) {
    WriteFile("clip.mp4", "not media");
    ToolRun run;
    run.cwd = m_folder.Path().string();
    const ToolResult r = Run({SLUICE_CAT, "--null", "clip.mp4"}, run);
    EXPECT_EQ(r.exitCode, 2) << Describe(r);
    EXPECT_NE(r.err.find("write file:clip.mp4"), std::string::npos) << r.err;
}

// The command line, --help and the man page describe the same options: each long option that
// --help lists is accepted, is in the man page, and the man page lists no other.
TEST_F(CatTest, HelpListsEveryOptionTheManPageDocumentsAndTheToolAccepts) {
    const ToolResult help = Run({SLUICE_CAT, "--help"});
    ASSERT_EQ(help.exitCode, 0) << Describe(help);
    std::set<std::string> listed;
    const std::regex longOption("--([a-z][a-z-]+)");
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), longOption), end; it != end;
         ++it) {
        listed.insert((*it)[1]);
    }
    const std::string page = sluice::test::ReadFile(SLUICE_CAT_MAN_PAGE);
    ASSERT_FALSE(page.empty()) << SLUICE_CAT_MAN_PAGE;
    // Each entry of the OPTIONS section starts with a .TP line and names its options (roff
    // writes a dash as \-) on the line after it.
    std::set<std::string> documented;
    // A dash inside a name is roff's \- as well (\-\-no\-overwrite).
    const std::regex pageOption(R"(\\-\\-([a-z](?:[a-z]|\\-)+))");
    std::istringstream lines(page.substr(page.find("\n.SH OPTIONS")));
    std::string previous;
    for (std::string line; std::getline(lines, line) && line != ".SH EXIT STATUS";
         previous = line) {
        if (previous != ".TP") {
            continue;
        }
        for (std::sregex_iterator it(line.begin(), line.end(), pageOption), end; it != end; ++it) {
            documented.insert(std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
        }
    }
    EXPECT_EQ(listed, documented);
    EXPECT_GE(listed.size(), 13u);
    for (const std::string& name : listed) {
        SCOPED_TRACE(name);
        const ToolResult r = Run({SLUICE_CAT, "--" + name});
        EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
    }
}

// --version names the tool's version and the library the loader found, by its file.
TEST_F(CatTest, VersionGivesTheToolsAndTheRunningLibrarysVersion) {
    const ToolResult r = Run({SLUICE_CAT, "--version"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    if (SLUICE_TEST_WINDOWS) {
        // From sluice.dll's version resource; the file as Windows names it.
        const std::string version =
            std::regex_replace(SLUICE_VERSION_STRING, std::regex("\\."), "\\.");
        EXPECT_TRUE(
            std::regex_match(r.out, std::regex("sluice-cat " + version + "\nruns with libsluice " +
                                               version + " \\(.*sluice\\.dll\\)\n")))
            << r.out;
        return;
    }
    const std::string library = std::filesystem::canonical(SLUICE_LIBRARY).string();
    EXPECT_EQ(r.out, std::string("sluice-cat ") + SLUICE_VERSION_STRING + "\nruns with libsluice " +
                         SLUICE_VERSION_STRING + " (" + library + ")\n");
}

}  // namespace
}  // namespace sluice::test
