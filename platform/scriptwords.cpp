/*
 * Keeps script words and their handlers in one list searched from the front, where a word has at
 * most one entry.
 */
#include "platform/scriptwords.h"

#include <vector>

namespace {

struct RegisteredDirective {
  std::string Word;
  ScriptHandler Handler;
};
std::vector<RegisteredDirective>& Registry() {
  // Built on first use, so a registration made during another file's static initialisation finds
  // it constructed.
  static std::vector<RegisteredDirective> registry;
  return registry;
}

}  // namespace

void AddScriptDirective(const std::string& word, ScriptHandler handler) {
  for (RegisteredDirective& r : Registry()) {
    if (r.Word == word) {
      r.Handler = handler;
      return;
    }
  }
  Registry().push_back({word, handler});
}

ScriptHandler FindScriptDirective(const std::string& word) {
  for (const RegisteredDirective& r : Registry())
    if (r.Word == word) return r.Handler;
  return nullptr;
}
