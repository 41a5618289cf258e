// SPDX-License-Identifier: MIT
// Deterministic pseudo-random numbers: same seed, same sequence on every platform.
#ifndef VEXSIM_RNG_H
#define VEXSIM_RNG_H

#include <cstdint>

namespace vexsim {

inline uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// splitmix64; <random> distributions differ between standard libraries, this does not.
class rng {
public:
    explicit rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ull;
        return mix64(state_);
    }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : uint32_t((next() >> 32) * n >> 32); }
    int range(int lo, int hi) { return lo + int(below(uint32_t(hi - lo + 1))); }
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(double p) { return p > 0 && unit() < p; }

private:
    uint64_t state_;
};

} // namespace vexsim

#endif
