// No input file can hang a program: every kind of entry a user may name (a
// regular file, a directory, a named pipe, /dev/null, a socket, a dangling
// symbolic link, a link to a bank) through every input of d50bank, d50sim
// and d50edit. Each ends at once, with a clear message for what is not a
// regular file, and a link to a bank is read as the bank.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/library_fixture.h"

namespace {

enum class Kind { Regular, Directory, Fifo, DevNull, Socket, DanglingLink, LinkToFile };
struct KindCase {
  const char* Name;
  Kind What;
  const char* Message;   // what the user is told ("" = it is read)
};
const KindCase Kinds[] = {
    {"a regular file", Kind::Regular, ""},
    {"a directory", Kind::Directory, "not a regular file (a directory)"},
    {"a named pipe", Kind::Fifo, "not a regular file (a named pipe)"},
    {"/dev/null", Kind::DevNull, "not a regular file (a device)"},
    {"a socket", Kind::Socket, "not a regular file (a socket)"},
    {"a dangling link", Kind::DanglingLink, "No such file or directory"},
    {"a link to the file", Kind::LinkToFile, ""},
};

// Makes `path` an entry of that kind; a regular file (or the link's target)
// holds `content`.
void MakeEntry(const std::string& path, Kind kind, const std::string& content) {
  switch (kind) {
    case Kind::Regular: WriteFile(path, content); break;
    case Kind::Directory: std::filesystem::create_directory(path); break;
    case Kind::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    case Kind::DevNull: std::filesystem::create_symlink("/dev/null", path); break;
    case Kind::Socket: {
      const int s = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof a.sun_path);
      std::copy(path.begin(), path.end(), a.sun_path);
      ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      close(s);
      break;
    }
    case Kind::DanglingLink: std::filesystem::create_symlink(path + ".gone", path); break;
    case Kind::LinkToFile:
      WriteFile(path + ".target", content);
      std::filesystem::create_symlink(std::filesystem::path(path + ".target").filename(), path);
      break;
  }
}

std::string Tool(const std::string& name) {
  return std::filesystem::path(D50EDIT_BIN).parent_path().string() + "/" + name;
}

std::string PatchFile() { return BankBytes(PatternBank(3)).substr(0, PatchSize); }

// One input of one program. FILE in the arguments stands for the entry.
struct Input {
  const char* Name;
  std::vector<std::string> Args;
  std::string Content;          // what a regular file there holds
  int ReadExit;                 // the exit code when the file is read
  std::string EntryName = "IN.D50";
  std::string Script = "";      // d50edit: the script (script.txt) unless FILE is the script
  std::string ReadSign = "";    // in the output, transcript or message when it was read
};

std::vector<Input> Inputs() {
  const std::string bank = BankBytes(PatternBank(3));
  const std::string loadScript =
      "idle\nkey SPACE\nidle\nkey SPACE\nwait 8000\nidle\nkey L\nidle\nkey D\nidle\nkey L\nidle\ntype IN\nkey ENTER\n"
      "idle\nkey ESC\nidle\nkey Q\nkey Y\nwait 5000\n";   // Esc leaves the dialog where a load cannot start
  return {
      {"d50bank list", {Tool("d50bank"), "list", "FILE"}, bank, 0},
      {"d50bank import", {Tool("d50bank"), "import", "FILE", "OUT.D50"}, "", 1},   // an empty .syx is bad input
      {"d50bank import --into", {Tool("d50bank"), "import", "P.SYX", "OUT.D50", "--into", "FILE"}, bank, 0},
      {"d50bank export", {Tool("d50bank"), "export", "FILE", "OUT.SYX"}, bank, 0},
      {"d50bank diff", {Tool("d50bank"), "diff", "FILE", "B.D50"}, bank, 1},   // read: the banks differ
      {"d50bank copy, the source", {Tool("d50bank"), "copy", "FILE:1", "B.D50:2"}, bank, 0},
      {"d50bank copy, the target", {Tool("d50bank"), "copy", "B.D50:1", "FILE:2"}, bank, 0},
      {"d50sim --memory", {Tool("d50sim"), "--memory", "FILE", "--device", "/dev/null"}, bank, 0},
      {"d50sim --temp", {Tool("d50sim"), "--temp", "FILE", "--device", "/dev/null"}, PatchFile(), 0},
      {"d50edit --script", {D50EDIT_BIN, "--headless", "--script", "FILE"}, "quit\n", 0, "IN.TXT"},
      {"d50edit --midi sim:FILE", {D50EDIT_BIN, "--headless", "--midi", "sim:FILE", "--script", "script.txt"}, bank, 0,
       "IN.D50", "quit\n"},
      {"the librarian's disk load",
       {D50EDIT_BIN, "--headless", "--script", "script.txt", "--transcript", "transcript.txt"}, bank, 0, "IN.D50",
       loadScript, "IN.D50   Loading From Disk"},
  };
}

