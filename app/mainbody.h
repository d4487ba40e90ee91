// The main body: start-up in its fixed order, the librarian, shutdown.
#pragma once

void RunSystem();
