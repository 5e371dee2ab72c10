// ToolRunnerWindows.cpp - CreateProcessW, a reading thread per pipe, and Ctrl-C for an
// interrupt.
//
// The tool gets a console of its own, without a window: a console event reaches only the
// processes of one console, so the runner joins the tool's console for the moment of the
// Ctrl-C, ignoring the event itself. A closed stdout is a tool started without a stdout handle.
#include "ToolRunner.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "WindowsText.h"

namespace sluice::test {
namespace {

using tools::Wide;

std::wstring FullPath(const std::string& path) {
    wchar_t full[MAX_PATH * 4];
    const std::wstring wide = Wide(path);
    const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
    return length > 0 && length < MAX_PATH * 4 ? std::wstring(full, length) : wide;
}

// One argument as the C runtime's parser reads it back: quoted, with the backslashes before a
// quote doubled.
void AppendQuoted(const std::wstring& arg, std::wstring* line) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        *line += arg;
        return;
    }
    *line += L'"';
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"') {
            line->append(slashes * 2 + 1, L'\\');
        } else {
            line->append(slashes, L'\\');
        }
        slashes = 0;
        *line += c;
    }
    line->append(slashes * 2, L'\\');
    *line += L'"';
}

// Appends what arrives on `pipe` to *text under `lock` until the writer closes it, or until
// *text holds `limit` bytes (0: no limit), then closes the pipe.
void ReadPipe(HANDLE pipe, std::string* text, std::mutex* lock, size_t limit) {
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) {
            break;
        }
        std::lock_guard<std::mutex> guard(*lock);
        text->append(buffer, got);
        if (limit != 0 && text->size() >= limit) {
            break;
        }
    }
    CloseHandle(pipe);
}

// The runner's own answer to the Ctrl-C it sends. A handler, not SetConsoleCtrlHandler(null):
// that flag would pass to every tool started later and keep Ctrl-C from it.
BOOL WINAPI IgnoreConsoleEvent(DWORD) {
    return TRUE;
}

// Ctrl-C (for SIGINT) or Ctrl-Break (for SIGTERM) to the console of `process`, as a user's key
// press in its window would send it.
void InterruptConsoleOf(DWORD process, int signal) {
    static const BOOL kIgnoring = SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE);
    (void)kIgnoring;
    FreeConsole();
    if (AttachConsole(process)) {
        GenerateConsoleCtrlEvent(signal == SIGTERM ? CTRL_BREAK_EVENT : CTRL_C_EVENT, 0);
        FreeConsole();
    }
}

}  // namespace

ToolResult RunTool(const ToolRun& run) {
    ToolResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    // As on Linux, a pipe that nobody reads takes a few payloads before it is full.
    const DWORD outSize = run.stdoutMode == StdoutMode::kNeverRead ? 1 << 18 : 1 << 16;
    if (!CreatePipe(&outRead, &outWrite, &inherit, outSize) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 65536)) {
        result.err = "CreatePipe failed";
        return result;
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = run.stdoutMode == StdoutMode::kClosed ? INVALID_HANDLE_VALUE : outWrite;
    startup.hStdError = errWrite;

    std::wstring line;
    for (const std::string& arg : run.args) {
        if (!line.empty()) {
            line += L' ';
        }
        AppendQuoted(Wide(arg), &line);
    }
    // The test's environment with run.env over it, as CreateProcessW takes one: NAME=value
    // strings, each ended by a NUL, and one more NUL at the end.
    std::wstring environment;
    if (!run.env.empty()) {
        std::vector<std::wstring> settings;
        for (const std::string& setting : run.env) {
            settings.push_back(Wide(setting));
        }
        const auto nameOf = [](const std::wstring& setting) {
            return setting.substr(0, setting.find(L'=', 1));  // "=C:" entries start with '='
        };
        wchar_t* block = GetEnvironmentStringsW();
        for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0';
             entry += wcslen(entry) + 1) {
            const std::wstring inherited(entry);
            bool replaced = false;
            for (const std::wstring& setting : settings) {
                replaced =
                    replaced || _wcsicmp(nameOf(setting).c_str(), nameOf(inherited).c_str()) == 0;
            }
            if (!replaced) {
                environment += inherited + L'\0';
            }
        }
        FreeEnvironmentStringsW(block);
        for (const std::wstring& setting : settings) {
            environment += setting + L'\0';
        }
        environment += L'\0';
    }
    const std::wstring program = FullPath(run.args.at(0));
    const std::wstring cwd = run.cwd.empty() ? std::wstring() : FullPath(run.cwd);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                                        environment.empty() ? nullptr : environment.data(),
                                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(input);
    if (!started) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        result.exitCode = 127;
        result.err = "CreateProcessW failed with error " + std::to_string(GetLastError());
        return result;
    }
    CloseHandle(process.hThread);

    std::mutex lock;
    std::thread errReader(ReadPipe, errRead, &result.err, &lock, 0);
    std::thread outReader;
    if (run.stdoutMode == StdoutMode::kCapture || run.stdoutMode == StdoutMode::kClosed) {
        outReader = std::thread(ReadPipe, outRead, &result.out, &lock, 0);
    } else if (run.stdoutMode == StdoutMode::kReadThenClose) {
        outReader = std::thread(ReadPipe, outRead, &result.out, &lock, run.readLimit);
    }

    bool interrupted = false;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>(run.timeoutSeconds * 1000));
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        if (std::chrono::steady_clock::now() > deadline) {
            TerminateProcess(process.hProcess, 1);
            result.timedOut = true;
            break;
        }
        if (!interrupted && !run.interruptWhenStderrHas.empty()) {
            std::lock_guard<std::mutex> guard(lock);
            if (result.err.find(run.interruptWhenStderrHas) != std::string::npos) {
                InterruptConsoleOf(process.dwProcessId, run.interruptSignal);
                interrupted = true;
            }
        }
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    if (run.stdoutMode == StdoutMode::kNeverRead) {
        CloseHandle(outRead);
    }
    errReader.join();
    if (outReader.joinable()) {
        outReader.join();
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    result.exitCode = static_cast<int>(code);
    return result;
}

bool ProcessRuns(long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return false;
    }
    DWORD code = 0;
    const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}

}  // namespace sluice::test
