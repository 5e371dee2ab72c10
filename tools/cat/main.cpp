// main.cpp - sluice-cat: open a stream through Sluice and write its payloads out.
//
// The steps of a run, in order: check the command line, pick the sink for the output format,
// open the output, find the config, start the library from the config's folder (it reads
// ".\Sluice_Plugin.ini" from the current directory) and come back, open and start the stream,
// wait for its end or a limit, stop, finish the output, summarise. Each step that fails has its
// own exit code (ExitCodes.h) and message.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <memory>

#include "Arguments.h"
#include "CatOptions.h"
#include "CatSession.h"
#include "ConfigPath.h"
#include "ExitCodes.h"
#include "FrameSink.h"
#include "LibraryFile.h"
#include "LogVerbosity.h"
#include "MediaNames.h"
#include "PayloadWriter.h"
#include "Report.h"
#include "RunLimits.h"
#include "StopSignals.h"
#include "ToolSystem.h"
#include "TrackStats.h"
#include "UnservedUrl.h"
#include "sluice/Sluice.h"
#include "sluice/SluiceMedia.h"
#include "sluice/SluiceUrl.h"
#include "sluice/SluiceVersion.h"

namespace sluice::cat {
namespace {

// The pairs of "key=value;key=value" as written, empty ones left out.
std::vector<std::string> OptionPairs(const std::string& options) {
    std::vector<std::string> pairs;
    size_t start = 0;
    while (start <= options.size()) {
        size_t end = options.find(';', start);
        if (end == std::string::npos) {
            end = options.size();
        }
        if (end > start) {
            pairs.push_back(options.substr(start, end - start));
        }
        start = end + 1;
    }
    return pairs;
}

// The keys of the options, each with "=..." for its value: what a message may show.
std::string OptionKeys(const std::string& options) {
    std::string keys;
    for (const std::string& pair : OptionPairs(options)) {
        const size_t equals = pair.find('=');
        keys += (keys.empty() ? "" : ", ") + pair.substr(0, equals) +
                (equals == std::string::npos ? "" : "=...");
    }
    return keys;
}

// Whether a refusal's line is about one of the keys in `options`: such a line starts with the
// key, "fps=0: ..." or "colour: unknown key; ...".
bool NamesAGivenKey(const std::string& why, const std::string& options) {
    for (const std::string& pair : OptionPairs(options)) {
        std::string key = pair.substr(0, pair.find('='));
        key.erase(0, key.find_first_not_of(' '));
        key.erase(key.find_last_not_of(' ') + 1);
        const char after = why.size() > key.size() ? why[key.size()] : '\0';
        if (!key.empty() && why.compare(0, key.size(), key) == 0 &&
            (after == '=' || after == ':')) {
            return true;
        }
    }
    return false;
}

// A refused URL as a message shows it. One typed without its scheme, as admin:secret@cam/1,
// reads as the scheme "admin" with the user "secret": so where no password was found, nothing
// of what stands before the host's '@' shows either.
std::string ShownRefusedUrl(const std::string& url) {
    const std::string shown = sluice::RedactedUrl(url);
    const size_t colon = url.find(':');
    if (shown != url || colon == std::string::npos) {
        return shown;
    }
    const size_t start = url.find_first_not_of('/', colon + 1);
    const size_t at = url.substr(0, url.find('/', start)).rfind('@');
    if (start == std::string::npos || at == std::string::npos || at < start) {
        return shown;
    }
    return url.substr(0, start) + "***" + url.substr(at);
}

using Clock = std::chrono::steady_clock;

// How long the end of a container may wait for a slow reader of a pipe after the run ended.
constexpr std::chrono::seconds kFinishPatience{5};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

class CatRun {
public:
    explicit CatRun(const CatOptions& options)
        : m_options(options), m_limits(options.frameLimit, options.durationLimit) {}

