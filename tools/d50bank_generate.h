// d50bank's generating commands: random, mutate and blend, each writing a
// bank of 64 generated patches (.D50, or the D-50's one-way dump when the
// output's name ends in .syx). Each takes the arguments after its name and
// returns d50bank's exit code (0 done, 1 bad input, 2 wrong usage).
#pragma once
#include <string>
#include <vector>

inline constexpr const char* RandomUsage = "d50bank random OUT [--amount P] [--seed N] [--limits on|off]";
inline constexpr const char* RandomHelp =
    "Writes OUT, a bank of 64 patches randomised from the init patch by P percent\n"
    "of each field's range (0..100, default 50), with the sane limits on (the\n"
    "amplifier audible, the filter open, the pitch within a fifth, no silent\n"
    "partial; --limits off lifts them). Patches are named \"Random 01\" .. \"Random\n"
    "64\"; the reverb data are the init bank's. OUT ending in .syx is written as\n"
    "the D-50's one-way dump, any other name as a .D50 bank. The same --seed N\n"
    "(0..18446744073709551615) gives the same bank; without it a seed is chosen\n"
    "and printed.";
int RunRandom(const std::vector<std::string>& args);

inline constexpr const char* MutateUsage = "d50bank mutate FILE:SLOT OUT [--amount P] [--seed N] [--limits on|off]";
inline constexpr const char* MutateHelp =
    "Writes OUT, a bank of 64 variations of patch SLOT (1..64) of FILE (a .D50\n"
    "bank or a .syx file; of single patches in a .syx, SLOT counts them), each\n"
    "randomised by P percent (default 10) of each field's range, the sane limits\n"
    "off unless --limits on. Patch n is named after the original with n at its\n"
    "end; the reverb data are FILE's when it holds a bank, else the init bank's.\n"
    "OUT, --seed: as for random.";
int RunMutate(const std::vector<std::string>& args);

inline constexpr const char* BlendUsage = "d50bank blend FILE:SLOT FILE:SLOT OUT";
inline constexpr const char* BlendHelp =
    "Writes OUT, a bank of 64 steps from the first patch to the second: numbers\n"
    "interpolated and rounded, choices (waves, structures, modes) from the\n"
    "nearer end. Patch 1 equals the first and patch 64 the second, names aside:\n"
    "each is named after the first patch with its number at the end. The reverb\n"
    "data are the first file's when it holds a bank. OUT: as for random.";
int RunBlend(const std::vector<std::string>& args);
