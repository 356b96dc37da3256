// SPDX-License-Identifier: MIT
// What tracing costs under Wine: the scan exchange (ComCommunication and
// DataCom of a 2403-byte reply) through the ordinary DLL and through the
// trace DLL, tracing on, in alternating rounds of one process. Prints the
// time per exchange of each, and their ratio per round: median and spread.
// Asserts nothing.
//
// usage: trace_cost ORDINARY_DLL TRACE_DLL [ROUNDS [EXCHANGES]]
#include "loader/library_loader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Driver {
    loader::DriverLibrary library;
    uint8_t trigger = 0;
    std::vector<int16_t> registers = std::vector<int16_t>(4096);
};

bool load(const char *path, Driver *driver)
{
    std::string error;
    if (!driver->library.load(path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    driver->library.entryPoints().FlashLocalRegister(&driver->trigger, driver->registers.data(),
                                                     4096);
    return true;
}

double nsPerExchange(Driver &driver, const QByteArray &reply, int exchanges)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < exchanges; ++i) {
        driver.trigger = 1;
        driver.library.entryPoints().ComCommunication();
        driver.library.entryPoints().DataCom(&reply, 0);
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / exchanges;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return std::fprintf(stderr,
                            "usage: trace_cost ORDINARY_DLL TRACE_DLL [ROUNDS [EXCHANGES]]\n"),
               2;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 31;
    const int exchanges = argc > 4 ? std::atoi(argv[4]) : 1000;
    Driver ordinary, traced;
    if (!load(argv[1], &ordinary) || !load(argv[2], &traced))
        return 1;
    QByteArray reply(2403, '\0');
    for (int i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<char>(i * 37);
    nsPerExchange(ordinary, reply, exchanges); // warm up both
    nsPerExchange(traced, reply, exchanges);
    std::vector<double> plain, trace, ratio;
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(nsPerExchange(ordinary, reply, exchanges));
        trace.push_back(nsPerExchange(traced, reply, exchanges));
        ratio.push_back(trace.back() / plain.back());
    }
    std::printf("exchange, %d rounds of %d: ordinary %.0f ns, traced %.0f ns (medians)\n", rounds,
                exchanges, median(plain), median(trace));
    std::printf("traced / ordinary per round: median %.3f, min %.3f, max %.3f\n", median(ratio),
                *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()));
    return 0;
}