TEST(Inputs, NoKindOfEntryHangsAnyInput) {
  for (const Input& in : Inputs()) {
    for (const KindCase& kind : Kinds) {
      SCOPED_TRACE(std::string(in.Name) + ", " + kind.Name);
      const std::string dir = MakeTempDir();
      WriteFile(dir + "/B.D50", BankBytes(PatternBank(4)));
      WriteFile(dir + "/INITBANK.D50", BankBytes(PatternBank(5)));
      WriteFile(dir + "/P.SYX", "");
      if (!in.Script.empty()) WriteFile(dir + "/script.txt", in.Script);
      const std::string entry = dir + "/" + in.EntryName;
      MakeEntry(entry, kind.What, in.Content);
      ChildOptions o;
      o.Dir = dir;
      for (std::string a : in.Args) {
        if (const auto at = a.find("FILE"); at != std::string::npos) a.replace(at, 4, entry);
        o.Args.push_back(a);
      }
      if (std::string(in.Name) == "d50bank import --into") {
        // A .syx of one patch, so that the bank to start from is read.
        const std::string tool = Tool("d50bank");
        const Child made = RunChild({{tool, "export", dir + "/B.D50", dir + "/P.SYX", "--patch", "1"}, dir});
        ASSERT_EQ(made.ExitCode, 0) << made.Err;
      }
      const bool sim = std::string(in.Name).rfind("d50sim", 0) == 0;
      const bool read = kind.Message[0] == '\0';
      // A simulator that read its file serves its device until it is told to stop.
      const double limit = sim && read ? 1.0 : 5.0;
      const Child c = RunChild(o, limit);
      const std::string transcript = ReadFile(dir + "/transcript.txt");
      if (read) {
        if (sim) {
          EXPECT_NE(c.Out.find("d50sim: serving /dev/null"), std::string::npos) << c.Out << c.Err;
        } else {
          EXPECT_EQ(c.ExitCode, in.ReadExit) << c.Out << c.Err;
          if (!in.ReadSign.empty()) {
            EXPECT_NE(transcript.find(in.ReadSign), std::string::npos) << transcript;
          }
        }
        continue;
      }
      EXPECT_NE(c.ExitCode, -2) << "it did not end";
      EXPECT_LT(c.Seconds, 1.0);
      if (!in.ReadSign.empty()) {
        // The librarian's own words on the message line.
        const std::string shown = kind.What == Kind::DanglingLink ? "IN.D50   Does Not Exist !" : "NOT A REGULAR FILE !";
        EXPECT_NE(transcript.find(shown), std::string::npos) << transcript;
        EXPECT_EQ(c.ExitCode, 0);
        continue;
      }
      EXPECT_NE(c.ExitCode, 0);
      EXPECT_NE(c.Err.find(kind.Message), std::string::npos) << c.Err;
      EXPECT_NE(c.Err.find(entry), std::string::npos) << "names the file: " << c.Err;
    }
  }
}

