// The title screen shown once at start-up: banner, product box and a notice
// box of two pages, each page held for 10 seconds and then until a key.
#pragma once
void TitleScreen();
