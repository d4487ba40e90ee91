// The generators' own random numbers: SplitMix64, a 64-bit state stepped by a
// fixed constant and mixed by two multiplications. Its output depends only on
// the seed, the same on every compiler and standard library (the standard
// distributions are not: their algorithms differ between libraries), so a
// seed given on the command line or in a test always gives the same patches.
#pragma once
#include <cstdint>

struct RandomState {
  uint64_t State = 0;
};

constexpr RandomState SeedRandom(uint64_t seed) { return RandomState{seed}; }

// The next 64 random bits.
constexpr uint64_t NextRandom(RandomState& r) {
  r.State += 0x9E3779B97F4A7C15ULL;
  uint64_t z = r.State;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A number 0 .. n - 1, every one equally likely (draws that would favour the
// low numbers are rejected); 0 when n is 0.
constexpr uint32_t RandomBelow(RandomState& r, uint32_t n) {
  if (n == 0) return 0;
  const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  uint64_t x = NextRandom(r);
  while (x >= limit) x = NextRandom(r);
  return static_cast<uint32_t>(x % n);
}
