/*
 * Tests for TKelReader run against script files held in memory. Each reader is wired through
 * Attach to one shared file store and to two vectors, one for error keys with their context text
 * and one for read-log steps. A test first adds files, then loads or positions a reader with
 * LoadScriptFile, Go or GoPosition, and then pulls statements with ReadFunction. The results
 * checked are stored lines, label records, replacement output, error keys and saved position
 * records. Readers that a test creates for itself must also go through Attach, or their errors
 * never reach the shared list that the final checks inspect.
 */
#include "script/KelReader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "archive/StringHash.h"
#include "archive/StringRecord.h"
#include "archive/TextUtil.h"
#include "script/MemoryScriptFiles.h"

namespace kel {
namespace {

using Texts = std::vector<std::u16string>;

// Turns a UTF-16 name or message into UTF-8 so that gtest failure output shows which file or text
// was involved.
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

// A reader over in-memory files that records its errors and read-log calls.
class ReaderTest : public ::testing::Test {
 protected:
  // Attaching in the constructor means the default reader of every test already has the file store
  // and both callbacks.
  ReaderTest() { Attach(reader); }

  // The lambdas capture this, so any reader attached here must not fire its events after the
  // fixture is gone. Every attached reader reports into the same errors and steps vectors.
  void Attach(TKelReader& r) {
    r.SetFileSource(&files);
    r.SetErrorEvent([this](std::string_view key, const std::u16string& context) {
      errors.emplace_back(std::string(key), context);
    });
    // Each step is recorded as a key plus a line number. As the read-log test shows, the key is
    // the lowercased file name followed by the label.
    r.SetOnLineStepEvent([this](const std::u16string& key, int32_t line) { steps.emplace_back(key, line); });
  }

  // Adding a name that already exists replaces that file's text, which the reload and chain tests
  // rely on.
  void File(std::u16string_view name, std::string_view utf8) { files.Add(name, utf8); }

  // Reads the reader's stored line buffer by index. Lines from included files sit in that buffer
  // where their include directive was.
  Texts StoredLines(const TKelReader& r) const {
    Texts out;
    for (int32_t i = 0; i < r.LineCount(); ++i) out.emplace_back(r.Line(i));
    return out;
  }

  // Every statement up to the end of the file.
  static Texts ReadAll(TKelReader& r, bool skipFlag = false) {
    // The guard of one million reads stops a reader whose IsEOF never turns true from hanging the
    // test; whatever was read up to that point is returned. skipFlag is passed unchanged to each
    // ReadFunction call.
    Texts out;
    for (int guard = 0; !r.IsEOF() && guard < 1000000; ++guard) out.push_back(r.ReadFunction(skipFlag));
    return out;
  }

  // Keeps only the message keys, in the order they were reported, so a test can compare them
  // without the context text.
  std::vector<std::string> ErrorKeys() const {
    std::vector<std::string> keys;
    for (const auto& e : errors) keys.push_back(e.first);
    return keys;
  }

