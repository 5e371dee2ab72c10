// Records from many threads to one file: every line must come out whole.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogRecords.h"
#include "TempFolder.h"
#include "kivlog.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRecordsPerThread = 400;

// Lengths vary from a few bytes to past the cut; newlines make escaped lines up to 16 KiB,
// far beyond what a pipe writes atomically.
std::string Payload(int thread, int sequence) {
    const size_t size = static_cast<size_t>((thread * 977 + sequence * 131) % 5000);
    return std::string(size, sequence % 2 == 0 ? 'x' : '\n');
}

void WriteRecords(int thread, int count = kRecordsPerThread) {
    for (int sequence = 0; sequence < count; ++sequence) {
        kivlog_write(KIVLOG_LEVEL_INFO, "Concurrency", "%d %d %s", thread, sequence,
                     Payload(thread, sequence).c_str());
    }
}

// The message a record of (thread, sequence) must have, after escaping and the cut.
std::string ExpectedMessage(int thread, int sequence) {
    const std::string head = std::to_string(thread) + " " + std::to_string(sequence) + " ";
    const std::string payload = Payload(thread, sequence);
    std::string raw = head + payload;
    const bool cut = raw.size() > KIVLOG_MAX_MESSAGE;
    raw.resize(std::min<size_t>(raw.size(), KIVLOG_MAX_MESSAGE));
    std::string escaped;
    for (char c : raw) {
        escaped += c == '\n' ? std::string("\\x0a") : std::string(1, c);
    }
    return escaped + (cut ? KIVLOG_CUT_MARK : "");
}

TEST(KivlogConcurrencyTest, LinesFromManyThreadsNeverInterleave) {
    sluice::test::TempFolder dir;
    sluice::test::LogCapture log(dir.PathOf("log"));

    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back(WriteRecords, thread, kRecordsPerThread);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    bool complete = false;
    const auto lines = sluice::test::SplitLines(log.Text(), &complete);
    EXPECT_TRUE(complete);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kRecordsPerThread));
    std::vector<int> next(kThreads, 0);  // each thread's records stay in its own order
    for (size_t i = 0; i < lines.size(); ++i) {
        sluice::test::Record record;
        ASSERT_TRUE(sluice::test::ParseRecord(lines[i], &record)) << "line " << i;
        int thread = -1;
        int sequence = -1;
        ASSERT_EQ(std::sscanf(record.message.c_str(), "%d %d", &thread, &sequence), 2);
        ASSERT_TRUE(thread >= 0 && thread < kThreads) << "line " << i;
        ASSERT_EQ(sequence, next[thread]) << "line " << i;
        ASSERT_EQ(record.message, ExpectedMessage(thread, sequence)) << "line " << i;
        ++next[thread];
    }
}

// A log file that cannot be opened, from many threads: every record reaches stderr whole, and
// the fault is told once.
TEST(KivlogConcurrencyTest, AnUnwritableFileSendsEveryRecordToStderrAndIsToldOnce) {
    constexpr int kEach = 100;
    sluice::test::TempFolder dir;
    sluice::test::LogCapture log(dir.PathOf("missing/log"));
    const std::string captured = dir.PathOf("stderr");
    const int saved = dup(STDERR_FILENO);
    const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    close(file);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back(WriteRecords, thread, kEach);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    dup2(saved, STDERR_FILENO);
    close(saved);

    bool complete = false;
    const auto lines = sluice::test::SplitLines(sluice::test::ReadFile(captured), &complete);
    EXPECT_TRUE(complete);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach + 1));
    size_t told = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        sluice::test::Record record;
        ASSERT_TRUE(sluice::test::ParseRecord(lines[i], &record)) << "line " << i;
        told += record.tag == "kivlog" ? 1 : 0;
    }
    EXPECT_EQ(told, 1u);
}

}  // namespace
