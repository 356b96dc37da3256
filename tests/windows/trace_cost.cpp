// SPDX-License-Identifier: MIT
// What tracing costs under Wine: the scan exchange (ComCommunication and
// DataCom of a 2403-byte reply) through the ordinary DLL and through the
// trace DLL, tracing on, in alternating rounds of one process. The trace
// DLL is loaded from a site of a fresh ring: the rounds of its first pass
// through the ring, each page written for the first time, are told apart
// from those after it has wrapped. Prints the time per exchange of each,
// their ratio per round (median and spread), and what the first call took,
// where the trace starts. Asserts nothing.
//
// usage: trace_cost ORDINARY_DLL TRACE_DLL [ROUNDS [EXCHANGES [RING_BYTES]]]
#include "loader/library_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A ComCommunication frame and a DataCom of a 2403-byte reply, as records.
constexpr double kBytesPerExchange = 80 + 2488;

using Clock = std::chrono::steady_clock;

struct Driver {
    loader::DriverLibrary library;
    uint8_t trigger = 0;
    std::vector<int16_t> registers = std::vector<int16_t>(4096);
    double startMs = 0; // the first call
};

bool load(const char *path, Driver *driver)
{
    std::string error;
    if (!driver->library.load(path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const Clock::time_point start = Clock::now();
    driver->library.entryPoints().FlashLocalRegister(&driver->trigger, driver->registers.data(),
                                                     4096);
    driver->startMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return true;
}

double nsPerExchange(Driver &driver, const QByteArray &reply, int exchanges)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < exchanges; ++i) {
        driver.trigger = 1;
        driver.library.entryPoints().ComCommunication();
        driver.library.entryPoints().DataCom(&reply, 0);
    }
    const std::chrono::duration<double, std::nano> took = Clock::now() - start;
    return took.count() / exchanges;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const char *what, const std::vector<double> &plain, const std::vector<double> &trace,
           int exchanges)
{
    if (plain.empty())
        return;
    std::vector<double> ratio;
    for (size_t i = 0; i < plain.size(); ++i)
        ratio.push_back(trace[i] / plain[i]);
    std::printf("exchange, %s, %zu rounds of %d: ordinary %.0f ns, traced %.0f ns (medians); "
                "traced / ordinary per round: median %.3f, min %.3f, max %.3f\n",
                what, plain.size(), exchanges, median(plain), median(trace), median(ratio),
                *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return std::fprintf(stderr, "usage: trace_cost ORDINARY_DLL TRACE_DLL [ROUNDS [EXCHANGES "
                                    "[RING_BYTES]]]\n"),
               2;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 31;
    const int exchanges = argc > 4 ? std::atoi(argv[4]) : 500;
    const double ringBytes = argc > 5 ? std::atof(argv[5]) : 16.0 * 1024 * 1024;
    Driver ordinary, traced;
    if (!load(argv[1], &ordinary) || !load(argv[2], &traced))
        return 1;
    QByteArray reply(2403, '\0');
    for (int i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<char>(i * 37);
    nsPerExchange(ordinary, reply, exchanges); // warm up; the traced ring stays fresh
    std::vector<double> plain[2], trace[2];
    for (int round = 0; round < rounds; ++round) {
        // Whether the round writes the ring's first pass to its end.
        const bool firstPass = (round + 1) * exchanges * kBytesPerExchange <= ringBytes;
        plain[firstPass].push_back(nsPerExchange(ordinary, reply, exchanges));
        trace[firstPass].push_back(nsPerExchange(traced, reply, exchanges));
    }
    print("the first pass through a fresh ring", plain[1], trace[1], exchanges);
    print("the ring wrapped", plain[0], trace[0], exchanges);
    std::printf("the first call: ordinary %.3f ms, traced %.3f ms (settings read, trace file "
                "made)\n",
                ordinary.startMs, traced.startMs);
    return 0;
}
