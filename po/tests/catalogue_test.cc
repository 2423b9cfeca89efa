// The German catalogue against the template extracted from the sources:
// every text of the landed plug-ins' windows, messages and progress, and of
// the frame's messages, has a German entry.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string msgid, msgstr;
  std::vector<std::string> sources;  // the files of its "#:" references
  bool fuzzy = false;
};

// The text of a PO string literal line ("..." with C escapes).
std::string literal(const std::string &line) {
  const size_t open = line.find('"'), close = line.rfind('"');
  std::string out;
  for (size_t i = open + 1; i < close; i++) {
    if (line[i] != '\\' || i + 1 >= close) {
      out += line[i];
      continue;
    }
    const char c = line[++i];
    out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return out;
}

// The entries of a PO or POT file, the header left out.
std::vector<Entry> read_po(const std::string &path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::vector<Entry> entries;
  Entry entry;
  std::string *target = nullptr;
  const auto flush = [&] {
    if (!entry.msgid.empty()) entries.push_back(entry);
    entry = Entry();
    target = nullptr;
  };
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("#:", 0) == 0) {
      if (target != nullptr) flush();
      std::istringstream refs(line.substr(2));
      std::string ref;
      while (refs >> ref) entry.sources.push_back(ref.substr(0, ref.find(':')));
    } else if (line.rfind("#,", 0) == 0) {
      if (target != nullptr) flush();
      if (line.find("fuzzy") != std::string::npos) entry.fuzzy = true;
    } else if (line.rfind("msgid ", 0) == 0) {
      if (target != nullptr) flush();
      target = &entry.msgid;
      *target = literal(line);
    } else if (line.rfind("msgstr", 0) == 0) {
      target = &entry.msgstr;
      *target = literal(line);
    } else if (!line.empty() && line[0] == '"' && target != nullptr) {
      *target += literal(line);
    }
  }
  flush();
  return entries;
}

bool shown_by_checked_code(const Entry &e) {
  for (const std::string &source : e.sources)
    for (const char *folder : {"weft/", "xenotone/", "sinus/", "frame/"})
      if (source.rfind(folder, 0) == 0) return true;
  return false;
}

TEST(GermanCatalogue, CoversTheLandedPlugInsAndTheFrame) {
  const std::vector<Entry> templ = read_po(KELO_BUILD_DIR "/po/kelo-std-plugins.pot");
  std::map<std::string, const Entry *> german;
  const std::vector<Entry> de = read_po(KELO_SOURCE_DIR "/po/de.po");
  for (const Entry &e : de) german[e.msgid] = &e;

  size_t checked = 0;
  for (const Entry &e : templ) {
    if (!shown_by_checked_code(e)) continue;
    checked++;
    const auto found = german.find(e.msgid);
    if (found == german.end()) {
      ADD_FAILURE() << "no German entry for \"" << e.msgid << "\" (" << e.sources.front() << ")";
      continue;
    }
    EXPECT_FALSE(found->second->msgstr.empty()) << "empty German entry for \"" << e.msgid << "\"";
    EXPECT_FALSE(found->second->fuzzy) << "fuzzy German entry for \"" << e.msgid << "\"";
  }
  // The template was read: the plug-ins' window titles are in it.
  EXPECT_GT(checked, 50u);
  std::set<std::string> ids;
  for (const Entry &e : templ) ids.insert(e.msgid);
  for (const char *title : {"Apply Canvas", "Xenotone", "Xenotone2", "Sinus"})
    EXPECT_EQ(ids.count(title), 1u) << title;
}

}  // namespace
