// RealStackTest.cpp - the folder, the log and the counted starts of the real-stack tests.
#include "RealStackTest.h"

#include "TestSystem.h"
#include "sluice/Sluice.h"

namespace sluice::test {

namespace fs = std::filesystem;

// Runs each test inside a folder of its own, with the working directory moved there and the log
// going to log.txt, and undoes that afterwards. Start counts the library starts that succeed and
// Stop counts them down, so that teardown knows how many are left to stop. The query methods read
// log.txt afresh at each call, so they see what has been written by then.
void RealStackTest::SetUp() {
    m_oldCwd = fs::current_path();
    fs::current_path(m_folder.Path());
    SetEnvFile("KIVLOG_FILE", "log.txt");
    // The library's information records are what these tests read; the default hides them.
    SetEnv("KIVLOG_LEVEL", "3");
    m_env.push_back("KIVLOG_LEVEL");
}

// Stops come first, while the working directory and the log variables are still in place. The
// folder itself goes later, with m_folder, when the process has already left it.
void RealStackTest::TearDown() {
    while (m_started > 0) {
        Stop();
    }
    fs::current_path(m_oldCwd);
    for (const std::string& name : m_env) {
        UnsetEnv(name);
    }
}

int32_t RealStackTest::Start() {
    const int32_t result = Sluice_Init();
    if (result == 0) {
        ++m_started;
    }
    return result;
}

void RealStackTest::Stop() {
    Sluice_Fini();
    // Keeps the count from going below zero when a test stops more often than it started.
    if (m_started > 0) {
        --m_started;
    }
}

std::string RealStackTest::SetEnvFile(const std::string& name, const std::string& file) {
    const std::string path = (m_folder / file).string();
    SetEnv(name, path);
    m_env.push_back(name);
    return path;
}

std::vector<std::string> RealStackTest::Messages(int level, const std::string& tag) const {
    std::vector<std::string> messages;
    // For level 3 and tag "net" this is " 3 net ", so "T 3 net up" gives "up"; the leading space
    // keeps 13 from matching.
    const std::string head = " " + std::to_string(level) + " " + tag + " ";
    for (const std::string& line : m_folder.Lines("log.txt")) {
        const size_t at = line.find(head);
        if (at != std::string::npos) {
            messages.push_back(line.substr(at + head.size()));
        }
    }
    return messages;
}

std::vector<std::string> RealStackTest::Messages(int level, const std::string& tag,
                                                 const std::string& operation) const {
    std::vector<std::string> messages;
    const std::string mid = ">\t<" + operation + ">,";
    for (const std::string& message : Messages(level, tag)) {
        const size_t at = message.find(mid);
        // rfind from position 0 is a prefix test. With operation "Open", "<7>\t<Open>,ok" gives
        // "ok".
        if (message.rfind("<", 0) == 0 && at != std::string::npos) {
            messages.push_back(message.substr(at + mid.size()));
        }
    }
    return messages;
}

bool RealStackTest::HasRecord(int level, const std::string& tag,
                              const std::vector<std::string>& parts) const {
    for (const std::string& message : Messages(level, tag)) {
        // The parts must all be in the same record, in any order; an empty list accepts any record
        // of that level and tag.
        bool all = true;
        for (const std::string& part : parts) {
            all = all && message.find(part) != std::string::npos;
        }
        if (all) {
            return true;
        }
    }
    return false;
}

bool RealStackTest::Logged(const std::string& part) const {
    for (const std::string& line : m_folder.Lines("log.txt")) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool RealStackTest::CanOpen(const std::string& url) {
    IStreamInterface* stream = Sluice_CreateInstance(url.c_str());
    Sluice_DestroyInstance(stream);
    return stream != nullptr;
}

}  // namespace sluice::test