    int Run() {
        // The summary is shown and may be stored: never with the URL's password.
        m_summary.url = sluice::RedactedUrl(m_options.url);
        const OutputFormat format = ChosenFormat(m_options);
        m_summary.format = InfoOf(format).name;
        m_summary.output = m_options.discard         ? ""
                           : m_options.output == "-" ? "stdout"
                                                     : m_options.output;
        if (!m_options.discard && m_options.output == "-" && !m_options.outputGiven &&
            isatty(STDOUT_FILENO)) {
            return Fail(kExitUsage,
                        "refusing to write binary payloads to a terminal: give -o FILE, "
                        "--null, or redirect stdout");
        }
        std::string error;
        const std::string named =
            m_summary.output + (m_options.format ? std::string(" as ") + m_summary.format : "");
        const SinkTargets targets{m_options.discard ? nullptr : &m_writer, named, &m_stats,
                                  &m_limits};
        m_sink = MakeFrameSink(format, targets, &error);
        if (m_sink == nullptr) {
            return Fail(kExitUsage, error);
        }
        // A relative -o means the folder the tool was started in: made absolute before the
        // start enters the config's. The file itself is opened at the first frame.
        if (!m_options.discard) {
            const std::string path =
                m_options.output == "-" ? m_options.output : tools::AbsolutePath(m_options.output);
            switch (m_writer.Prepare(path, m_options.output, m_options.noOverwrite, &error)) {
                case PayloadWriter::Prepared::kReady:
                    break;
                case PayloadWriter::Prepared::kExists:
                    return Fail(kExitOutputExists, ExistsText());
                case PayloadWriter::Prepared::kFailed:
                    return Fail(kExitWriteFailed, error);
            }
        }
        std::string config;
        const std::string given =
            m_options.config.empty() ? tools::DefaultConfigPath() : m_options.config;
        if (!tools::ResolveConfigPath(given, &config, &error)) {
            return Fail(kExitLibraryStartFailed, error);
        }
        // The messages here say what went wrong; the library's records are for -v.
        tools::SetLogVerbosity(m_options.verbose);
        // Only the start runs in the config's folder: a relative file: URL means the user's.
        tools::StartFolder folder;
        if (!folder.Enter(config, &error)) {
            return Fail(kExitLibraryStartFailed, error);
        }
        if (Sluice_Init() != 0) {
            return Fail(kExitLibraryStartFailed,
                        "the library did not start with " + config +
                            "; -v shows its log records of why, and sluice-probe --config " +
                            config + " checks each plugin");
        }
        if (!folder.Leave(&error)) {
            Sluice_Fini();
            return Fail(kExitLibraryStartFailed, error);
        }
        const int code = RunStream(config);
        Sluice_Fini();
        return code;
    }

private:
    int RunStream(const std::string& config) {
        IStreamInterface* stream = Sluice_CreateInstance(m_options.url.c_str());
        if (stream == nullptr) {
            m_summary.url = ShownRefusedUrl(m_options.url);
            return Fail(kExitStreamRefused, UnservedUrlText(m_summary.url, config));
        }
        CatSession session(m_sink.get(), &m_stats);
        const int code = StartAndWait(stream, session);
        Sluice_DestroyInstance(stream);
        return code;
    }

    std::string ExistsText() const {
        return m_options.output + " exists, and --no-overwrite keeps it as it is";
    }

    // The plugin's own words, when it sent them (which key, and what it takes); the keys given
    // where the words are about one of them, or where there are none to say what was wrong.
    std::string StartRefusedText(intptr_t result, const std::string& why) const {
        std::string text = "the plugin refused the start (" + tools::ErrorName(result) + ")";
        if (!why.empty()) {
            text += ": " + why;
        }
        const bool aboutOptions = why.empty() ? result == SLUICE_E_INVALID_ARGUMENT
                                              : NamesAGivenKey(why, m_options.startOptions);
        if (aboutOptions && !m_options.startOptions.empty()) {
            // Keys only: a value may be a password.
            text +=
                " (check the --option keys and values: " + OptionKeys(m_options.startOptions) + ")";
        }
        return text;
    }