// d50edit's outputs (--transcript, --midi-log) onto each kind of entry: a
// regular file, /dev/null and a link are written; a named pipe nobody
// reads, a directory and a socket are refused at once with the reason,
// instead of blocking the start.
TEST(Inputs, NoKindOfEntryHangsAnOutput) {
  struct Expect {
    Kind What;
    const char* Message;   // "" = written
  };
  const Expect kinds[] = {
      {Kind::Regular, ""},
      {Kind::DevNull, ""},
      {Kind::LinkToFile, ""},
      {Kind::DanglingLink, ""},   // makes the file the link names, as a save does
      {Kind::Fifo, "a named pipe with no reader"},
      {Kind::Directory, "Is a directory"},
      {Kind::Socket, "not a regular file, a terminal or a pipe"},
  };
  for (const char* option : {"--transcript", "--midi-log"}) {
    for (const Expect& k : kinds) {
      SCOPED_TRACE(std::string(option) + ", " + Kinds[static_cast<int>(k.What)].Name);
      const std::string dir = MakeTempDir();
      WriteFile(dir + "/script.txt", "quit\n");
      const std::string entry = dir + "/OUT.TXT";
      MakeEntry(entry, k.What, "old");
      const Child c = RunChild({{D50EDIT_BIN, "--headless", "--script", "script.txt", option, entry}, dir}, 5);
      EXPECT_NE(c.ExitCode, -2) << "it did not end";
      EXPECT_LT(c.Seconds, 1.0);
      if (k.Message[0] == '\0') {
        EXPECT_EQ(c.ExitCode, 0) << c.Err;
        continue;
      }
      EXPECT_EQ(c.ExitCode, 2);
      EXPECT_NE(c.Err.find("cannot write " + entry + ": " + k.Message), std::string::npos) << c.Err;
    }
  }
}

// The librarian's disk save onto each kind of entry: a regular file is
// replaced, a link saved through (a dangling one makes the file it names),
// every other kind refused at once and left as it was.
TEST(Inputs, TheLibrariansSaveOntoEachKindOfEntry) {
  const std::string script =
      "idle\nkey SPACE\nidle\nkey SPACE\nwait 8000\nidle\nkey S\nidle\nkey D\nidle\nkey S\nidle\ntype IN\n"
      "key ENTER\nidle\nkey Q\nkey Y\nwait 5000\n";
  const std::string bank = BankBytes(PatternBank(5));
  for (const KindCase& kind : Kinds) {
    SCOPED_TRACE(kind.Name);
    const std::string dir = MakeTempDir();
    WriteFile(dir + "/INITBANK.D50", bank);
    WriteFile(dir + "/script.txt", script);
    const std::string entry = dir + "/IN.D50";
    MakeEntry(entry, kind.What, "old");
    const Child c = RunChild({{D50EDIT_BIN, "--headless", "--script", "script.txt", "--transcript", "transcript.txt"}, dir}, 5);
    EXPECT_EQ(c.ExitCode, 0) << c.Err;
    const std::string transcript = ReadFile(dir + "/transcript.txt");
    switch (kind.What) {
      case Kind::Regular: EXPECT_EQ(ReadFile(entry), bank); break;
      case Kind::LinkToFile:
        EXPECT_TRUE(std::filesystem::is_symlink(entry));
        EXPECT_EQ(ReadFile(entry + ".target"), bank);
        break;
      case Kind::DanglingLink:
        EXPECT_TRUE(std::filesystem::is_symlink(entry));
        EXPECT_EQ(ReadFile(entry + ".gone"), bank);
        break;
      default:
        EXPECT_NE(transcript.find("NOT A REGULAR FILE !"), std::string::npos) << transcript;
        EXPECT_FALSE(std::filesystem::is_regular_file(entry));
        break;
    }
  }
}

}  // namespace
