// SPDX-License-Identifier: MIT
// The windows of a file mapped a few at a time (the Windows trace's ring),
// moved while writers on several threads write through them: every write
// lands where it was aimed, no more views are mapped at once than the
// slots, and no view goes while a writer is inside it (which would end the
// test with SIGSEGV, or show as a race under ThreadSanitizer).
#include "trace/mapped_windows_p.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Checks MappedWindows against a real file. FileViews supplies the views with mmap and counts
// them; the fixture creates the file, fills it from eight threads and reads it back through the
// descriptor. Each test sizes the file first, opens the windows over it, writes, and closes them
// before it looks at the final counts or contents.
class FileViews : public trace::MappedWindows::Viewer {
public:
    explicit FileViews(int fd) : fd_(fd) {}
    unsigned char *map(uint64_t offset, uint32_t bytes, std::string *error) override
    {
        // Counts attempts, so a refused mapping is included.
        ++maps;
        // A failFrom of 0 refuses nothing; otherwise views starting at or beyond it fail.
        if (failFrom && offset >= failFrom) {
            *error = "no room";
            return nullptr;
        }
        void *view = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                          static_cast<off_t>(offset));
        if (view == MAP_FAILED)
            return nullptr;
        const int now = ++mapped;
        // Raises the maximum without a lock. If now is 3 and most is 2 but another thread has just
        // stored 4, the exchange fails, reloads most as 4 and the loop ends.
        for (int most = mostMapped.load();
             now > most && !mostMapped.compare_exchange_weak(most, now);) {}
        return static_cast<unsigned char *>(view);
    }
    void unmap(unsigned char *view, uint32_t bytes) override
    {
        // Unmapped before the count drops, so a view on its way out still counts as mapped.
        munmap(view, bytes);
        --mapped;
    }
    void yield() override { sched_yield(); }

    std::atomic<int> maps{0}, mapped{0}, mostMapped{0};
    uint64_t failFrom = 0;

private:
    int fd_;
};

// One write as it was aimed: `bytes` copies of `fill` from `offset` on.
struct Span {
    uint64_t offset;
    uint32_t bytes;
    unsigned char fill;
};

class MappedWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.valid());
        fd_ = open(dir_.file("file").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override { close(fd_); }

    // Spans of 1 to 3 KiB one after the other to the end of the file, each
    // thread taking the next, as the trace's writers take the next record.
    std::vector<Span> writeFromThreads(trace::MappedWindows &windows, uint64_t fileBytes)
    {
        constexpr int kThreads = 8;
        // Claiming by fetch_add gives each thread a span of its own, so no two writes overlap.
        std::atomic<uint64_t> next{0};
        // One list per thread, all made before the threads start, so recording a span needs no
        // lock.
        std::vector<std::vector<Span>> written(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (uint32_t n = 0;; ++n) {
                    // Sizes run from 1024 to 3071 and differ between threads: thread 1 starts with
                    // 1024 + 104729 % 2048 = 1305.
                    const uint32_t bytes = 1024 + (n * 7919 + t * 104729) % 2048;
                    const uint64_t offset = next.fetch_add(bytes);
                    // A claim past the end is not handed back, so later claims fail too and every
                    // thread stops. The last bytes of the file, fewer than 3071, stay unwritten.
                    if (offset + bytes > fileBytes)
                        return;
                    // The fill is 1 to 251, never the 0 of an untouched file: offset 8192 gives 1
                    // + 1024 % 251 = 21.
                    const Span span = {offset, bytes,
                                       static_cast<unsigned char>(1 + (offset / 8) % 251)};
                    std::string error;
                    // A failed assertion returns from this lambda alone, ending one thread while
                    // the others go on.
                    ASSERT_TRUE(windows.with(
                        offset, bytes,
                        [&](unsigned char *at) { std::memset(at, span.fill, span.bytes); }, &error))
                        << error;
                    written[t].push_back(span);
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        std::vector<Span> all;
        for (const std::vector<Span> &spans : written)
            all.insert(all.end(), spans.begin(), spans.end());
        return all;
    }

    // The first span the file does not hold as written; -1 if none.
    long firstWrong(const std::vector<Span> &spans)
    {
        std::vector<unsigned char> bytes;
        for (size_t i = 0; i < spans.size(); ++i) {
            bytes.assign(spans[i].bytes, 0);
            // A short read counts as wrong too, as does a single byte that differs from the fill.
            if (pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(spans[i].offset)) !=
                    static_cast<ssize_t>(bytes.size()) ||
                std::count(bytes.begin(), bytes.end(), spans[i].fill) !=
                    static_cast<long>(bytes.size()))
                return static_cast<long>(i);
        }
        return -1;
    }

    testsupport::ScratchDir dir_;
    int fd_ = -1;
};

} // namespace

