// Words of the headless harness's scripts that other subsystems add (the
// simulated D-50's "d50"). A handler gets the rest of the line and returns
// false when it cannot carry it out (the run then ends with ExitScriptError
// naming the line). Registrations survive MachineReset; a word registered
// again replaces the handler.
#pragma once
#include <string>

using ScriptHandler = bool (*)(const std::string& args);
void AddScriptDirective(const std::string& word, ScriptHandler handler);
// The handler registered for `word`; nullptr for none.
ScriptHandler FindScriptDirective(const std::string& word);
