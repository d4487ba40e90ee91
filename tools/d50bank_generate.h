// d50bank's generating commands: random, mutate and blend, each writing a
// bank of 64 generated patches (.D50, or the D-50's one-way dump when the
// output's name ends in .syx). Each takes the arguments after its name and
// returns d50bank's exit code (0 done, 1 bad input, 2 wrong usage).
#pragma once
#include <string>
#include <vector>

extern const char* const RandomUsage;
extern const char* const RandomHelp;
int RunRandom(const std::vector<std::string>& args);

extern const char* const MutateUsage;
extern const char* const MutateHelp;
int RunMutate(const std::vector<std::string>& args);

extern const char* const BlendUsage;
extern const char* const BlendHelp;
int RunBlend(const std::vector<std::string>& args);
