// The generators over many seeds: randomise keeps every field legal, the
// locked ones and everything outside the scope as they were, the sane
// limits when on; blend meets its ends and moves each number one way; merge
// takes each field from one of its two patches; and the random numbers are
// the same on every platform.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "editor/initbank.h"
#include "generate/generate.h"
#include "generate/random.h"
#include "model/bank.h"

namespace {

// Also the reach of the merge test's weights: seed % 101 gives 0 first at seed 101, so fewer than
// 101 seeds would leave its weight 0 check without a run.
constexpr int Seeds = 300;

// Every field of the patch within 0..max.
::testing::AssertionResult AllLegal(const PatchData& p) {
  // Looks at field bytes alone, so name and mute bytes pass with any value. It stops at the first
  // field too high; int{} makes the message print a number where a byte would print as a
  // character.
  for (const PatchField& f : PatchFields)
    if (p[static_cast<size_t>(f.Byte)] > f.Max)
      return ::testing::AssertionFailure() << "byte " << f.Byte << " holds " << int{p[static_cast<size_t>(f.Byte)]}
                                           << ", above " << int{f.Max};
  return ::testing::AssertionSuccess();
}

// A legal patch far from the init patch: every field anywhere in its range.
PatchData WildPatch(uint64_t seed) {
  PatchData p = MakeInitPatch(1);
  // The XOR keeps this stream apart from SeedRandom(seed), which the tests use on the resulting
  // patch: for seeds up to 300 the value stays above 24000, so start and change never draw the
  // same numbers.
  RandomState rng = SeedRandom(seed ^ 0x5EED);
  RandomisePatch(p, {}, 100, false, FieldLocks{}, rng);
  return p;
}

// About one field in five locked.
FieldLocks SomeLocks(uint64_t seed) {
  FieldLocks locks{};
  RandomState rng = SeedRandom(seed * 7 + 3);
  // One draw a field in table order, locked when 0 comes out of 0..4. Locks are indexed by the
  // byte's offset in the patch, not by the field's place in the table.
  for (const PatchField& f : PatchFields)
    if (RandomBelow(rng, 5) == 0) locks[static_cast<size_t>(f.Byte)] = true;
  return locks;
}

// Tests pick from these by seed % 7: seed 7 takes the whole patch, seed 8 tone 0, seed 13 partial
// 3.
constexpr std::array<GenerateScope, 7> Scopes{{
    {EditLevel::Patch, 0},
    {EditLevel::Tone, 0},
    {EditLevel::Tone, 1},
    {EditLevel::Partial, 0},
    {EditLevel::Partial, 1},
    {EditLevel::Partial, 2},
    {EditLevel::Partial, 3},
}};

// False for names, mutes and other bytes outside the table; randomise and merge must leave those
// as the first patch had them.
bool IsFieldByte(int b) {
  for (const PatchField& f : PatchFields)
    if (f.Byte == b) return true;
  return false;
}

}  // namespace

