// The bank shipped as INITBANK.D50: 64 plain, playable starting patches of our
// own making ("Init Patch 01" .. "Init Patch 64") and neutral reverb data.
// The mkinitbank program writes it; a test checks the committed file against it.
#pragma once
#include "model/bank.h"

// The init patch numbered `number` (1..64): only its name tells it apart.
PatchData MakeInitPatch(int number);
// The whole bank: the 64 init patches and a reverb area of zeros.
void MakeInitBank(Bank& bank);
