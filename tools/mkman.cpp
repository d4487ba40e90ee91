// mkman MANUAL.md VERSION OUTDIR: writes the manual pages the build installs,
// from the one Markdown source beside the README. Each section that starts
// with "# NAME(N) -- summary" becomes OUTDIR/NAME.N in man(7) markup:
//   ## TITLE          a section (.SH), ### Title a subsection (.SS)
//   text lines        paragraphs, separated by blank lines
//   - term: text      a tagged paragraph (.TP); "- text" without ": " a bullet
//   4-space indent    lines shown as they stand (.nf)
//   `code`, *word*    bold, italic; \X is the character X itself
// Lines before the first page heading are not part of any page.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A man(7) text line: inline markup to font changes, groff's special
// characters escaped, a leading control character made harmless.
std::string Inline(const std::string& text) {
  std::string out;
  bool code = false, italic = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      if (next == '\\') out += "\\e";
      else if (next == '-') out += "\\-";
      else out += next;
      continue;
    }
    if (c == '`') {
      out += code ? "\\fR" : "\\fB";
      code = !code;
      continue;
    }
    if (c == '*' && !code) {
      out += italic ? "\\fR" : "\\fI";
      italic = !italic;
      continue;
    }
    if (c == '\\') out += "\\e";
    else if (c == '-' && code) out += "\\-";
    else out += c;
  }
  if (code || italic) out += "\\fR";
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

// The ": " that ends a list item's term, outside code spans; npos if none.
size_t TermEnd(const std::string& item) {
  bool code = false;
  for (size_t i = 0; i + 1 < item.size(); ++i) {
    if (item[i] == '`') code = !code;
    if (!code && item[i] == ':' && item[i + 1] == ' ') return i;
  }
  return std::string::npos;
}

struct Page {
  std::string Name, Section, Text;
};

bool Convert(const std::string& source, const std::string& version, std::vector<Page>& pages,
             std::string& error) {
  std::istringstream in(source);
  std::string line;
  int number = 0;
  bool paragraph = false, verbatim = false;
  auto endVerbatim = [&] {
    if (verbatim) pages.back().Text += ".fi\n.RE\n";
    verbatim = false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("# ", 0) == 0) {
      // # name(N) -- summary
      const size_t open = line.find('('), close = line.find(')'), dash = line.find(" -- ");
      const bool heading = open != std::string::npos && close != std::string::npos && close > open &&
                           dash != std::string::npos && dash > close;
      if (!heading && pages.empty()) continue;   // the preamble's own title
      if (!heading) {
        error = "line " + std::to_string(number) + ": a page heading is \"# NAME(N) -- summary\"";
        return false;
      }
      endVerbatim();
      Page page;
      page.Name = line.substr(2, open - 2);
      page.Section = line.substr(open + 1, close - open - 1);
      page.Text = ".TH " + Upper(page.Name) + " " + page.Section + " \"\" \"d50edit " + version +
                  "\" \"User Commands\"\n.SH NAME\n" + Inline(page.Name) + " \\- " +
                  Inline(line.substr(dash + 4)) + "\n";
      pages.push_back(page);
      paragraph = false;
      continue;
    }
    if (pages.empty()) continue;
    std::string& text = pages.back().Text;
    if (line.rfind("    ", 0) == 0 && (verbatim || !paragraph)) {
      if (!verbatim) text += ".PP\n.RS 4\n.nf\n";
      verbatim = true;
      text += Inline(line.substr(4)) + "\n";
      continue;
    }
    endVerbatim();
    if (line.find_first_not_of(' ') == std::string::npos) {
      paragraph = false;
    } else if (line.rfind("## ", 0) == 0) {
      text += ".SH " + Upper(line.substr(3)) + "\n";
      paragraph = false;
    } else if (line.rfind("### ", 0) == 0) {
      text += ".SS " + Inline(line.substr(4)) + "\n";
      paragraph = false;
    } else if (line.rfind("- ", 0) == 0) {
      const std::string item = line.substr(2);
      const size_t end = TermEnd(item);
      if (end == std::string::npos) {
        text += ".IP \\(bu 2\n" + Inline(item) + "\n";
      } else {
        text += ".TP\n" + Inline(item.substr(0, end)) + "\n" + Inline(item.substr(end + 2)) + "\n";
      }
      paragraph = true;
    } else {
      if (!paragraph) text += ".PP\n";
      text += Inline(line) + "\n";
      paragraph = true;
    }
  }
  endVerbatim();
  if (pages.empty()) {
    error = "no page heading (\"# NAME(N) -- summary\") in the source";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkman MANUAL.md VERSION OUTDIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mkman: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream source;
  source << in.rdbuf();
  std::vector<Page> pages;
  std::string error;
  if (!Convert(source.str(), argv[2], pages, error)) {
    std::fprintf(stderr, "mkman: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  for (const Page& page : pages) {
    const std::string path = std::string(argv[3]) + "/" + page.Name + "." + page.Section;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << page.Text;
    if (!out.flush()) {
      std::fprintf(stderr, "mkman: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