    int StartAndWait(IStreamInterface* stream, CatSession& session) {
        const intptr_t user = reinterpret_cast<intptr_t>(&session);
        intptr_t result =
            stream->SetDataCallBack(reinterpret_cast<intptr_t>(&CatSession::OnData), user);
        if (result == SLUICE_OK) {
            result =
                stream->SetMsgCallBack(reinterpret_cast<intptr_t>(&CatSession::OnMessage), user);
        }
        if (result != SLUICE_OK) {
            return Fail(kExitStartFailed,
                        "the plugin refused the callbacks: " + tools::ErrorName(result));
        }
        if (m_options.transMethod) {
            result = stream->SetTransMethod(*m_options.transMethod);
            if (result != SLUICE_OK) {
                return Fail(kExitStartFailed,
                            "the plugin refused the transport: " + tools::ErrorName(result));
            }
        }
        InstallStopSignals();
        const Clock::time_point start = Clock::now();
        result = stream->StartStream(reinterpret_cast<intptr_t>(m_options.url.c_str()),
                                     reinterpret_cast<intptr_t>(m_options.startOptions.c_str()), 0);
        if (result != SLUICE_OK) {
            return Fail(kExitStartFailed, StartRefusedText(result, session.Refusal()));
        }
        const EndReason reason = Wait(session, start);
        stream->StopStream();
        // No callback runs any more: the sink is the main thread's now.
        m_writer.WaitAgain(kFinishPatience);
        const SinkOutcome finished = m_sink->Finish();
        m_summary.elapsed = Seconds(Clock::now() - start);
        m_summary.stats = session.Snapshot();
        m_summary.reason = reason;
        return Finish(session, reason, finished);
    }

    // Until the run ends, a limit is reached or a signal comes; keeps the progress line fresh.
    EndReason Wait(CatSession& session, Clock::time_point start) {
        const bool terminal = isatty(STDERR_FILENO) != 0;
        const double refresh = terminal ? 0.25 : m_options.interval;
        Clock::time_point lastShown = start;
        Stats shown;
        EndReason reason = EndReason::kNone;
        while (reason == EndReason::kNone) {
            reason = session.WaitForEnd(std::chrono::milliseconds(50));
            const Clock::time_point now = Clock::now();
            // Media time is the sink's to count; the clock only for a source without times.
            if (g_stopSignal != 0) {
                reason = session.End(g_stopSignal == SIGTERM ? EndReason::kTerminated
                                                             : EndReason::kInterrupted);
            } else if (m_options.durationLimit > 0 && !session.MediaTimed() &&
                       Seconds(now - start) >= m_options.durationLimit) {
                reason = session.End(EndReason::kDuration);
            }
            TellReconnects(session);
            if (reason != EndReason::kNone) {
                m_writer.Abort();  // a write stuck on a full pipe gives up
            } else {
                // A source that stalls leaves no frame unwritten for long.
                m_writer.FlushStale(FrameSink::kFlushPeriod);
            }
            if (reason == EndReason::kNone && !m_options.quiet &&
                Seconds(now - lastShown) >= refresh) {
                const Stats stats = session.Snapshot();
                const std::string line =
                    ProgressLine(stats, shown, Seconds(now - lastShown), Seconds(now - start));
                // In place on a terminal; one plain line each time anywhere else.
                std::fprintf(stderr, terminal ? "\r%s\x1b[K" : "%s\n", line.c_str());
                m_progressOnScreen = terminal;
                shown = stats;
                lastShown = now;
            }
        }
        return reason;
    }

    // Why the plugin reconnects, once each time, between progress lines; also with --quiet, as
    // a warning: a recording with holes says where they came from.
    void TellReconnects(CatSession& session) {
        for (const std::string& why : session.TakeReconnects()) {
            ClearProgress();
            std::fprintf(stderr, "sluice-cat: reconnecting: %s\n", why.c_str());
        }
    }

    int Finish(CatSession& session, EndReason reason, SinkOutcome finished) {
        const bool closed = m_writer.Close();
        int code = kExitOk;
        m_summary.replaced = m_writer.Replaced();
        if (m_writer.FoundExisting()) {
            code = kExitOutputExists;  // it came while the run waited for its first frame
            m_summary.reason = EndReason::kWriteFailed;
            m_summary.error = ExistsText();
        } else if (reason == EndReason::kWriteFailed || finished == SinkOutcome::kFailed ||
                   !closed) {
            code = kExitWriteFailed;
            m_summary.reason = EndReason::kWriteFailed;
            m_summary.error = !m_sink->Error().empty() ? m_sink->Error() : m_writer.Error();
            if (m_summary.error.empty() && session.WasFaulted()) {
                m_summary.error = "out of memory while writing";
            }
        } else if (reason == EndReason::kFormatRefused || finished == SinkOutcome::kRefused) {
            code = kExitUsage;
            m_summary.reason = EndReason::kFormatRefused;
            m_summary.error = m_sink->Error();
        } else if (reason == EndReason::kStreamError) {
            code = kExitStreamError;
            const std::string why = session.Reason();
            const std::string name = tools::ErrorName(session.StreamError());
            // Without the plugin's words, what the code means.
            m_summary.error = why.empty() ? "the stream failed (" + name +
                                                "): " + tools::ErrorSentence(session.StreamError())
                                          : why + "; " + name;
        } else if (reason == EndReason::kInterrupted) {
            code = kExitInterrupted;
        } else if (reason == EndReason::kTerminated) {
            code = kExitTerminated;
        }
        m_summary.exitCode = code;
        Report();
        return code;
    }

