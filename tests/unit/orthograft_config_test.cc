/*
 * Runs ReadConfig on small configuration files written to a temporary directory and checks what it
 * leaves in the global `options` and `collection`. The fixture's Read resets both globals, applies
 * the options a case wants, writes the text, and keeps the result and the messages. Table-driven
 * tests then compare species, path patterns, field names and thresholds with the expected values.
 * Because the globals are shared by the whole program, a check must follow its own Read before the
 * next one replaces the state.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "config.h"
#include "collection.h"
#include "options.h"

using namespace orthograft;

namespace {

// A fresh run state whose configuration file holds `text`.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp needs the six X at the end and overwrites them in place, hence the writable data()
    // of a local string.
    std::string pattern = ::testing::TempDir() + "orthograft_config_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Set only once the directory exists, and without a trailing slash, so file names are appended
    // with one.
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Resets the run state, writes the file and reads it; returns ReadConfig's result
  // and leaves what it wrote on standard error in `messages`.
  bool Read(const std::string& text, void (*set_options)() = nullptr) {
    // The reset comes before set_options, which would otherwise lose its values, and config_file
    // is set after both because assigning Options() clears it too.
    options = Options();
    collection = Collection();
    if (set_options) set_options();
    options.config_file = dir_ + "/config.ini";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadConfig opens it. Binary mode keeps carriage returns and line feeds exactly
    // as the case gives them.
    std::ofstream(options.config_file, std::ios::binary) << text;
    ::testing::internal::CaptureStderr();
    bool ok = ReadConfig();
    messages = ::testing::internal::GetCapturedStderr();
    return ok;
  }

  std::string dir_;
  std::string messages;
};

// Copies the names out of the global collection in stored order, so a comparison covers order and
// number as well as spelling.
std::vector<std::string> SpeciesNames() {
  std::vector<std::string> names;
  for (const Species& s : collection.species) names.push_back(s.name);
  return names;
}

// A plain function, so that its address fits the pointer Read takes; it runs after the reset.
void MatrixOption() { options.write_matrix = true; }

// `species` is what the collection holds after the read even when `ok` is false: entries read
// before the failing line stay.
struct FileCase {
  const char* what;
  std::string text;
  bool ok;
  std::string messages;
  std::vector<std::string> species;
  void (*set_options)() = nullptr;
};

TEST_F(ConfigFile, LinesSectionsAndFailures) {
  const FileCase cases[] = {
      {"empty file", "", false, "", {}},
      {"comments only", "; a\n  // b\n   \n\n", false, "", {}},
      {"comments before the first header", ";x\n  //y\n  \n[species]\nhuman\n", true, "", {"human"}},
      {"tab before a semicolon is not a comment", "; ok\n\t;x\n[species]\n", false,
       "Invalid configuration line 2\n", {}},
      {"text before the first header", "human\n[species]\n", false, "Invalid configuration line 1\n", {}},
      {"indented header before the first one", " [species]\nhuman\n", false,
       "Invalid configuration line 1\n", {}},
      {"header without closing bracket", "[species]\nhuman\n;c\n[data\n", false,
       "Invalid section 'data' in line 4\n", {"human"}},
      {"text after the last bracket is ignored", "[species]; all\nhuman\n", true, "", {"human"}},
      {"the name runs to the last bracket", "[species] all [of] them\nhuman\n", true, "", {}},
      {"text without bracket after the header", "[species] and more\nhuman\n", true, "", {"human"}},
      {"blanks inside the brackets name another section", "[ species ]\nhuman\n[species]\nmouse\n", true, "",
       {"mouse"}},
      {"unknown sections are skipped unread", "[notes]\n\tanything\nhuman\n[species]\nmouse\n", true, "",
       {"mouse"}},
      {"section names are case-sensitive", "[Species]\nhuman\n", true, "", {}},
      {"species entries", "[species]\n*mouse\nmouse\tfurther text\n\t\t\n  rat\t//old name\n// rat\n", true,
       "", {"mouse", "", "rat"}},
      {"an indented header inside a section is an entry", "[species]\n [data]\n", true, "", {"[data]"}},
      {"a section may come back", "[species]\nhuman\n[data]\n[species]\nmouse\n", true, "",
       {"human", "mouse"}},
      {"last line without line feed is read", "[species]\nhuman\nmouse", true, "", {"human", "mouse"}},
      {"last header without line feed is read", "[species]\nhuman\n[data", false,
       "Invalid section 'data' in line 3\n", {"human"}},
      {"a header alone", "[species]", true, "", {}},
      {"carriage returns stay in the line", "[species]\r\nhuman\r\n", true, "", {"human\r"}},
      {"line feed only after comments", "; c\n; d", false, "", {}},
      {"a long line is read whole", "[species]\n" + std::string(200000, 'x') + "\nmouse\n", true, "",
       {std::string(200000, 'x'), "mouse"}},
      {"-M needs an M entry in a data section", "[data]\nI\ti/*\n[species]\nhuman\n", false,
       "Need to define M folder for matrix output.\n", {}, MatrixOption},
      {"-M with a lower-case m entry", "[data]\nm\tmx/*_*\n[species]\nhuman\n", true, "", {"human"},
       MatrixOption},
      {"-M checks every data section on its own", "[data]\nM\tmx/*_*\n[species]\nhuman\n[data]\nI\ti/*\n",
       false, "Need to define M folder for matrix output.\n", {"human"}, MatrixOption},
      {"-M checks a data section that ends the file", "[species]\nhuman\n[data]\nI\ti/*", false,
       "Need to define M folder for matrix output.\n", {"human"}, MatrixOption},
      {"-M with no data section at all", "[species]\nhuman\n", true, "", {"human"}, MatrixOption},
      {"no M entry needed without -M", "[data]\nI\ti/*\n", true, "", {}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.text, c.set_options), c.ok);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(SpeciesNames(), c.species);
    // Holds for failed reads too, so n_species must be kept in step with the vector and not just
    // set at a successful end.
    EXPECT_EQ(collection.n_species, static_cast<int32_t>(collection.species.size()));
    for (const Species& s : collection.species) {
      // A species starts with two field columns, both -1, and without columns or genes, since
      // reading the configuration opens no gene file.
      EXPECT_EQ(s.field_column, (std::vector<int32_t>{-1, -1}));
      EXPECT_TRUE(s.columns.empty() && s.column_field.empty() && s.genes.empty());
    }
  }
}

TEST_F(ConfigFile, MissingFileOrDirectory) {
  options = Options();
  collection = Collection();
  options.config_file = dir_ + "/none.ini";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadConfig());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Can't open " + dir_ + "/none.ini\n");

  // A directory opens but cannot be read: a read error, without a message.
  options = Options();
  // Starts again from a fresh state, so that nothing from the missing-file read can affect this
  // one.
  collection = Collection();
  options.config_file = dir_;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ReadConfig());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// `strings` has twelve places in the order the test collects them; a kind with no entry leaves its
// places empty.
struct DataCase {
  const char* what;
  std::string entries;  // lines of a [data] section
  std::vector<std::string> strings;  // info folder/ext, orth folder/ext, para folder/ext,
                                     // score folder/sep/ext, matrix folder/sep/ext
};

TEST_F(ConfigFile, DataPatterns) {
  const DataCase cases[] = {
      {"every kind", "I\tinfo/*.txt\nO\torth/*.orth\nP\tpara/*\nA\tscores/*_*.tab\nM\tmx/*-*.mx\n",
       {"info/", ".txt", "orth/", ".orth", "para/", "", "scores/", "_", ".tab", "mx/", "-", ".mx"}},
      {"only the first letter counts, in either case", "info\ti/*.g\nhomologs\th/*.h\npx\tp*\na\t*__*\nmat\t*\n",
       {"i/", ".g", "h/", ".h", "p", "", "", "__", "", "", "", ""}},
      {"H and O set the same strings; the later entry wins", "H\th/*.h\nO\to/*.o\n",
       {"", "", "o/", ".o", "", "", "", "", "", "", "", ""}},
      {"other letters are ignored", "X\tx/*\n1\ty/*\n\tI\ti/*\n",
       {"i/", "", "", "", "", "", "", "", "", "", "", ""}},
      {"no asterisk: the whole pattern is the suffix", "I\tgenes.tsv\nA\t.scores\n",
       {"", "genes.tsv", "", "", "", "", "", "", ".scores", "", "", ""}},
      {"adjacent or single asterisks leave the middle empty", "A\ts/**.t\nM\tm/*.m\n",
       {"", "", "", "", "", "", "s/", "", ".t", "m/", "", ".m"}},
      {"blanks do not separate fields: the pattern is empty", "I\ti/*.t\nI i/*.u\n",
       {"", "", "", "", "", "", "", "", "", "", "", ""}},
      {"a pattern that is a comment field is empty", "P\tp/*.p\nP\t//p/*.q\n",
       {"", "", "", "", "", "", "", "", "", "", "", ""}},
      {"empty fields are passed over", "I\t\t  i/*.t \t// note\n",
       {"i/", ".t ", "", "", "", "", "", "", "", "", "", ""}},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Read("[data]\n" + c.entries));
    std::vector<std::string> strings = {
        options.info_folder,  options.info_ext,   options.orth_folder,   options.orth_ext,
        options.para_folder,  options.para_ext,   options.score_folder,  options.score_sep,
        options.score_ext,    options.matrix_folder, options.matrix_sep, options.matrix_ext};
    // Comparing all twelve at once also shows an entry that writes into another kind's strings.
    EXPECT_EQ(strings, c.strings);
  }
}

// A name ends at the tab and loses its leading blanks but keeps trailing ones, hence "Gene stable
// ID " with a blank. Names add up across [fields] sections, so "Third" in the second section is
// one too many and is dropped.
TEST_F(ConfigFile, FieldsKeepTheFirstTwoNames) {
  EXPECT_TRUE(Read("[fields]\nProtein stable ID\tcomment\n  Gene stable ID \n[x]\n[fields]\nThird\n"));
  EXPECT_EQ(options.fields, (std::vector<std::string>{"Protein stable ID", "Gene stable ID "}));
  EXPECT_TRUE(Read("[fields]\nProtein stable ID\n"));
  EXPECT_EQ(options.fields, (std::vector<std::string>{"Protein stable ID"}));
}

// Sets the value together with its flag. 0.25 is neither the default 1e-10 nor the file's 1e-5, so
// the result tells which source won.
void EvalOption() {
  options.eval = 0.25;
  options.eval_set = true;
}
void WeightOptions() {
  options.orth_weight = 0.75;
  options.orth_set = true;
  options.para_weight = 0.125;
  options.para_set = true;
}

// The member `options` is a function pointer that hides the global of that name only inside this
// struct; the test reaches it as c.options.
struct AddCase {
  const char* what;
  std::string entries;  // lines of an [add] section
  double eval, orth, para;
  void (*options)() = nullptr;
};

// A number is read as far as it goes: " 2e-3x" gives 0.002 and "0x1A" gives 0. Text that yields no
// number, such as "abc", "1e" or the too large "1e999", leaves the earlier value, whereas "1e-400"
// underflows and does store 0.
TEST_F(ConfigFile, AddThresholds) {
  const AddCase cases[] = {
      {"defaults without entries", "", 1e-10, 0.5, 0.5},
      {"all three", "EVAL\t1e-5\nORTH\t0.3\nPARA\t0.7\n", 1e-5, 0.3, 0.7},
      {"four characters decide", "EVALUE\t1e-3\nORTHOLOGY\t0.25\nPARAx\t.5e-1\n", 1e-3, 0.25, 0.05},
      {"keys are case-sensitive and need four characters", "eval\t1\nEVA\t1\nORT\t1\nPara\t1\n", 1e-10, 0.5,
       0.5},
      {"the later entry wins", "EVAL\t1e-5\nEVAL\t1e-7\n", 1e-7, 0.5, 0.5},
      {"a value that is not a number changes nothing", "EVAL\tabc\nORTH\t\nPARA\t//0.9\n", 1e-10, 0.5, 0.5},
      {"numbers are read as a stream reads them", "EVAL\t 2e-3x\nORTH\t1e\nPARA\t0x1A\n", 2e-3, 0.5, 0.0},
      {"out of range fails, underflow is zero", "EVAL\t1e999\nORTH\t1e-400\n", 1e-10, 0.0, 0.5},
      {"-E wins over EVAL", "EVAL\t1e-5\nORTH\t0.3\n", 0.25, 0.3, 0.5, EvalOption},
      {"-O and -P win over ORTH and PARA", "EVAL\t1e-5\nORTH\t0.3\nPARA\t0.7\n", 1e-5, 0.75, 0.125,
       WeightOptions},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The read succeeds in every case: an unusable threshold is passed over without failing the
    // file.
    EXPECT_TRUE(Read("[add]\n" + c.entries, c.options));
    // Compared exactly, without tolerance: the parsed text must give the same double as the
    // literal in the table.
    EXPECT_EQ(options.eval, c.eval);
    EXPECT_EQ(options.orth_weight, c.orth);
    EXPECT_EQ(options.para_weight, c.para);
  }
}

}  // namespace