  // The one file store shared by every reader in a test. IncludeDirectives swaps in a wrapper
  // around it for a single case.
  TMemoryScriptFiles files;
  TKelReader reader;
  // Each entry pairs an error key with its context text.
  std::vector<std::pair<std::string, std::u16string>> errors;
  std::vector<std::pair<std::u16string, int32_t>> steps;
};

// ------------------------------------------------------------------ loading

TEST_F(ReaderTest, StoresCleanedLinesAndDropsDirectives) {
  File(u"start.s",
       "\\a // note\r\n"
       "@@@inc.s\r"
       "\t@@Top \n"
       "/* gone\n"
       "@@hidden\n"
       "*/\\b,\"//\"\n"
       "\n"
       "last");
  // This block comment never closes, yet it adds only one empty line and swallows nothing from
  // start.s after the include.
  File(u"inc.s", "/* open to the end of this file\n");
  ASSERT_TRUE(reader.LoadScriptFile(u"start.s", false));
  EXPECT_EQ(StoredLines(reader), (Texts{u"\\a ", u"", u"@@Top ", u"", u"", u"\\b,\"//\"", u"", u"last"}));
  // The comment left open in inc.s ends with that file; "@@hidden" is not a label.
  ASSERT_EQ(reader.LabelCount(), 1);
  // Line indexes the combined stored lines and FileLine indexes the label's own file, both
  // counting from 0. The name is stored lowercased and Hash is the StringHash of that lowercased
  // name.
  const TLabelData& top = reader.LabelData()[0];
  EXPECT_EQ(top.Name, u"@@top");
  EXPECT_EQ(top.Hash, uint32_t(StringHash(u"@@top")));
  EXPECT_EQ(top.Line, 2);
  EXPECT_EQ(top.Filename, u"start.s");
  EXPECT_EQ(top.FileLine, 2);
  EXPECT_EQ(top.State, 0);
  EXPECT_TRUE(errors.empty());
  // Loading alone leaves the reader unpositioned.
  EXPECT_EQ(reader.AbsLine(), -1);
}

TEST_F(ReaderTest, RegistersLabelsWithTheirFiles) {
  File(u"Main.s", "@@a\n@@@Sub\\Part.s\n  @@!Sys\n@@\n");
  File(u"sub\\part.s", "x\n@@@Deep.s\n@@B\n");
  File(u"sub\\deep.s", "@@c\n");
  ASSERT_TRUE(reader.LoadScriptFile(u"Main.s", false));
  const struct {
    std::u16string Name, Filename;
    int32_t Line, FileLine;
    uint8_t State;
  } expected[] = {
      {u"@@a", u"main.s", 0, 0, 0},
      {u"@@c", u"sub\\deep.s", 2, 0, 0},  // found beside its includer
      {u"@@b", u"sub\\part.s", 3, 2, 0},
      {u"@@!sys", u"main.s", 4, 2, 1},
      {u"@@", u"main.s", 5, 3, 0},
  };
  ASSERT_EQ(reader.LabelCount(), 5);
  for (size_t i = 0; i < 5; ++i) {
    const TLabelData& l = reader.LabelData()[i];
    EXPECT_EQ(l.Name, expected[i].Name);
    EXPECT_EQ(l.Filename, expected[i].Filename);
    EXPECT_EQ(l.Line, expected[i].Line);
    EXPECT_EQ(l.FileLine, expected[i].FileLine);
    EXPECT_EQ(l.State, expected[i].State);
  }
  // GetFile keeps the name as it was passed, while label Filename values are lowercased. Label
  // lookups ignore case.
  EXPECT_EQ(reader.GetFile(), u"Main.s");
  EXPECT_EQ(reader.GetLabelIndex(u"@@B"), 2);
  EXPECT_EQ(reader.GetLabelFile(u"@@C"), u"sub\\deep.s");
  EXPECT_EQ(reader.GetRelToFileLine(u"@@b"), 2);
  // Unknown labels give -1 from GetRelToFileLine and an empty string from GetLabelFile.
  EXPECT_EQ(reader.GetRelToFileLine(u"@@none"), -1);
  EXPECT_EQ(reader.GetLabelFile(u"@@none"), u"");
}

TEST_F(ReaderTest, DecodesByByteOrderMarkElseCodePage932) {
  std::vector<std::u16string> noBom;
  // The no-BOM event fires once, only for the file that had no byte order mark and was decoded as
  // code page 932.
  reader.SetNoBomEvent([&](const std::u16string& name) { noBom.push_back(name); });
  // "\msg,"表"": the second byte of 表 in code page 932 is 0x5C, a backslash
  // in ASCII; it must not cut the statement.
  files.Add(u"sjis.s", std::string_view("@@a\r\n\\msg,\"\x95\x5C\"\\b", 16));
  files.Add(u"utf8.s", "\xEF\xBB\xBF@@a\n\xE3\x81\x82");
  // The explicit length of 12 is needed because the UTF-16 bytes contain NULs that would end a
  // plain C string.
  files.Add(u"utf16.s", std::string_view("\xFF\xFE@\0@\0a\0\n\0B\x30", 12));
  const struct {
    std::u16string File;
    Texts Lines;
  } cases[] = {
      {u"sjis.s", {u"@@a", u"\\msg,\"\u8868\"\\b"}},
      {u"utf8.s", {u"@@a", u"\u3042"}},
      {u"utf16.s", {u"@@a", u"\u3042"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(reader.LoadScriptFile(c.File, false)) << U8(c.File);
    EXPECT_EQ(StoredLines(reader), c.Lines) << U8(c.File);
  }
  EXPECT_EQ(noBom, Texts{u"sjis.s"});
  // The first read returns the label line. The next two show that the trail byte stays inside the
  // quoted argument and that only the real backslash starts a new statement.
  ASSERT_TRUE(reader.Go(u"sjis.s", u"@@a"));
  reader.ReadFunction(false);
  EXPECT_EQ(reader.ReadFunction(false), u"\\msg,\"\u8868\"");
  EXPECT_EQ(reader.ReadFunction(false), u"\\b");
}

// Each case starts from an empty store, an empty error list and an initialized reader.
// Include-once ("@@@!") compares names without case and also skips the main file. A plain include
// of the same file twice duplicates its labels. A self-include or a missing or empty include name
// is reported and skipped. A cycle or an unreadable file fails the whole load and adds
// "script_fileloaderror".
TEST_F(ReaderTest, IncludeDirectives) {
  const struct {
    const char* Label;
    std::vector<std::pair<std::u16string, std::string>> Files;
    bool Loads;
    Texts Lines;
    std::vector<std::string> Errors;
  } cases[] = {
      {"include_once_reads_a_file_once",
       {{u"start.s", "@@@!a.s\n@@@!b.s"}, {u"a.s", "@@@!common.s\na"}, {u"b.s", "@@@!Common.S\nb"},
        {u"common.s", "@@c"}},
       true,
       {u"@@c", u"a", u"b"},
       {}},
      {"include_twice_collides",
       {{u"start.s", "@@@a.s\n@@@b.s"}, {u"a.s", "@@@common.s"}, {u"b.s", "@@@common.s"}, {u"common.s", "@@c"}},
       true,
       {u"@@c", u"@@c"},
       {"script_labelduplicate"}},
      {"once_skips_the_main_file",
       {{u"start.s", "s\n@@@!a.s"}, {u"a.s", "@@@!start.s\na"}},
       true,
       {u"s", u"a"},
       {}},
      {"self_include_in_other_case",
       {{u"start.s", "x\n@@@Start.s\ny"}},
       true,
       {u"x", u"y"},
       {"script_includeself"}},
      {"missing_include_is_skipped",
       {{u"start.s", "x\n@@@gone.s\n@@@\ny"}},
       true,
       {u"x", u"y"},
       {"script_includenotfound", "script_includenotfound"}},
      {"include_cycle",
       {{u"start.s", "@@@a.s"}, {u"a.s", "@@@b.s"}, {u"b.s", "@@@a.s"}},
       false,
       {},
       {"script_includeinfinity", "script_fileloaderror"}},
      {"unreadable_include",
       {{u"start.s", "@@@a.s"}},  // a.s exists but cannot be read (below)
       false,
       {},
       {"script_filenotfound", "script_fileloaderror"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    files.Clear();
    errors.clear();
    reader.Init();
    for (const auto& [name, text] : c.Files) File(name, text);
    TMemoryScriptFiles* source = &files;
    // Claims that a.s exists but loads it from the memory store, where it is absent. The reader
    // therefore meets a file it can see but not read.
    struct TUnreadable final : IScriptFileSource {
      TMemoryScriptFiles* Inner;
      bool Exists(std::u16string_view name) override { return name == u"a.s" || Inner->Exists(name); }
      std::optional<TBytes> Load(std::u16string_view name) override { return Inner->Load(name); }
    } unreadable;
    unreadable.Inner = source;
    // The wrapper lives only for this loop iteration, so the reader is pointed back at the plain
    // store right after the load, before the wrapper is destroyed.
    if (std::string(c.Label) == "unreadable_include") reader.SetFileSource(&unreadable);
    EXPECT_EQ(reader.LoadScriptFile(u"start.s", true), c.Loads);
    reader.SetFileSource(&files);
    // Stored lines are compared only after a successful load. A failed load keeps the reader's
    // earlier state, as FailedLoadKeepsTheOldFileAndPosition checks.
    if (c.Loads) {
      EXPECT_EQ(StoredLines(reader), c.Lines);
    }
    EXPECT_EQ(ErrorKeys(), c.Errors);
  }
}

TEST_F(ReaderTest, ErrorsNameTheFileAndLine) {
  File(u"scr\\start.s", "@@top\n\n@@@missing.s\n@@Top");
  ASSERT_TRUE(reader.LoadScriptFile(u"scr\\start.s", false));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], (std::pair<std::string, std::u16string>{"script_includenotfound",
                                                               u"missing.s(in:scr\\start.s line 3)"}));
  EXPECT_EQ(errors[1].first, "script_labelduplicate");
  EXPECT_EQ(errors[1].second, u"@@top(in:scr\\start.s line 4) first(in:scr\\start.s line 1)");
  // Lookups find the first of the duplicates.
  EXPECT_EQ(reader.GetLabelIndex(u"@@top"), 0);
}

// The limit counts depth, not the number of files. Each of the 150 siblings is one level below
// wide.s, so all of them load and each gives one label.
TEST_F(ReaderTest, IncludeLimitCountsNestingNotFiles) {
  // 150 files side by side load (each is one level deep) ...
  std::string main;
  for (int i = 0; i < 150; ++i) {
    const std::u16string name = u"f" + IntToU16(i) + u".s";
    main += "@@@" + U8(name) + "\n";
    File(name, "@@l" + std::to_string(i));
  }
  File(u"wide.s", main);
  EXPECT_TRUE(reader.LoadScriptFile(u"wide.s", false));
  EXPECT_EQ(reader.LabelCount(), 150);
  EXPECT_TRUE(errors.empty());

  // ... while a chain of includes stops at the nesting limit.
  const auto chain = [&](int levels) {
    // chain(n) builds files c1..cn, each including the next and then holding "x", with "@@end" in
    // the last. For n = 3 the stored lines are "@@end", "x", "x", so LineCount equals n.
    for (int i = 1; i < levels; ++i) File(u"c" + IntToU16(i) + u".s", "@@@c" + std::to_string(i + 1) + ".s\nx");
    File(u"c" + IntToU16(levels) + u".s", "@@end");
  };
  chain(TKelReader::MaxIncludeNesting);
  EXPECT_TRUE(reader.LoadScriptFile(u"c1.s", false));
  EXPECT_EQ(reader.LineCount(), TKelReader::MaxIncludeNesting);
  // Rebuilding the chain one level deeper rewrites the last file as an include. Loading c1.s again
  // needs force because a plain load of the same name does not reread the file.
  chain(TKelReader::MaxIncludeNesting + 1);
  EXPECT_FALSE(reader.LoadScriptFile(u"c1.s", true));
  EXPECT_EQ(ErrorKeys(), (std::vector<std::string>{"script_includeinfinity", "script_fileloaderror"}));
}

// Thirty levels each include the next level twice. Whichever bound trips first, the load fails
// with the same two keys, and the store's load counter stays within MaxFileReads.
TEST_F(ReaderTest, IncludeFanOutIsBounded) {
  // Every level includes the next one twice: 2^30 reads without a bound.
  for (int i = 0; i < 30; ++i)
    File(u"d" + IntToU16(i) + u".s", "@@@d" + std::to_string(i + 1) + ".s\n@@@d" + std::to_string(i + 1) + ".s");
  File(u"d30.s", "x");
  EXPECT_FALSE(reader.LoadScriptFile(u"d0.s", false));
  EXPECT_EQ(ErrorKeys(), (std::vector<std::string>{"script_includeinfinity", "script_fileloaderror"}));
  EXPECT_LE(files.LoadCount(), TKelReader::MaxFileReads);
}

// The reader is positioned just after "\\a". Every failed load, Go or GoPosition below must leave
// both the file and that position untouched, so "\\b" is still the next statement.
TEST_F(ReaderTest, FailedLoadKeepsTheOldFileAndPosition) {
  File(u"good.s", "@@top\n\\a\\b\n\\c");
  File(u"bad.s", "@@top\n@@@bad2.s");
  File(u"bad2.s", "@@@bad.s");
  File(u"other.s", "@@elsewhere\n\\z");
  ASSERT_TRUE(reader.Go(u"good.s", u"@@top"));
  EXPECT_EQ(reader.ReadFunction(false), u"@@top");
  EXPECT_EQ(reader.ReadFunction(false), u"\\a");

  EXPECT_FALSE(reader.LoadScriptFile(u"bad.s", true));   // include loop
  EXPECT_FALSE(reader.Go(u"bad.s", u"@@top"));
  EXPECT_FALSE(reader.Go(u"other.s", u"@@top"));         // label not in that file
  EXPECT_FALSE(reader.Go(u"missing.s", u"@@top"));
  EXPECT_FALSE(reader.GoPosition(u"@@nowhere", 0, 0));
  EXPECT_FALSE(reader.GoPosition(u"@@top", 3, 0));        // past the last line
  EXPECT_FALSE(reader.GoPosition(u"@@top", -1, 0));
  EXPECT_FALSE(reader.GoPosition(u"@@top", 0, -1));

  EXPECT_EQ(reader.GetFile(), u"good.s");
  EXPECT_EQ(reader.ReadFunction(false), u"\\b");
  EXPECT_EQ(reader.ReadFunction(false), u"\\c");
  EXPECT_TRUE(reader.IsEOF());
}

TEST_F(ReaderTest, LoadingTheSameFileAgainIsANoOpUnlessForced) {
  File(u"a.s", "@@top\n\\x");
  ASSERT_TRUE(reader.Go(u"a.s", u"@@top"));
  reader.ReadFunction(false);
  File(u"a.s", "@@top\n\\changed");
  // The same name in a different case, loaded without force, keeps the old buffer and the current
  // position, so the old "\\x" is still read.
  EXPECT_TRUE(reader.LoadScriptFile(u"A.S", false));
  EXPECT_EQ(reader.ReadFunction(false), u"\\x");
  EXPECT_TRUE(reader.LoadScriptFile(u"a.s", true));
  EXPECT_EQ(reader.AbsLine(), -1);  // loaded, not positioned
  // Here Go with the name "self" positions within the file that is already loaded.
  ASSERT_TRUE(reader.Go(u"self", u"@@top"));
  reader.ReadFunction(false);
  EXPECT_EQ(reader.ReadFunction(false), u"\\changed");
}

// ------------------------------------------------------------------ reading

TEST_F(ReaderTest, HandsOutStatements) {
  // Outside quotes, a backslash starts a new statement, but only on lines that begin with one. So
  // "\\a,1\\b,2 \\c" gives three statements, while "text \\w" and "@@next \\x" stay whole. The
  // empty line comes back as "".
  File(u"s.s",
       "before\n"
       "@@top\n"
       "\\msg,\"a\\b\",c\n"
       "\\a,1\\b,2 \\c\n"
       "text \\w\n"
       "\n"
       "@@next \\x\n");
  ASSERT_TRUE(reader.LoadScriptFile(u"s.s", false));
  EXPECT_EQ(ReadAll(reader), (Texts{u"before", u"@@top", u"\\msg,\"a\\b\",c", u"\\a,1", u"\\b,2 ", u"\\c",
                                    u"text \\w", u"", u"@@next \\x"}));
  EXPECT_TRUE(reader.IsEOF());
  // Once at the end, ReadFunction keeps returning an empty string and the reader stays at EOF.
  EXPECT_EQ(reader.ReadFunction(false), u"");
  EXPECT_TRUE(reader.IsEOF());
}

TEST_F(ReaderTest, LabelLinesBecomeCurrentUnlessSkipped) {
  File(u"s.s", "@@a\n\\x\n   @@B  \n\\y\n@@c\n\\z");
  ASSERT_TRUE(reader.Go(u"s.s", u"@@a"));
  const struct {
    bool Skip;
    std::u16string Statement, Label;
    int32_t RelLine;
  } steps[] = {
      {false, u"@@a", u"@@a", 0}, {false, u"\\x", u"@@a", 1},
      // An indented label line is entered like any other.
      {false, u"   @@B  ", u"@@b", 0}, {false, u"\\y", u"@@b", 1},
      // Skipped over, "@@c" does not become current.
      {true, u"@@c", u"@@b", 2}, {false, u"\\z", u"@@b", 3},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(reader.ReadFunction(s.Skip), s.Statement);
    EXPECT_EQ(reader.GetLabel(), s.Label);
    EXPECT_EQ(reader.GetRelLine(), s.RelLine);
  }
}

TEST_F(ReaderTest, ReadLogSeesEveryLineOfScriptLabels) {
  File(u"Log.s", "\\pre\n@@a\n\\x\n@@!sys\n\\y\n@@b\n\\z");
  ASSERT_TRUE(reader.LoadScriptFile(u"Log.s", false));
  // Expected steps: the two lines after @@a (the second of them is the @@!sys line) and the line
  // after @@b.
  ReadAll(reader);
  // Nothing before the first label, nothing inside "@@!" labels.
  EXPECT_EQ(steps, (std::vector<std::pair<std::u16string, int32_t>>{
                       {u"log.s@@a", 1}, {u"log.s@@a", 2}, {u"log.s@@b", 1}}));
  steps.clear();
  // Positioning also reports the line it lands on, so GoPosition logs exactly one step.
  ASSERT_TRUE(reader.GoPosition(u"@@a", 1, 0));
  EXPECT_EQ(steps, (std::vector<std::pair<std::u16string, int32_t>>{{u"log.s@@a", 1}}));
}

TEST_F(ReaderTest, PrefixesTextAndEmptyLines) {
  // Inside ordinary labels, a text line gets the ExceptText prefix and an empty line becomes
  // NoWordLineText. Lines starting with a backslash, a space or a slash are left alone, and no
  // prefix is applied under "@@!sys".
  File(u"p.s", "@@a\nhello\n\n\\cmd\n @x\n/x\n@@!sys\nhello\n\n\\cmd");
  reader.SetExceptText(u"\\t,");
  reader.SetNoWordLineText(u"\\n");
  ASSERT_TRUE(reader.LoadScriptFile(u"p.s", false));
  EXPECT_EQ(ReadAll(reader), (Texts{u"@@a", u"\\t,hello", u"\\n", u"\\cmd", u" @x", u"/x",
                                    u"@@!sys", u"hello", u"", u"\\cmd"}));
  // Replacement off: the prefixes still apply.
  reader.EnableReplace(false);
  EXPECT_EQ(reader.ExcuteReplace(u""), u"\\n");
  EXPECT_EQ(reader.ExcuteReplace(u"x"), u"\\t,x");
}

// Previous moves back one statement, so "\\a" is read twice.
TEST_F(ReaderTest, StepsBackAndReloads) {
  File(u"r.s", "@@top\n\\a\\b\n\\c");
  ASSERT_TRUE(reader.Go(u"r.s", u"@@top"));
  reader.ReadFunction(false);
  EXPECT_EQ(reader.ReadFunction(false), u"\\a");
  reader.Previous();
  EXPECT_EQ(reader.ReadFunction(false), u"\\a");
  EXPECT_EQ(reader.ReadFunction(false), u"\\b");
  // Lines added above the label do not move the label-relative position.
  File(u"r.s", "x\ny\n@@top\n\\a\\b\n\\c2");
  EXPECT_TRUE(reader.Reload());
  EXPECT_EQ(reader.AbsLine(), 3);
  EXPECT_EQ(reader.ReadFunction(false), u"\\c2");
}

TEST_F(ReaderTest, PositionQueries) {
  // Stored lines are \\pre, @@a, \\x, @@i, \\in, @@b, \\y\\z. After Go to @@b and two reads, the
  // reader is on the line after the label (RelLine 1), two characters in.
  File(u"Q.s", "\\pre\n@@a\n\\x\n@@@inc.s\n@@b\n\\y\\z");
  File(u"inc.s", "@@i\n\\in");
  ASSERT_TRUE(reader.Go(u"Q.s", u"@@b"));
  reader.ReadFunction(false);
  reader.ReadFunction(false);
  EXPECT_EQ(reader.GetLabel(), u"@@b");
  EXPECT_EQ(reader.GetRelLine(), 1);
  EXPECT_EQ(reader.GetRelPos(), 2);
  EXPECT_EQ(reader.GetLineState(), u"q.s @@b(6\u884C,2\u6841)");
  EXPECT_EQ(reader.GetLineState(u"@@I", 1, 0), u"inc.s @@I(2\u884C,0\u6841)");
  EXPECT_EQ(reader.GetLineState(u"@@none", 0, 0), u"EOF");

  // File lines of the main file map to its own labels only.
  const struct {
    int32_t FileLine;
    std::u16string Label;
    int32_t Line;
  } cases[] = {{0, u"", 0}, {1, u"@@a", 0}, {3, u"@@a", 2}, {4, u"@@b", 0}, {9, u"@@b", 5}};
  for (const auto& c : cases) {
    // The junk starting values show that GetFileToRel always writes both outputs.
    std::u16string label = u"junk";
    int32_t line = -7;
    reader.GetFileToRel(c.FileLine, label, line);
    EXPECT_EQ(label, c.Label) << c.FileLine;
    EXPECT_EQ(line, c.Line) << c.FileLine;
  }
}

TEST_F(ReaderTest, SurvivesDamagedScripts) {
  std::string junk;
  // Pseudo-random bytes from a fixed multiplier. The other cases are a huge run of backslashes,
  // unbalanced quotes and comments, bare directives, and embedded NULs.
  for (int i = 0; i < 4096; ++i) junk.push_back(char((i * 7919) & 0xFF));
  const std::string cases[] = {
      junk,
      std::string(200000, '\\'),
      "\"\"\"\\a,\"\n/*/*/*\n\"*/\\b\n" + std::string(100000, '"'),
      "@@@!\n@@@\n@@\n@@@!@@@\n",
      std::string("\0\0@@a\0\n\\x\0", 11),
  };
  for (const auto& text : cases) {
    errors.clear();
    File(u"junk.s", text);
    ASSERT_TRUE(reader.LoadScriptFile(u"junk.s", true));
    // The result of GoPosition is ignored. The only requirements are that the load succeeds and
    // that reading reaches EOF within ReadAll's guard.
    reader.GoPosition(reader.LabelCount() > 0 ? reader.LabelData()[0].Name : u"", 0, 0);
    ReadAll(reader);
    EXPECT_TRUE(reader.IsEOF());
  }
}

// ------------------------------------------------------------------ rules

TEST_F(ReaderTest, ReplacementRules) {
  using TRules = std::vector<TReplaceData>;
  // Rule types seen here: 0 replaces a plain word, case-sensitively; 1 is a regex that adds the
  // replacement in front on a match; 2 is a regex replace with groups; 3 splits at the word and
  // prefixes each part; 4 acts like 2. In "longer_word_first", "abcab" becomes "2ab" under "abc"
  // and then "21" under "ab".
  const struct {
    const char* Label;
    TRules Rules;
    std::u16string In, Out;
  } cases[] = {
      {"plain_every_occurrence", {{u"ab", u"X", 0}}, u"\\t,abcab", u"\\t,XcX"},
      {"plain_is_case_sensitive", {{u"ab", u"X", 0}}, u"\\t,AB", u"\\t,AB"},
      // Sorted ascending, applied last to first: "abc" before "ab".
      {"longer_word_first", {{u"ab", u"1", 0}, {u"abc", u"2", 0}}, u"\\t,abcab", u"\\t,21"},
      {"prefix_on_match", {{u"^\\\\t", u"\\v,", 1}}, u"\\t,x", u"\\v,\\t,x"},
      {"prefix_no_match", {{u"^z", u"\\v,", 1}}, u"\\t,x", u"\\t,x"},
      {"regex_replace_groups", {{u"(\\w+)=(\\w+)", u"$2=$1", 2}}, u"\\s,a=b", u"\\s,b=a"},
      {"split_and_prefix", {{u"\u3001", u"\\w,", 3}}, u"\u3042\u3001\u3044", u"\\w,\u3042\\w,\u3044"},
      {"split_without_match", {{u"\u3001", u"\\w,", 3}}, u"\u3042", u"\\w,\u3042"},
      {"type4_as_type2", {{u"o+", u"0", 4}}, u"\\foo", u"\\f0"},
      {"empty_search_word_skipped", {{u"", u"X", 0}}, u"\\a", u"\\a"},
      {"unknown_type_skipped", {{u"a", u"X", 9}}, u"\\a", u"\\a"},
      // Rules run before the text-line prefix is decided.
      {"rule_makes_text_line", {{u"\\\\", u"", 2}}, u"\\x", u"[x"},
      {"rule_empties_line", {{u".*", u"", 2}}, u"\\x", u"<empty>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // InitReplace clears the rules and turns replacement back on, which undoes the
    // EnableReplace(false) left by the previous case.
    reader.InitReplace();
    reader.SetExceptText(u"[");
    reader.SetNoWordLineText(u"<empty>");
    for (const auto& r : c.Rules) reader.AddReplace(r.SerchWord, r.ReplaceWord, r.Type);
    EXPECT_EQ(reader.ExcuteReplace(c.In), c.Out);
    reader.EnableReplace(false);
    // With replacement off, the rule list is bypassed; the line starts with a command, so no
    // prefix is added.
    EXPECT_EQ(reader.ExcuteReplace(u"\\abc"), u"\\abc");
  }
  EXPECT_TRUE(errors.empty());
}

// A new rule whose word matches an existing one without regard to case replaces it, taking its
// case, text and type. Rules stay sorted, so "a" comes before "B".
TEST_F(ReaderTest, RuleListKeepsOneRulePerWord) {
  reader.AddReplace(u"b", u"1", 0);
  reader.AddReplace(u"a", u"2", 0);
  reader.AddReplace(u"B", u"3", 2);  // takes the place of "b"
  ASSERT_EQ(reader.ReplaceCount(), 2);
  EXPECT_EQ(reader.ReplaceItem(0)->SerchWord, u"a");
  EXPECT_EQ(reader.ReplaceItem(1)->SerchWord, u"B");
  EXPECT_EQ(reader.ReplaceItem(1)->ReplaceWord, u"3");
  EXPECT_EQ(reader.ReplaceItem(1)->Type, 2);
  // Indexes outside the list give nullptr.
  EXPECT_EQ(reader.ReplaceItem(2), nullptr);
  EXPECT_EQ(reader.ReplaceItem(-1), nullptr);
  // Deletion also ignores case and returns false once the word is gone.
  EXPECT_TRUE(reader.DeleteReplace(u"A"));
  EXPECT_FALSE(reader.DeleteReplace(u"a"));
  EXPECT_EQ(reader.ReplaceCount(), 1);
  reader.SetExceptText(u"x");
  reader.EnableReplace(false);
  // Besides dropping all rules, InitReplace clears ExceptText and turns replacement back on.
  reader.InitReplace();
  EXPECT_EQ(reader.ReplaceCount(), 0);
  EXPECT_EQ(reader.ExceptText(), u"");
  EXPECT_TRUE(reader.ReplaceEnabled());
}

TEST_F(ReaderTest, BrokenRulesAreReportedAndDoNothing) {
  File(u"r.s", "@@top\n\\t,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!");
  ASSERT_TRUE(reader.LoadScriptFile(u"r.s", false));
  // An invalid regex is reported when it is added, and from then on it leaves text unchanged
  // without further reports.
  reader.AddReplace(u"(", u"x", 2);
  ASSERT_EQ(ErrorKeys(), std::vector<std::string>{"script_replaceerror"});
  EXPECT_EQ(reader.ExcuteReplace(u"\\(a)"), u"\\(a)");
  EXPECT_EQ(errors.size(), 1u);  // reported once, when added
  // A pattern that backtracks without end hits the match limit.
  reader.AddReplace(u"^(\\\\?\\w+,?)*$", u"x", 2);
  // Positioning prepares the line, which runs the rules. The runaway pattern is stopped, TempBuf
  // keeps the line unchanged, and the error context carries the file, label and line.
  ASSERT_TRUE(reader.GoPosition(u"@@top", 1, 0));
  EXPECT_EQ(reader.TempBuf(), u"\\t,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].first, "script_replaceerror");
  EXPECT_NE(errors[1].second.find(u"r.s @@top(2"), std::u16string::npos) << U8(errors[1].second);
}

// ------------------------------------------------------------------ saves

TEST_F(ReaderTest, SavedPositionGivesTheSameNextStatement) {
  // The script covers an include-once, text and empty lines, quoted backslashes, an include, an
  // "@@!" label, and a label line preceded by a control byte, all with a prefix and a type 2 rule
  // set on the reader.
  File(u"start.s",
       "@@@!common.s\n"
       "@@top\n"
       "text line\n"
       "\\a,1\\b,\"x\\y\" \\c\n"
       "@@@inc.s\n"
       "\n"
       "\\d\n"
       "@@next\n"
       "\\e\\f\n"
       // A label line entered from an "@@!" label is prepared as stored; as
       // the current line of its own label it would get the text prefix.
       "@@!sys\n"
       "\\s\n"
       "\x01@@last\n"
       "\\l");
  File(u"common.s", "@@common\n\\k");
  File(u"inc.s", "@@inc\n\\i,1\\i,2\n\\i,3");
  reader.SetExceptText(u"\\msg,");
  reader.SetNoWordLineText(u"\\br");
  reader.AddReplace(u"\\\\i", u"\\I", 2);
  ASSERT_TRUE(reader.Go(u"start.s", u"@@top"));
  const Texts all = ReadAll(reader);
  ASSERT_EQ(all.size(), 18u);

  // For every k, a reader saves after k statements and a fresh reader restores from that record.
  // The fresh reader must give the same remaining statements, so the record has to carry the
  // rules, the prefixes and the rest of the current line.
  for (size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(k);
    TKelReader a;
    Attach(a);
    a.SetExceptText(u"\\msg,");
    a.SetNoWordLineText(u"\\br");
    a.AddReplace(u"\\\\i", u"\\I", 2);
    ASSERT_TRUE(a.Go(u"start.s", u"@@top"));
    for (size_t i = 0; i < k; ++i) a.ReadFunction(false);
    TMemoryStream ss;
    ASSERT_TRUE(a.SaveToStream(&ss));

    TKelReader b;  // fresh: no rules, no prefixes, nothing loaded
    Attach(b);
    ss.Seek(0);
    ASSERT_TRUE(b.LoadFromStream(&ss));
    // A successful load consumes exactly one record, with nothing left over.
    EXPECT_EQ(ss.Position(), ss.Size());
    EXPECT_EQ(b.GetFile(), u"start.s");
    EXPECT_EQ(b.GetLabel(), a.GetLabel());
    EXPECT_EQ(ReadAll(b), Texts(all.begin() + std::ptrdiff_t(k), all.end()));
  }
  EXPECT_TRUE(errors.empty());
}

// Inputs the fuzzer found: a position saved after eight statements from the
// first label must give the same next statements in a fresh reader.
TEST_F(ReaderTest, FuzzRegressionsRestoreTheSameStatements) {
  // Raw fuzzer bytes, embedded NULs included, so the view is built from sizeof minus the closing
  // NUL.
  static const char kDuplicateLabelLine[] =
      "@@a\026\"/#@\012@dE@\000@@b\012  @@c  \012\\a\\b\012@@!sys\012\000V\000\000\000@b@\012\000  @@c  "
      "\012\\a\\b\012@@!sys\012\012@b\012\012@b\012  \000@c  \012\\a\\b\012@@!sys\\s";
  const std::string_view inputs[] = {{kDuplicateLabelLine, sizeof kDuplicateLabelLine - 1}};
  for (const std::string_view input : inputs) {
    File(u"a.s", input);
    TKelReader a, b;
    Attach(a);
    Attach(b);
    a.SetExceptText(u"\\t,");
    a.SetNoWordLineText(u"\\n");
    ASSERT_TRUE(a.LoadScriptFile(u"a.s", true));
    ASSERT_TRUE(a.Go(u"self", a.LabelData()[0].Name));
    // At most eight statements are read before saving, fewer if the reader hits EOF first.
    for (int k = 0; k < 8 && !a.IsEOF(); ++k) a.ReadFunction(false);
    TMemoryStream ss;
    ASSERT_TRUE(a.SaveToStream(&ss));
    ss.Seek(0);
    ASSERT_TRUE(b.LoadFromStream(&ss));
    // Reader b starts from the record alone. Each pair of statements must match until reader a
    // reaches EOF, up to 16 statements.
    for (int k = 0; k < 16 && !a.IsEOF(); ++k) EXPECT_EQ(a.ReadFunction(false), b.ReadFunction(false)) << k;
  }
}

TEST_F(ReaderTest, SaveRecordLayout) {
  File(u"s.s", "@@top\n\\a\\b");
  ASSERT_TRUE(reader.Go(u"s.s", u"@@top"));
  reader.ReadFunction(false);
  reader.ReadFunction(false);
  reader.EnableReplace(false);
  reader.AddReplace(u"w", u"r", 3);
  TMemoryStream ss;
  ASSERT_TRUE(reader.SaveToStream(&ss));
  TBinaryReader r(ss.View());
  // The record opens with a version integer (DamagedSaveChangesNothing changes it to 9 as an older
  // version). Then come the relative line and position: after "@@top" and "\\a", the reader is two
  // characters into "\\a\\b".
  EXPECT_EQ(r.I32(), 10);
  EXPECT_EQ(r.I32(), 1);  // RelLine
  EXPECT_EQ(r.I32(), 2);  // RelPos
  EXPECT_EQ(r.U8(), 0);   // ReplaceEnable
  for (int i = 0; i < 64; ++i) EXPECT_EQ(r.U8(), 0);
  EXPECT_EQ(r.Position(), TSRSaveData::ByteSize);
  // The first string is the whole current line. The last two are empty here because neither prefix
  // text was set.
  const Texts strings = {LoadString(r), LoadString(r), LoadString(r), LoadString(r), LoadString(r)};
  EXPECT_EQ(strings, (Texts{u"\\a\\b", u"s.s", u"@@top", u"", u""}));
  // After the fixed part and the strings come the rule count and, for each rule, its word, its
  // replacement and its type.
  EXPECT_EQ(r.I32(), 1);
  EXPECT_EQ(LoadString(r), u"w");
  EXPECT_EQ(LoadString(r), u"r");
  EXPECT_EQ(r.I32(), 3);
  EXPECT_TRUE(r.Ok());
  EXPECT_TRUE(r.AtEnd());
  // A null stream is accepted by both calls and reported as success.
  EXPECT_TRUE(reader.SaveToStream(nullptr));
  EXPECT_TRUE(reader.LoadFromStream(nullptr));
}

TEST_F(ReaderTest, RefusesTextsTooLongForAStringRecord) {
  File(u"s.s", "@@top\n\\a");
  ASSERT_TRUE(reader.Go(u"s.s", u"@@top"));
  // One character over the limit must be refused. The error text later shows 32768, the length of
  // tooLong.
  const std::u16string fits(MaxStringRecordLength, u'x');
  const std::u16string tooLong(MaxStringRecordLength + 1, u'x');
  TMemoryStream ss;
  reader.SetNoWordLineText(fits);
  EXPECT_TRUE(reader.SaveToStream(&ss));
  ss.Clear();
  reader.SetNoWordLineText(tooLong);
  EXPECT_FALSE(reader.SaveToStream(&ss));
  reader.SetNoWordLineText(u"");
  reader.AddReplace(u"a", tooLong, 0);
  EXPECT_FALSE(reader.SaveToStream(&ss));
  // Neither refused save wrote anything into the cleared stream.
  EXPECT_EQ(ss.Size(), 0u);
  EXPECT_EQ(ErrorKeys(), (std::vector<std::string>{"script_savestringtoolong", "script_savestringtoolong"}));
  EXPECT_NE(errors[1].second.find(u"replacement text: 32768"), std::u16string::npos) << U8(errors[1].second);
}

TEST_F(ReaderTest, DamagedSaveChangesNothing) {
  File(u"s.s", "@@top\n\\a\\b\n\\c");
  ASSERT_TRUE(reader.Go(u"s.s", u"@@top"));
  reader.ReadFunction(false);
  reader.ReadFunction(false);
  reader.AddReplace(u"q", u"Q", 0);
  TMemoryStream good;
  ASSERT_TRUE(reader.SaveToStream(&good));

  TKelReader fresh;
  Attach(fresh);
  File(u"other.s", "@@o\n\\o");
  ASSERT_TRUE(fresh.Go(u"other.s", u"@@o"));
  fresh.AddReplace(u"k", u"K", 0);
  // Every cut-short record, and a record of an older version.
  for (size_t n = 0; n < good.Size(); ++n) {
    TMemoryStream cut(TBytes(good.Data().begin(), good.Data().begin() + std::ptrdiff_t(n)));
    EXPECT_FALSE(fresh.LoadFromStream(&cut)) << n;
  }
  TMemoryStream old(good.Data());
  old.Data()[0] = 9;
  EXPECT_FALSE(fresh.LoadFromStream(&old));
  // After all these refusals, the fresh reader still has its own file, its single rule "k" and its
  // position, so "@@o" is the next statement.
  EXPECT_EQ(fresh.GetFile(), u"other.s");
  ASSERT_EQ(fresh.ReplaceCount(), 1);
  EXPECT_EQ(fresh.ReplaceItem(0)->SerchWord, u"k");
  EXPECT_EQ(fresh.ReadFunction(false), u"@@o");

  // A saved label that the file no longer has: the record is read, the
  // position cannot be restored.
  File(u"s.s", "@@renamed\n\\a");
  TMemoryStream stale(good.Data());
  // The file now lacks @@top, so the record parses but restoring the position fails, and the load
  // returns false.
  EXPECT_FALSE(fresh.LoadFromStream(&stale));
}

}  // namespace
}  // namespace kel