TEST(Random, SplitMix64GivesItsPublishedSequence) {
  // The reference outputs of SplitMix64 from seed 0: any platform gives these.
  RandomState r = SeedRandom(0);
  // Each call advances r, so these three lines only hold in this order.
  EXPECT_EQ(NextRandom(r), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(NextRandom(r), 0x6E789E6AA1B965F4ULL);
  EXPECT_EQ(NextRandom(r), 0x06C45D188009454FULL);
}

TEST(Random, BelowStaysBelowAndReachesEveryValue) {
  RandomState r = SeedRandom(42);
  // The bounds include 1, where 0 is the only answer, and 128, the size of seen. At 128 the 20000
  // draws give about 156 a value, and the fixed seed makes each run alike.
  for (uint32_t n : {1U, 2U, 3U, 7U, 101U, 128U}) {
    std::array<int, 128> seen{};
    for (int i = 0; i < 20000; ++i) {
      const uint32_t v = RandomBelow(r, n);
      // Must end the test before the next line, which uses v as an index.
      ASSERT_LT(v, n);
      ++seen[v];
    }
    for (uint32_t v = 0; v < n; ++v) EXPECT_GT(seen[v], 0) << "n " << n << " never gave " << v;
  }
  // Nothing lies below 0, so a bound of 0 is a case of its own and answers 0.
  EXPECT_EQ(RandomBelow(r, 0), 0U);
}

TEST(Generate, FieldTableCoversTheCatalogueOnce) {
  std::array<int, PatchSize> uses{};
  for (const PatchField& f : PatchFields) {
    // These two end the test on a bad offset, which would otherwise index outside uses.
    ASSERT_GE(f.Byte, 0);
    ASSERT_LT(f.Byte, PatchSize);
    ++uses[static_cast<size_t>(f.Byte)];
    EXPECT_GT(f.Max, 0) << "byte " << f.Byte;
    EXPECT_LE(f.SaneLow, f.SaneHigh) << "byte " << f.Byte;
    EXPECT_LE(f.SaneHigh, f.Max) << "byte " << f.Byte;
    EXPECT_FALSE(IsNameByte(f.Byte)) << "byte " << f.Byte;
  }
  // At most once, not exactly once: names and mutes belong to no field. A byte listed twice would
  // be drawn twice and could have two maxima.
  for (int b = 0; b < PatchSize; ++b) EXPECT_LE(uses[static_cast<size_t>(b)], 1) << "byte " << b;
  // The mutes are no value field.
  EXPECT_EQ(uses[UpperCommon + PartialMuteOffset], 0);
  EXPECT_EQ(uses[LowerCommon + PartialMuteOffset], 0);
  // A few fields whose kind matters: structure, PCM wave, key mode are
  // choices; TVA level and EQ frequencies are numbers.
  auto field = [](int byte) {
    for (const PatchField& f : PatchFields)
      if (f.Byte == byte) return f;
    return PatchField{};
  };
  EXPECT_TRUE(field(UpperCommon + 10).Choice);
  EXPECT_TRUE(field(LowerPartial2 + 7).Choice);
  EXPECT_TRUE(field(PatchBlock + 18).Choice);
  EXPECT_FALSE(field(UpperPartial1 + 35).Choice);
  EXPECT_FALSE(field(LowerCommon + 37).Choice);
  EXPECT_EQ(field(UpperPartial2 + 35).SaneLow, 90);
}

TEST(Generate, RandomiseKeepsRangesLocksScopeAndSaneLimits) {
  for (uint64_t seed = 1; seed <= Seeds; ++seed) {
    // The seed alone fixes the whole case. Seed 5 starts from init patch 6, takes partial 2 and
    // has the limits on; even seeds start from a wild patch, and multiples of 3 run without
    // limits.
    const PatchData start = seed % 2 ? MakeInitPatch(static_cast<int>(seed % 64) + 1) : WildPatch(seed);
    const GenerateScope scope = Scopes[seed % Scopes.size()];
    const uint8_t amount = AmountSteps[seed % AmountSteps.size()];
    const bool sane = seed % 3 != 0;
    const FieldLocks locks = SomeLocks(seed);
    PatchData p = start;
    RandomState rng = SeedRandom(seed);
    RandomisePatch(p, scope, amount, sane, locks, rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + " amount " + std::to_string(amount));
    ASSERT_TRUE(AllLegal(p));
    const ByteRange range = ScopeBytes(scope);
    for (int b = 0; b < PatchSize; ++b) {
      const bool inScope = b >= range.First && b <= range.Last;
      // Any one of the three reasons is enough to hold a byte still. The range includes its Last
      // byte.
      if (locks[static_cast<size_t>(b)] || !inScope || !IsFieldByte(b)) {
        ASSERT_EQ(p[static_cast<size_t>(b)], start[static_cast<size_t>(b)]) << "byte " << b;
      }
    }
    if (sane) {
      for (const PatchField& f : PatchFields) {
        // Locked fields may lie outside the sane limits, as wild patches are made without them. An
        // unlocked field in scope must end inside them even if it started outside.
        if (f.Byte < range.First || f.Byte > range.Last || locks[static_cast<size_t>(f.Byte)]) continue;
        ASSERT_GE(p[static_cast<size_t>(f.Byte)], f.SaneLow) << "byte " << f.Byte;
        ASSERT_LE(p[static_cast<size_t>(f.Byte)], f.SaneHigh) << "byte " << f.Byte;
      }
    }
  }
}

TEST(Generate, RandomiseByNothingChangesNothing) {
  for (uint64_t seed = 1; seed <= 50; ++seed) {
    PatchData p = WildPatch(seed);
    const PatchData start = p;
    RandomState rng = SeedRandom(seed);
    // The limits are on while the wild start may break them: an amount of 0 must win and pull
    // nothing into range.
    RandomisePatch(p, Scopes[seed % Scopes.size()], 0, true, FieldLocks{}, rng);
    ASSERT_EQ(p, start) << "seed " << seed;
  }
}

TEST(Generate, RandomiseMovesNumbersByAtMostTheAmount) {
  for (uint64_t seed = 1; seed <= 100; ++seed) {
    const PatchData start = WildPatch(seed);
    PatchData p = start;
    RandomState rng = SeedRandom(seed);
    RandomisePatch(p, {}, 10, false, FieldLocks{}, rng);
    int changed = 0;
    for (const PatchField& f : PatchFields) {
      const int d = p[static_cast<size_t>(f.Byte)] - start[static_cast<size_t>(f.Byte)];
      if (d != 0) ++changed;
      if (!f.Choice) {
        // The amount is a percentage of the field's maximum, rounded to nearest: at 10, a maximum
        // of 100 allows 10, 24 allows 2, and 4 allows (40 + 50) / 100 = 0. Choices have no
        // distance, so they are exempt.
        ASSERT_LE(std::abs(d), (f.Max * 10 + 50) / 100) << "byte " << f.Byte;
      }
    }
    EXPECT_GT(changed, 50) << "seed " << seed;   // about two thirds of the fields move
  }
}

TEST(Generate, RandomiseRepeatsWithTheSeed) {
  for (uint64_t seed : {1ULL, 2ULL, 99ULL}) {
    PatchData a = MakeInitPatch(1), b = MakeInitPatch(1);
    // Two states from one seed; a shared one would have moved on before the second call.
    RandomState ra = SeedRandom(seed), rb = SeedRandom(seed);
    RandomisePatch(a, {}, 50, true, FieldLocks{}, ra);
    RandomisePatch(b, {}, 50, true, FieldLocks{}, rb);
    EXPECT_EQ(a, b);
  }
  // A fixed seed gives fixed bytes, on every platform: the patch seed 1
  // makes at 100 % without limits, by its FNV-1a hash.
  PatchData p = MakeInitPatch(1);
  RandomState r = SeedRandom(1);
  RandomisePatch(p, {}, 100, false, FieldLocks{}, r);
  uint32_t hash = 2166136261U;   // FNV-1a over the whole patch
  // The product wraps at 32 bits, as FNV-1a needs. A change in the table's order, the draws per
  // field or init patch 1 can all alter the result.
  for (uint8_t byte : p) hash = (hash ^ byte) * 16777619U;
  EXPECT_EQ(hash, 3485697238U) << "the bytes of seed 1 changed";
}

TEST(Generate, BlendMeetsItsEndsAndMovesEachNumberOneWay) {
  for (uint64_t seed = 1; seed <= Seeds; ++seed) {
    const PatchData a = WildPatch(seed), z = WildPatch(seed + 100000);
    // An odd and an even count, for the halfway rule of the choices below.
    const int steps = seed % 2 ? 63 : 100;
    SCOPED_TRACE("seed " + std::to_string(seed));
    PatchData first = BlendPatches(a, z, 0, steps), last = BlendPatches(a, z, steps, steps);
    EXPECT_EQ(first, a);
    for (int b = 0; b < PatchSize; ++b) {
      // The name stays the first patch's even at the last step; all other bytes must have arrived
      // at z.
      const PatchData& end = IsNameByte(b) ? a : z;
      ASSERT_EQ(last[static_cast<size_t>(b)], end[static_cast<size_t>(b)]) << "byte " << b;
    }
    PatchData previous = first;
    for (int k = 1; k <= steps; ++k) {
      const PatchData p = BlendPatches(a, z, k, steps);
      ASSERT_TRUE(AllLegal(p));
      for (const PatchField& f : PatchFields) {
        const auto b = static_cast<size_t>(f.Byte);
        if (f.Choice) {
          // Choices switch at once at the halfway point: with 63 steps k = 31 still gives a (62 <
          // 63) and 32 gives z; with 100 steps, 50 already gives z.
          ASSERT_EQ(p[b], 2 * k < steps ? a[b] : z[b]) << "byte " << f.Byte;
        } else if (z[b] >= a[b]) {
          // Where both ends are equal these two checks together pin the value, since previous
          // starts as a.
          ASSERT_GE(p[b], previous[b]) << "byte " << f.Byte << " step " << k;
          ASSERT_LE(p[b], z[b]);
        } else {
          ASSERT_LE(p[b], previous[b]) << "byte " << f.Byte << " step " << k;
          ASSERT_GE(p[b], z[b]);
        }
      }
      previous = p;
    }
  }
}

TEST(Generate, MergeTakesEachFieldFromOneOfTheTwo) {
  for (uint64_t seed = 1; seed <= Seeds; ++seed) {
    const PatchData a = WildPatch(seed), z = WildPatch(seed + 7777);
    const uint8_t weight = static_cast<uint8_t>(seed % 101);
    RandomState rng = SeedRandom(seed);
    const PatchData p = MergePatches(a, z, weight, rng);
    ASSERT_TRUE(AllLegal(p));
    int fromSecond = 0;
    for (int b = 0; b < PatchSize; ++b) {
      const auto i = static_cast<size_t>(b);
      if (!IsFieldByte(b)) {
        ASSERT_EQ(p[i], a[i]) << "seed " << seed << " byte " << b;
      } else {
        // Exact equality holds because both patches are legal; values above a maximum are lowered,
        // as the last test shows.
        ASSERT_TRUE(p[i] == a[i] || p[i] == z[i]) << "seed " << seed << " byte " << b;
        // Counted only where the patches differ, as an equal byte doesn't tell its source.
        if (p[i] == z[i] && a[i] != z[i]) ++fromSecond;
      }
    }
    if (weight == 0) {
      EXPECT_EQ(fromSecond, 0);
    }
  }
  // Weight 100: every field from the second patch, the names from the first.
  const PatchData a = WildPatch(1), z = WildPatch(2);
  RandomState rng = SeedRandom(5);
  const PatchData p = MergePatches(a, z, 100, rng);
  for (const PatchField& f : PatchFields) EXPECT_EQ(p[static_cast<size_t>(f.Byte)], z[static_cast<size_t>(f.Byte)]);
  for (int b = PatchNameOffset; b < PatchNameOffset + PatchNameLength; ++b)
    EXPECT_EQ(p[static_cast<size_t>(b)], a[static_cast<size_t>(b)]);
}

TEST(Generate, ValuesAboveTheirMaximumComeOutLegal) {
  // An incomplete bank's filler: every byte 0x80.
  PatchData filler;
  filler.fill(ShortDumpFill);
  PatchData p = filler;
  RandomState rng = SeedRandom(3);
  RandomisePatch(p, {}, 5, false, FieldLocks{}, rng);
  EXPECT_TRUE(AllLegal(p));
  // The filler is the near end: at step 30 of 100 the choices still come from it, so they must be
  // lowered too, not just the blended numbers.
  EXPECT_TRUE(AllLegal(BlendPatches(filler, MakeInitPatch(1), 30, 100)));
  EXPECT_TRUE(AllLegal(MergePatches(MakeInitPatch(1), filler, 50, rng)));
}
