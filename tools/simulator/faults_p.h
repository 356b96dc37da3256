// SPDX-License-Identifier: MIT
// The fault modes: names, and the pure parts of what each does to a reply.
#ifndef TALVEN_SIM_FAULTS_H
#define TALVEN_SIM_FAULTS_H

#include "simulator/sim_server.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace simulator {

// A deterministic stream of pseudo-random numbers (SplitMix64).
class Random {
public:
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next();
    // Uniform in [lo, hi] (hi >= lo).
    uint64_t between(uint64_t lo, uint64_t hi) { return lo + next() % (hi - lo + 1); }

private:
    uint64_t state;
};

// The seed of the random stream for scan request `scan` under `seed`.
uint64_t scanRandomSeed(uint32_t seed, uint64_t scan);

// Garble: change the data character at `position` (0..wire::kDataChars-1)
// of a good reply to another valid character (value + 1, mod 64), so that
// exactly the check of its data line fails. Returns the byte offset changed.
std::size_t garbleReply(std::string *reply, int position);

// Short: how many bytes of the reply go out before the connection closes,
// 1..scan::kReplyLength-1.
std::size_t shortLength(Random *random);

} // namespace simulator

#endif