TEST_F(MappedWindowsTest, WritersOnSeveralThreadsLandTheirBytesWhileTheWindowsMove)
{
    constexpr uint64_t kFileBytes = 8 * 1024 * 1024 + 4096;
    ASSERT_EQ(ftruncate(fd_, kFileBytes), 0);
    FileViews views(fd_);
    trace::MappedWindows windows(views);
    windows.open(kFileBytes, 64 * 1024);
    // Half of the 64 KiB window.
    EXPECT_EQ(windows.maxSpan(), 32u * 1024);
    const std::vector<Span> spans = writeFromThreads(windows, kFileBytes);
    windows.close();
    // A span has at most 3071 bytes, so filling 8392704 bytes takes more than 2700 of them.
    EXPECT_GT(spans.size(), 2000u);
    EXPECT_EQ(firstWrong(spans), -1);
    // 8 MiB divided by 32 KiB is 256.
    EXPECT_GE(views.maps.load(), 256) << "a window for each 32 KiB";
    EXPECT_LE(views.mostMapped.load(), 4) << "no more views at once than the slots";
    EXPECT_EQ(views.mapped.load(), 0);
}

TEST_F(MappedWindowsTest, AFileNoLargerThanAWindowIsMappedWholeOnce)
{
    constexpr uint64_t kFileBytes = 256 * 1024 + 4096;
    ASSERT_EQ(ftruncate(fd_, kFileBytes), 0);
    FileViews views(fd_);
    trace::MappedWindows windows(views);
    windows.open(kFileBytes, 4 * 1024 * 1024);
    // The window is larger than the file, so a span may be as long as the file, not just half a
    // window.
    EXPECT_EQ(windows.maxSpan(), kFileBytes);
    const std::vector<Span> spans = writeFromThreads(windows, kFileBytes);
    windows.close();
    EXPECT_EQ(firstWrong(spans), -1);
    EXPECT_EQ(views.maps.load(), 1);
}

TEST_F(MappedWindowsTest, AWindowThatCannotBeMappedGivesTheReason)
{
    constexpr uint64_t kFileBytes = 1024 * 1024;
    ASSERT_EQ(ftruncate(fd_, kFileBytes), 0);
    FileViews views(fd_);
    // Must be set before the windows are used, as it is a plain field that map reads.
    views.failFrom = 512 * 1024;
    trace::MappedWindows windows(views);
    windows.open(kFileBytes, 64 * 1024);
    std::string error;
    EXPECT_TRUE(windows.with(
        1000, 100, [](unsigned char *at) { at[0] = 1; }, &error))
        << error;
    // A 64 KiB window that reaches 600 KiB starts above 536 KiB, past failFrom, so its mapping is
    // refused.
    EXPECT_FALSE(windows.with(
        600 * 1024, 100, [](unsigned char *) {}, &error));
    EXPECT_EQ(error, "no room");
    // 32784 bytes against a limit of 32768. The span ends near 64 KiB, far below failFrom, so its
    // length is what fails it.
    EXPECT_FALSE(windows.with(
        32 * 1024 - 8, 32 * 1024 + 16, [](unsigned char *) {}, &error))
        << "a span longer than half a window";
    windows.close();
}