    // A failure before any frame could flow: the message, and the JSON summary if asked for.
    int Fail(int code, const std::string& message) {
        m_summary.exitCode = code;
        m_summary.error = message;
        ClearProgress();
        std::fprintf(stderr, "sluice-cat: %s\n", message.c_str());
        if (m_options.json) {
            std::printf("%s\n", SummaryJson(m_summary).c_str());
        }
        return code;
    }

    void Report() {
        ClearProgress();
        // A run that failed before its first frame has nothing to sum up: the failure says all.
        const bool nothingCame =
            m_summary.reason == EndReason::kStreamError && m_summary.stats.tracks.empty();
        if (nothingCame) {
            const bool namesUrl = m_summary.error.find(m_summary.url) != std::string::npos;
            std::fprintf(stderr, "sluice-cat: %s%s\n",
                         namesUrl ? "" : (m_summary.url + ": ").c_str(), m_summary.error.c_str());
        } else if (!m_options.quiet) {
            std::fputs(SummaryText(m_summary).c_str(), stderr);
        } else if (!m_summary.error.empty()) {
            std::fprintf(stderr, "sluice-cat: %s\n", m_summary.error.c_str());
        }
        if (!nothingCame) {
            WarnIfNothingWritten();
        }
        if (m_options.json) {
            std::printf("%s\n", SummaryJson(m_summary).c_str());
            std::fflush(stdout);
        }
    }

    // A zero in the summary is easily missed, and an empty file looks like a recording: a run
    // that wrote no frame says so, also with --quiet. A failed write or a refused format has
    // said why already.
    void WarnIfNothingWritten() const {
        const EndReason reason = m_summary.reason;
        if (m_summary.stats.totals.frames != 0 || reason == EndReason::kWriteFailed ||
            reason == EndReason::kFormatRefused) {
            return;
        }
        uint64_t sent = 0;
        for (const TrackCount& track : m_summary.stats.tracks) {
            sent += track.skipped;
        }
        const std::string what =
            sent == 0 ? std::string("the source sent none")
                      : "the source sent " + std::to_string(sent) +
                            ", all left out (before a key frame, or of a track the output does not "
                            "take)";
        std::fprintf(stderr,
                     "sluice-cat: warning: no frame was written: %s; -vv shows what the plugin "
                     "did\n",
                     what.c_str());
    }

    void ClearProgress() {
        if (m_progressOnScreen) {
            std::fputs("\r\x1b[K", stderr);
            m_progressOnScreen = false;
        }
    }

    const CatOptions& m_options;
    PayloadWriter m_writer;
    TrackStats m_stats;
    RunLimits m_limits;
    std::unique_ptr<FrameSink> m_sink;
    Summary m_summary;
    bool m_progressOnScreen = false;
};

}  // namespace
}  // namespace sluice::cat

int main(int argc, char** argv) {
    using namespace sluice::cat;
    PrepareOutput();
    sluice::tools::Arguments arguments(argc, argv);
    CatOptions options;
    std::string error;
    switch (ParseCatOptions(arguments.Count(), arguments.Values(), &options, &error)) {
        case ParseOutcome::kHelp:
            std::fputs(CatUsage().c_str(), stdout);
            return kExitOk;
        case ParseOutcome::kVersion:
            std::printf("sluice-cat %s\nruns with %s\n", SLUICE_VERSION_STRING,
                        sluice::tools::RunningLibraryText().c_str());
            return kExitOk;
        case ParseOutcome::kError:
            std::fprintf(stderr, "sluice-cat: %s\nTry 'sluice-cat --help'.\n", error.c_str());
            return kExitUsage;
        case ParseOutcome::kRun:
            break;
    }
    return CatRun(options).Run();
}
