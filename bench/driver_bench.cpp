// SPDX-License-Identifier: MIT
// What each call of the scan exchange costs, beside the least that its work
// allows. The library is loaded by path and reached through its exported
// names, as a host does.
#include "driver_session.h"
#include "heap_counter.h"
#include "trace_site.h"

#include <QtCore/QMutex>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

bench::DriverSession &session()
{
    static bench::DriverSession driver(TALVEN_LIBRARY_PATH);
    return driver;
}

// Heap allocations and wall-clock time over one benchmark loop.
class LoopMeter {
public:
    LoopMeter() : allocationsBefore_(bench::heapAllocations()), start_(Clock::now()) {}

    // Sets the allocations-per-iteration counter; answers ns per iteration.
    double finish(benchmark::State &state)
    {
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start_).count();
        state.counters["heap_allocs"] =
            benchmark::Counter(static_cast<double>(bench::heapAllocations() - allocationsBefore_),
                               benchmark::Counter::kAvgIterations);
        return state.iterations() > 0 ? ns / static_cast<double>(state.iterations()) : 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    uint64_t allocationsBefore_;
    Clock::time_point start_;
};

__attribute__((noinline)) void copyPlain(const QByteArray &reply, int16_t *registers)
{
    const int count = reply.size() < bench::kRegisterCount ? reply.size() : bench::kRegisterCount;
    const char *bytes = reply.constData();
    for (int i = 0; i < count; ++i)
        // As the intake: each byte taken as signed.
        // NOLINTNEXTLINE(bugprone-signed-char-misuse)
        registers[i] = static_cast<int16_t>(static_cast<signed char>(bytes[i]));
}

__attribute__((noinline)) void copyLocked(const QByteArray &reply, int16_t *registers, QMutex &lock)
{
    const int count = reply.size() < bench::kRegisterCount ? reply.size() : bench::kRegisterCount;
    const char *bytes = reply.constData();
    for (int i = 0; i < count; ++i) {
        lock.lock();
        // As the intake: each byte taken as signed.
        // NOLINTNEXTLINE(bugprone-signed-char-misuse)
        registers[i] = static_cast<int16_t>(static_cast<signed char>(bytes[i]));
        lock.unlock();
    }
}

// Wall-clock ns per call of `work` over `calls` calls.
template <typename Work> double nsPerCall(int64_t calls, Work work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < calls; ++i) {
        work();
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return calls > 0 ? spent.count() / static_cast<double>(calls) : 0;
}

void CopyFloor(benchmark::State &state)
{
    const QByteArray reply = bench::makeReply();
    std::vector<int16_t> registers(bench::kRegisterCount);
    LoopMeter meter;
    for (auto _ : state) {
        copyPlain(reply, registers.data());
        benchmark::ClobberMemory();
    }
    meter.finish(state);
}

void LockFloor(benchmark::State &state)
{
    const QByteArray reply = bench::makeReply();
    std::vector<int16_t> registers(bench::kRegisterCount);
    QMutex lock;
    LoopMeter meter;
    for (auto _ : state) {
        copyLocked(reply, registers.data(), lock);
        benchmark::ClobberMemory();
    }
    meter.finish(state);
}

// ComCommunication with the trigger byte at 0, through `driver`.
void idlePollOf(benchmark::State &state, bench::DriverSession &driver)
{
    driver.triggerByte = 0;
    driver.comCommunication(); // empties the frame list
    LoopMeter meter;
    for (auto _ : state)
        benchmark::DoNotOptimize(driver.comCommunication());
    meter.finish(state);
}

void IdlePoll(benchmark::State &state) { idlePollOf(state, session()); }

// In steady state a request allocates twice: the frame's byte array, reserved
// once for its 16 bytes, and the list node that holds the frame's copy (a
// ComFrame is too large for QList to keep in place). The copy shares the
// byte array with the working frame, and the list keeps its own block because
// the previous frame is erased, not cleared.
void ScanRequest(benchmark::State &state)
{
    bench::DriverSession &driver = session();
    driver.triggerByte = 1;
    LoopMeter meter;
    for (auto _ : state)
        benchmark::DoNotOptimize(driver.comCommunication());
    meter.finish(state);
}

