// IsolationWindows.cpp - the probe started again for one library (CreateProcessW): the library's
// path on the child's stdin, its findings on an inherited pipe, WaitForSingleObject with the
// time limit, and a job of the check's own that holds the child and whatever it starts, ended
// whole when the check is over. The child turns an unhandled exception into its exit code at
// once, so that no error dialog or debugger holds it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CheckWire.h"
#include "Isolation.h"
#include "ToolSystem.h"
#include "WindowsText.h"

namespace sluice::probe {
namespace {

constexpr char kChildFlag[] = "--check-one-library-for-the-probe";

bool WriteAll(HANDLE to, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1 << 20));
        if (!WriteFile(to, text.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

// The processes of the job `job`; 0 when it cannot be told.
DWORD JobProcesses(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr)) {
        return 0;
    }
    return info.ActiveProcesses;
}

// Tells each step before it is taken, and the step at whose end the plugin had started a
// process: one more in the check's job than the child itself.
class PipeSteps : public CheckSteps {
public:
    PipeSteps(HANDLE to, HANDLE job) : m_to(to), m_job(job) {}
    void Entering(const char* step) override {
        NoteSpawn();
        m_step = step;
        WriteAll(m_to, StepLine(step));
    }
    void NoteSpawn() {
        if (!m_spawnTold && !m_step.empty() && m_job != nullptr && JobProcesses(m_job) > 1) {
            m_spawnTold = true;
            WriteAll(m_to, SpawnedLine(m_step));
        }
    }

private:
    HANDLE m_to;
    HANDLE m_job;  // the check's job, inherited; null when there is none
    std::string m_step;
    bool m_spawnTold = false;
};

// A job whose processes all end when its last handle is closed; null when there is none. The
// child inherits the handle, to count the processes in it.
HANDLE MakeCheckJob() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE job = CreateJobObjectW(&inherit, nullptr);
    if (job == nullptr) {
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

LONG WINAPI EndWithTheException(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

// A pipe of which the child inherits one end: the read end when it reads, else the write end.
bool MakePipe(bool childReads, Pipe* pipe) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&pipe->read, &pipe->write, &inherit, 0)) {
        return false;
    }
    SetHandleInformation(childReads ? pipe->write : pipe->read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

void Close(HANDLE* handle) {
    if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) {
        CloseHandle(*handle);
    }
    *handle = nullptr;
}

// Everything the pipe holds now, without waiting; false once the writer is gone.
bool ReadWhatIsThere(HANDLE from, std::string* text) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(from, nullptr, 0, nullptr, &available, nullptr)) {
            return false;
        }
        if (available == 0) {
            return true;
        }
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(from, chunk, std::min<DWORD>(available, sizeof chunk), &got, nullptr)) {
            return false;
        }
        text->append(chunk, got);
    }
}

// An exception code as NTSTATUS has it: severity "error" in the top two bits.
bool IsException(DWORD code) {
    return (code & 0xC0000000u) == 0xC0000000u || code == 0x80000003u;  // or a breakpoint
}

}  // namespace

std::string SignalText(int signal) {
    const DWORD code = static_cast<DWORD>(signal);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    const char* words = code == 0xC0000005u   ? "access violation"
                        : code == 0xC000001Du ? "illegal instruction"
                        : code == 0xC0000094u ? "integer division by zero"
                        : code == 0xC00000FDu ? "stack overflow"
                        : code == 0xC0000409u ? "stack buffer overrun"
                        : code == 0x80000003u ? "breakpoint"
                                              : nullptr;
    return std::string("exception ") + hex +
           (words != nullptr ? std::string(" (") + words + ")" : "");
}

bool RunChildCheckIfAsked(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], kChildFlag) != 0) {
        return false;
    }
    // No error dialog and no debugger: the parent names what ended the child.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndWithTheException);
    const HANDLE report =
        reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(argv[2], nullptr, 10)));
    const HANDLE job =
        reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(argv[3], nullptr, 10)));
    // The path comes on stdin, in UTF-8 (the command line's narrow form is the code page's),
    // and on a line of its own after it the URL of a stream to try, if one is asked for. A
    // config line holds no line end, so neither does.
    std::string given;
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(in, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        given.append(chunk, got);
    }
    const size_t end = given.find('\n');
    const std::string path = given.substr(0, end);
    const std::string streamUrl = end == std::string::npos ? std::string() : given.substr(end + 1);
    PipeSteps steps(report, job);
    const PluginCheck check = CheckPlugin(path, &steps, streamUrl);
    steps.NoteSpawn();
    WriteAll(report, ReportLines(check));
    // At once: no library's detach code and no destructors of the probe's run after the report.
    TerminateProcess(GetCurrentProcess(), 0);
    return true;
}

IsolatedCheck CheckIsolated(const std::string& path, double timeLimit,
                            const std::string& streamUrl) {
    using Clock = std::chrono::steady_clock;
    const std::string probe = tools::ExecutablePath();
    Pipe findings;
    Pipe given;
    if (probe.empty() || !MakePipe(false, &findings)) {
        return CheckedInTheProbe(path, "no pipe for a child: " + tools::SystemText(GetLastError()));
    }
    if (!MakePipe(true, &given)) {
        Close(&findings.read);
        Close(&findings.write);
        return CheckedInTheProbe(path, "no pipe for a child: " + tools::SystemText(GetLastError()));
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // The library's own output must not mix with the report, which may be JSON on stdout.
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = given.read;
    start.hStdOutput = nul;
    start.hStdError = nul;
    HANDLE job = MakeCheckJob();
    std::wstring line = L"\"" + tools::Wide(probe) + L"\" " + tools::Wide(kChildFlag) + L" " +
                        std::to_wstring(reinterpret_cast<uintptr_t>(findings.write)) + L" " +
                        std::to_wstring(reinterpret_cast<uintptr_t>(job));
    PROCESS_INFORMATION child{};
    std::fflush(nullptr);
    // Suspended until it is in the job, so that nothing it starts escapes it.
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED, nullptr, nullptr, &start, &child);
    const DWORD startError = GetLastError();
    Close(&nul);
    Close(&given.read);
    Close(&findings.write);
    if (!started) {
        Close(&given.write);
        Close(&findings.read);
        Close(&job);
        return CheckedInTheProbe(path, "no child process: " + tools::SystemText(startError));
    }
    if (job != nullptr && !AssignProcessToJobObject(job, child.hProcess)) {
        CloseHandle(job);  // a job the probe is in that allows none inside: go without
        job = nullptr;
    }
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    WriteAll(given.write, path + "\n" + streamUrl);
    Close(&given.write);

    const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(timeLimit));
    std::string text;
    bool ended = false;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        ReadWhatIsThere(findings.read, &text);
        ended = WaitForSingleObject(child.hProcess, static_cast<DWORD>(std::min<long long>(
                                                        left.count(), 10))) == WAIT_OBJECT_0;
    }
    if (ended) {
        ReadWhatIsThere(findings.read, &text);  // what it wrote before it ended
    } else {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
    }
    Close(&findings.read);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    // Whatever the plugin started goes with the check; a survivor is named.
    bool leftRunning = false;
    if (job != nullptr) {
        leftRunning = ended && JobProcesses(job) > 0;
        TerminateJobObject(job, 1);
        CloseHandle(job);
    }

    return JudgeChild(
        text, {ended, ended && IsException(code), static_cast<int>(code), leftRunning}, timeLimit);
}

}  // namespace sluice::probe
