// d50bank collect: the patch collection from the command line.
#pragma once
#include <string>
#include <vector>

// Gives main in tools/d50bank_main.cpp what its command table needs for "collect": a usage line, a
// help text and the function to run. The two strings are literals because the table keeps plain
// pointers to them for the whole run. RunCollect gets the arguments after the word "collect", and
// what it returns becomes the program's exit code.
inline constexpr const char* CollectUsage =
    "d50bank collect add|find|dupes|tag|fav|stats|bank|export-names ... [--collection FILE] [--json]";
// One literal built from adjacent pieces, so each line carries its own \n; the last has none
// because main's format adds it. main prints this for --help or -h anywhere after "collect",
// before RunCollect is reached.
inline constexpr const char* CollectHelp =
    "The patch collection: every bank and patch file of your folders in one\n"
    "database ($XDG_DATA_HOME/d50edit/collection.sqlite, ~/.local/share/... when\n"
    "that is not set; another with --collection FILE).\n"
    "  collect add PATH...            scan folders (recursively) and files: .D50,\n"
    "                                 .syx (dumps, handshake recordings, single\n"
    "                                 patches) and .mid files (type 0 and 1); a\n"
    "                                 rescan skips unchanged files, reads changed\n"
    "                                 ones and marks vanished ones\n"
    "  collect find TEXT              patches whose name or tone names hold TEXT\n"
    "                                 (any case), with their file and slot\n"
    "  collect dupes [--tones]        groups of the same sound under any name\n"
    "                                 (--tones: tone names left out too)\n"
    "  collect tag TEXT TAG [--remove]    tag the sounds find TEXT finds\n"
    "  collect fav TEXT [--off] [--hidden]  mark them favourite (--hidden: hide\n"
    "                                 them from find, bank and the librarian)\n"
    "  collect stats                  files, patches, sounds, refused files\n"
    "  collect bank OUT.D50|OUT.syx [TEXT] [--unit N]   a bank of up to 64 hits,\n"
    "                                 each sound once, written safely\n"
    "  collect export-names [TEXT]    one name a line, each sound once\n"
    "find, tag, fav, bank and export-names take --tag TAG (only sounds with the\n"
    "tag), --fav (only favourites) and --all (hidden sounds too).";

// Runs "collect SUBCOMMAND ..." (the arguments after "collect"); the exit code.
int RunCollect(const std::vector<std::string>& args);