void ReplyIntake(benchmark::State &state)
{
    bench::DriverSession &driver = session();
    driver.triggerByte = 1;
    driver.comCommunication(); // the request outstanding
    LoopMeter meter;
    for (auto _ : state)
        benchmark::DoNotOptimize(driver.dataCom());
    const double ns = meter.finish(state);

    // The floors, timed right after over as many calls, so that the ratios
    // compare runs on the same machine state rather than minutes apart.
    const QByteArray reply = bench::makeReply();
    std::vector<int16_t> registers(bench::kRegisterCount);
    QMutex lock;
    const double lockFloor =
        nsPerCall(state.iterations(), [&] { copyLocked(reply, registers.data(), lock); });
    const double copyFloor =
        nsPerCall(state.iterations(), [&] { copyPlain(reply, registers.data()); });
    if (copyFloor > 0)
        state.counters["vs_copy_floor"] = ns / copyFloor;
    if (lockFloor > 0)
        state.counters["vs_lock_floor"] = ns / lockFloor;
}

// One exchange as the host's loop makes it: the trigger set, the request
// offered, the reply handed back.
void exchange(bench::DriverSession &driver)
{
    driver.triggerByte = 1;
    benchmark::DoNotOptimize(driver.comCommunication());
    benchmark::DoNotOptimize(driver.dataCom());
}

void WholeExchange(benchmark::State &state)
{
    bench::DriverSession &driver = session();
    LoopMeter meter;
    for (auto _ : state)
        exchange(driver);
    meter.finish(state);
}

#if defined(TALVEN_TRACE_LIBRARY_PATH)
// The trace build, tracing on, beside the ordinary one in the same process.
bench::DriverSession &traceSession()
{
    static bench::TraceSite site(TALVEN_TRACE_LIBRARY_PATH);
    static bench::DriverSession driver(site.library().c_str());
    return driver;
}

void TraceIdlePoll(benchmark::State &state) { idlePollOf(state, traceSession()); }

// The exchange through the trace build, then as many exchanges through the
// ordinary build right after, so that the ratio compares the same machine
// state.
void exchangeAgainstOrdinary(benchmark::State &state, bench::DriverSession &traced)
{
    bench::DriverSession &ordinary = session();
    LoopMeter meter;
    for (auto _ : state)
        exchange(traced);
    const double ns = meter.finish(state);
    const double ordinaryNs = nsPerCall(state.iterations(), [&] { exchange(ordinary); });
    if (ordinaryNs > 0)
        state.counters["vs_ordinary"] = ns / ordinaryNs;
}

void TraceExchange(benchmark::State &state) { exchangeAgainstOrdinary(state, traceSession()); }

// The first pass through a fresh ring of the default 16 MiB, where each
// page is written for the first time: a copy of the trace build loaded
// apart (a trace of its own), its first call timed (the settings read, the
// trace file made), then 6000 exchanges, within the ring's first lap, and
// as many through the ordinary build.
void TraceFirstPass(benchmark::State &state)
{
    const bench::TraceSite site(TALVEN_TRACE_LIBRARY_PATH, bench::TraceSite::Library::kCopy);
    const auto start = std::chrono::steady_clock::now();
    bench::DriverSession traced(site.library().c_str()); // loads it, and the first call
    state.counters["load_and_first_call_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    exchangeAgainstOrdinary(state, traced);
}

BENCHMARK(TraceIdlePoll);
BENCHMARK(TraceExchange);
BENCHMARK(TraceFirstPass)->Iterations(6000);
#endif

BENCHMARK(CopyFloor);
BENCHMARK(LockFloor);
BENCHMARK(IdlePoll);
BENCHMARK(ScanRequest);
BENCHMARK(ReplyIntake);
BENCHMARK(WholeExchange);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("driver_library", TALVEN_LIBRARY_PATH);
#if defined(TALVEN_TRACE_LIBRARY_PATH)
    benchmark::AddCustomContext("trace_library", TALVEN_TRACE_LIBRARY_PATH);
#endif
    benchmark::AddCustomContext("build_type", TALVEN_BUILD_TYPE);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
