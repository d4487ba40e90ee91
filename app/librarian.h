// The librarian: the home screen with both banks and its command loop.
#pragma once

void RunLibrarian();
