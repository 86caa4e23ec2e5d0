/*
 * Works out the user's home, data, config, runtime, documents and desktop folders by the XDG
 * rules. An XDG environment variable counts only when it holds an absolute path; otherwise a fixed
 * folder under home is used, or /tmp for the runtime folder. Documents and desktop default to
 * folders under home. Lines for XDG_DOCUMENTS_DIR and XDG_DESKTOP_DIR in the config folder's
 * user-dirs.dirs then override them, each value read by ParseUserDir.
 */
#include "platform/XdgDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kel {

namespace {

// An environment variable that holds an absolute path; relative values
// are invalid for XDG variables and ignored.
std::filesystem::path AbsoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v || v[0] != '/') return {};
  return std::filesystem::path(v);
}

std::filesystem::path HomeFolder() {
  if (auto home = AbsoluteEnv("HOME"); !home.empty()) return home;
  // When HOME is unset or relative, the password database entry for the current user is used, and
  // failing that the root folder.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  return "/";
}

// One value of user-dirs.dirs: "$HOME/sub" or "/absolute", in double
// quotes with backslash escapes.  Empty when it is neither.
std::filesystem::path ParseUserDir(std::string_view value, const std::filesystem::path& home) {
  std::string text;
  if (!value.empty() && value.front() == '"') {
    size_t i = 1;
    bool closed = false;
    for (; i < value.size(); ++i) {
      char c = value[i];
      // A backslash takes the next character literally; a backslash as the last character is kept
      // as it is.
      if (c == '\\' && i + 1 < value.size()) {
        text.push_back(value[++i]);
      } else if (c == '"') {
        closed = true;
        break;
      } else {
        text.push_back(c);
      }
    }
    // An unclosed quote rejects the whole value; anything after the closing quote is ignored.
    if (!closed) return {};
  } else {
    text = std::string(value);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
  }
  // $HOME counts only as a whole word: "$HOME/Docs" gives home/Docs and "$HOME" gives home.
  // "$HOMEX" falls through and, since it does not start with '/', is rejected.
  if (text.rfind("$HOME", 0) == 0 && (text.size() == 5 || text[5] == '/')) {
    std::string rest = text.substr(5);
    while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
    return rest.empty() ? home : home / rest;
  }
  if (!text.empty() && text.front() == '/') return std::filesystem::path(text);
  return {};
}

}  // namespace

TXdgDirs TXdgDirs::FromEnvironment() {
  TXdgDirs d;
  d.Home = HomeFolder();
  d.DataHome = AbsoluteEnv("XDG_DATA_HOME");
  if (d.DataHome.empty()) d.DataHome = d.Home / ".local" / "share";
  d.ConfigHome = AbsoluteEnv("XDG_CONFIG_HOME");
  if (d.ConfigHome.empty()) d.ConfigHome = d.Home / ".config";
  d.RuntimeDir = AbsoluteEnv("XDG_RUNTIME_DIR");
  if (d.RuntimeDir.empty()) d.RuntimeDir = "/tmp";
  d.Documents = d.Home / "Documents";
  d.Desktop = d.Home / "Desktop";

  // A missing or unreadable file leaves the defaults. A later line for the same key overrides an
  // earlier one.
  std::ifstream in(d.ConfigHome / "user-dirs.dirs");
  std::string line;
  while (in && std::getline(in, line)) {
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    const size_t eq = line.find('=', b);
    if (eq == std::string::npos) continue;
    std::string key = line.substr(b, eq - b);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    std::filesystem::path* target = key == "XDG_DOCUMENTS_DIR" ? &d.Documents
                                    : key == "XDG_DESKTOP_DIR" ? &d.Desktop
                                                               : nullptr;
    if (!target) continue;
    std::string_view value(line);
    value.remove_prefix(eq + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // A value that cannot be parsed keeps the folder already set.
    if (auto p = ParseUserDir(value, d.Home); !p.empty()) *target = p;
  }
  return d;
}

}  // namespace kel
