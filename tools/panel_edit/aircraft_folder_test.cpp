// Aircraft folders: the panel folders aircraft.cfg gives its variants, each panel.cfg once, the
// lines the setup reads, the exit codes, and the list of aircraft with their titles.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_checks.h"
#include "tools/panel_edit/aircraft_folder.h"
#include "tools/panel_edit/aircraft_text.h"

namespace {

struct VariantsCase {
  const char* name;
  std::string text;
  int variants;
  std::vector<std::string> folders;
  const char* title;
};

// Failures name the row.
void PrintTo(const VariantsCase& row, std::ostream* os) { *os << row.name; }

const VariantsCase kVariants[] = {
    {"panel_values",
     "[fltsim.0]\r\ntitle=Cessna 172\r\npanel=\r\n[fltsim.1]\r\ntitle=Floats\r\n"
     "panel=1\r\n[fltsim.2]\r\npanel=\"\"\r\n[fltsim.3]\r\npanel=1 // as the floats\r\n"
     "[fltsim.4]\r\npanel=\"ifr\"\r\n",
     5,
     {"panel", "panel.1", "panel.ifr"},
     "Cessna 172"},
    {"no_panel_key_is_the_panel_folder",
     "[fltsim.0]\ntitle=Glider\n[fltsim.1]\npanel=VC\n",
     2,
     {"panel", "panel.VC"},
     "Glider"},
    {"case_makes_no_other_folder",
     "[fltsim.0]\npanel=Pro\n[fltsim.1]\npanel=pro\n",
     2,
     {"panel.Pro"},
     ""},
    {"mark_blanks_comment",
     "\xEF\xBB\xBF[ fltsim.0 ]\ntitle = Piper Cub // yellow\n",
     1,
     {"panel"},
     "Piper Cub"},
    {"first_in_the_file_gives_the_title",
     "[General]\ntitle=not a variant\n[fltsim.1]\ntitle=Second\n[fltsim.0]\ntitle=First\n"
     "[fltsim]\npanel=x\n[fltsim.a]\npanel=y\n",
     2,
     {"panel"},
     "Second"},
    {"no_variant", "[General]\natc_type=CESSNA\n", 0, {}, ""},
};

class AircraftVariantsTable : public ::testing::TestWithParam<VariantsCase> {};

TEST_P(AircraftVariantsTable, ReadsTheFoldersAndTheTitle) {
  const VariantsCase& c = GetParam();
  AircraftVariants v;
  ReadAircraftVariants(c.text.data(), c.text.size(), &v);
  EXPECT_EQ(v.variantCount, c.variants);
  std::vector<std::string> folders(v.folders, v.folders + v.folderCount);
  EXPECT_EQ(folders, c.folders);
  EXPECT_STREQ(v.title, c.title);
  EXPECT_FALSE(v.folderTooLong);
}

INSTANTIATE_TEST_SUITE_P(Table, AircraftVariantsTable, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<VariantsCase>& info) {
                           return std::string(info.param.name);
                         });

void KeepLine(void* context, const char* line) {
  ((std::vector<std::string>*)context)->push_back(line);
}

class AircraftFolders : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = test_support::MakeTempFolder("aircraft-folder");
    ASSERT_FALSE(root_.empty());
    aircraft_ = root_ + "/Aircraft";
  }
  void TearDown() override { ASSERT_TRUE(test_support::RemoveFolder(root_)) << root_; }
  // Files under Aircraft/, by their path there.
  void Make(const std::map<std::string, std::string>& files) {
    for (const auto& file : files) {
      std::string path = aircraft_ + "/" + file.first;
      std::string command = "mkdir -p \"$(dirname '" + path + "')\"";
      ASSERT_EQ(system(command.c_str()), 0);
      test_support::WriteWholeFile(path, file.second);
    }
  }
  void MakeFolder(const std::string& name) {
    ASSERT_EQ(mkdir((aircraft_ + "/" + name).c_str(), 0755), 0) << name;
  }
  std::string Read(const std::string& file) {
    return test_support::ReadWholeFile(aircraft_ + "/" + file);
  }
  // The lines, with the Aircraft folder's path cut to "A".
  std::vector<std::string> Edit(const std::string& plane, PanelCommand command, int* code) {
    std::vector<std::string> lines;
    *code = EditAircraftFolder((aircraft_ + "/" + plane).c_str(), command, kPanelClient, KeepLine,
                               &lines);
    return Short(lines);
  }
  std::vector<std::string> List(int* code) {
    std::vector<std::string> lines;
    *code = ListAircraft(aircraft_.c_str(), KeepLine, &lines);
    return Short(lines);
  }
  std::vector<std::string> Short(std::vector<std::string> lines) {
    for (std::string& line : lines)
      for (size_t at; (at = line.find(aircraft_)) != std::string::npos;)
        line.replace(at, aircraft_.size(), "A");
    return lines;
  }

  std::string root_;
  std::string aircraft_;
};

const char kMain[] = "[Window Titles]\r\nWindow00=Main Panel\r\n\r\n[Window00]\r\nfile=p.bmp\r\n"
                     "ident=MAIN_PANEL\r\ngauge00=a!b, 0, 0\r\n";
const char kVirtualCockpit[] = "[VCockpit01]\nfile=vc.bmp\ngauge00=a!b, 0, 0\n";
const char kGap[] = "[Window00]\nfile=p.bmp\ngauge00=a!b\ngauge02=a!c\n";

// One aircraft, an add and a removal: the lines of each (a line is matched by its beginning and
// one part of what it says) and the exit codes; the removal gives every file back.
struct FolderCase {
  const char* name;
  std::map<std::string, std::string> files;
  int addCode;
  std::vector<std::pair<std::string, std::string>> addLines;
  int removeCode;
  std::vector<std::pair<std::string, std::string>> removeLines;
};

// Failures name the row.
void PrintTo(const FolderCase& row, std::ostream* os) { *os << row.name; }

const FolderCase kFolders[] = {
    {"two_panel_folders",
     {{"c172/aircraft.cfg", "[fltsim.0]\ntitle=Cessna\npanel=\n[fltsim.1]\ntitle=VC\npanel=1\n"},
      {"c172/panel/panel.cfg", kMain},
      {"c172/panel.1/panel.cfg", kVirtualCockpit}},
     0,
     {{"OK: A/c172/panel/panel.cfg: ", "gauge01 in [Window00] (Main Panel)"},
      {"OK: A/c172/panel.1/panel.cfg: ", "gauge00 in [Window00] (Tandemix 2004 Client), a window "
                                         "of its own"}},
     0,
     {{"OK: A/c172/panel/panel.cfg: ", "gauge01 taken out of [Window00] (Main Panel)"},
      {"OK: A/c172/panel.1/panel.cfg: ", "the switch's own window, taken away"}}},
    {"variants_sharing_one_panel_cfg",
     {{"b58/aircraft.cfg", "[fltsim.0]\npanel=\n[fltsim.1]\npanel=ifr\n"},
      {"b58/panel/panel.cfg", kMain},
      {"b58/panel.ifr/panel.cfg", "[fltsim]\nalias=b58\\panel // the same panel\n"}},
     0,
     {{"OK: A/b58/panel/panel.cfg: ", "gauge01"}},
     0,
     {{"OK: A/b58/panel/panel.cfg: ", "gauge01 taken out"}}},
    {"variant_panel_folder_missing",
     {{"dc3/aircraft.cfg", "[fltsim.0]\npanel=\n[fltsim.1]\npanel=2\n"},
      {"dc3/panel/panel.cfg", kMain}},
     3,
     {{"OK: A/dc3/panel/panel.cfg: ", "gauge01"},
      {"FAILED: A/dc3/panel.2/panel.cfg: ", "no panel.cfg, yet aircraft.cfg gives a variant the "
                                            "panel folder panel.2. Put the panel folder back"}},
     0,
     {{"OK: A/dc3/panel/panel.cfg: ", "taken out"},
      {"UNCHANGED: A/dc3/panel.2/panel.cfg: ", "no panel.cfg"}}},
    {"gap_refused_other_done",
     {{"twin/aircraft.cfg", "[fltsim.0]\npanel=\n[fltsim.1]\npanel=1\n"},
      {"twin/panel/panel.cfg", kGap},
      {"twin/panel.1/panel.cfg", kMain}},
     3,
     {{"FAILED: A/twin/panel/panel.cfg: ", "gauge02 in [Window00] is never read: the simulator "
                                           "stops at the missing gauge01. Number"},
      {"OK: A/twin/panel.1/panel.cfg: ", "gauge01"}},
     0,
     {{"UNCHANGED: A/twin/panel/panel.cfg: ", "no switch"},
      {"OK: A/twin/panel.1/panel.cfg: ", "taken out"}}},
    {"no_aircraft_cfg",
     {{"loose/panel/panel.cfg", kMain}},
     3,
     {{"FAILED: A/loose: ", "no aircraft.cfg, so it is no aircraft. Choose"}},
     3,
     {{"FAILED: A/loose: ", "no aircraft.cfg"}}},
    {"no_variant",
     {{"odd/aircraft.cfg", "[General]\n"}, {"odd/panel/panel.cfg", kMain}},
     3,
     {{"FAILED: A/odd: ", "no [fltsim.N] section"}},
     3,
     {{"FAILED: A/odd: ", "no [fltsim.N] section"}}},
};

class AircraftFolderTable : public AircraftFolders,
                            public ::testing::WithParamInterface<FolderCase> {};

void ExpectLines(const std::vector<std::string>& lines,
                 const std::vector<std::pair<std::string, std::string>>& expected) {
  ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].compare(0, expected[i].first.size(), expected[i].first), 0) << lines[i];
    EXPECT_NE(lines[i].find(expected[i].second), std::string::npos) << lines[i];
  }
}

TEST_P(AircraftFolderTable, AddsToEveryPanelOnceAndRemovesToTheByte) {
  const FolderCase& c = GetParam();
  Make(c.files);
  std::string plane = c.files.begin()->first.substr(0, c.files.begin()->first.find('/'));
  int code = -1;
  ExpectLines(Edit(plane, kPanelAdd, &code), c.addLines);
  EXPECT_EQ(code, c.addCode);
  // A second add finds every switch in place and changes nothing.
  std::vector<std::string> again = Edit(plane, kPanelAdd, &code);
  EXPECT_EQ(code, c.addCode == 0 ? 1 : c.addCode);
  for (const std::string& line : again)
    EXPECT_NE(line.compare(0, 3, "OK:"), 0) << line;
  ExpectLines(Edit(plane, kPanelRemove, &code), c.removeLines);
  EXPECT_EQ(code, c.removeCode);
  for (const auto& file : c.files)
    EXPECT_EQ(Read(file.first), file.second) << file.first;
}

INSTANTIATE_TEST_SUITE_P(Table, AircraftFolderTable, ::testing::ValuesIn(kFolders),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(AircraftFolders, ListShowsTitlesAndWhatCannotBeDone) {
  Make({{"A340/aircraft.cfg", "[fltsim.0]\ntitle=Airbus\tA340\n"},
        {"A340/panel/panel.cfg", kMain},
        {"b737/aircraft.cfg", "[fltsim.0]\ntitle=Boeing 737-400\n"},
        {"b737/panel/panel.cfg", kGap},
        {"c172/aircraft.cfg", "[fltsim.0]\r\ntitle=Cessna Skyhawk // 172SP\r\n"},
        {"c172/panel/panel.cfg", kMain},
        {"dr400/aircraft.cfg", "[fltsim.0]\ntitle=Robin\n"},
        {"extra/aircraft.cfg", "[fltsim.0]\ntitle=Extra 300\n"},
        {"extra/panel/panel.cfg", kMain},
        {"glider/aircraft.cfg", "[fltsim.0]\ntitle=Glider\n"},
        {"glider/panel/panel.cfg", kVirtualCockpit},
        {"se\xC3\xB1or/aircraft.cfg", "[fltsim.0]\ntitle=Latin\n"},
        {"se\xC3\xB1or/panel/panel.cfg", kMain},
        {"\xD0\x90\xD0\xBD-2/aircraft.cfg", "[fltsim.0]\ntitle=Antonov\n"},
        {"\xD0\x90\xD0\xBD-2/panel/panel.cfg", kMain}});
  MakeFolder("nothing");
  Make({{"readme.txt", "not an aircraft\n"}});
  ASSERT_EQ(chmod((aircraft_ + "/extra/panel/panel.cfg").c_str(), 0444), 0);
  int code = -1;
  std::vector<std::string> lines = List(&code);
  EXPECT_EQ(code, 0);
  std::vector<std::pair<std::string, std::string>> expected = {
      {"A340\tAirbus A340\tok", ""},
      {"b737\tBoeing 737-400\tcannot: A/b737/panel/panel.cfg: gauge02 in [Window00] is never read",
       ""},
      {"c172\tCessna Skyhawk\tok", ""},
      {"dr400\tRobin\tcannot: A/dr400/panel/panel.cfg: there is no panel.cfg", ""},
      {"extra\tExtra 300\tcannot: A/extra/panel/panel.cfg: the file is read-only. Clear", ""},
      {"glider\tGlider\tok", ""},
      {"nothing\t\tcannot: it holds no aircraft.cfg", ""},
      {"se\xC3\xB1or\tLatin\tok", ""},
      {"\xD0\x90\xD0\xBD-2\t\tcannot: its folder name has letters this Windows' ANSI code page "
       "cannot spell",
       ""},
  };
  ExpectLines(lines, expected);
  for (const std::string& line : lines) {
    if (line.find("\tok") != std::string::npos) {
      EXPECT_EQ(line.substr(line.size() - 3), "\tok");
    }
  }
  // A check writes nothing.
  EXPECT_EQ(Read("c172/panel/panel.cfg"), kMain);
  EXPECT_EQ(Read("glider/panel/panel.cfg"), kVirtualCockpit);
  EXPECT_FALSE(test_support::FileExists(aircraft_ + "/c172/panel/panel.cfg.before-tandemix"));
}

TEST_F(AircraftFolders, ListOfAFolderThatIsNotThere) {
  int code = -1;
  std::vector<std::string> lines;
  code = ListAircraft((root_ + "/none").c_str(), KeepLine, &lines);
  EXPECT_EQ(code, 3);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].compare(0, 8, "FAILED: "), 0) << lines[0];
  EXPECT_NE(lines[0].find("cannot be listed. Choose"), std::string::npos) << lines[0];
}

// The program as the setup runs it: its arguments, its one line per panel.cfg, its exit codes.
struct CommandCase {
  const char* name;
  std::string arguments; // A stands for the Aircraft folder
  int code;
  std::string output; // the whole output, A for the Aircraft folder
};

const CommandCase kCommands[] = {
    {"no_arguments", "", 2,
     "usage: tandemix-panel-edit add|remove server|client AIRCRAFT_FOLDER|PANEL_CFG\n"
     "       tandemix-panel-edit list AIRCRAFT_ROOT\n"},
    {"unknown_role", "add master A/c172", 2, ""},
    {"file_form_prints_the_path", "add client A/c172/panel/panel.cfg", 0,
     "A/c172/panel/panel.cfg\n"},
    {"file_form_again", "add client A/c172/panel/panel.cfg", 1, "A/c172/panel/panel.cfg\n"},
    {"file_form_other_role_refused", "add server A/c172/panel/panel.cfg", 3,
     "A/c172/panel/panel.cfg: it already carries the other module's switch (gauge01 in "
     "[Window00] (Main Panel)), and one PC runs one of the two. Take that one off first "
     "(uninstall it, or choose that role here)\n"},
    {"folder_form_nothing_to_change", "add client A/c172", 1,
     "UNCHANGED: A/c172/panel/panel.cfg: the switch is already there: gauge01 in [Window00] "
     "(Main Panel)\n"},
    {"folder_form_removes", "remove client A/c172", 0,
     "OK: A/c172/panel/panel.cfg: gauge01 taken out of [Window00] (Main Panel)\n"},
    {"folder_form_adds", "add server A/c172", 0,
     "OK: A/c172/panel/panel.cfg: gauge01 in [Window00] (Main Panel)\n"},
    {"list", "list A", 0, "c172\tCessna\tok\n"},
};

TEST_F(AircraftFolders, CommandLineAsTheSetupReadsIt) {
  Make({{"c172/aircraft.cfg", "[fltsim.0]\ntitle=Cessna\n"}, {"c172/panel/panel.cfg", kMain}});
  // In order: each row starts from the file the row before left.
  for (const CommandCase& c : kCommands) {
    std::string command = TANDEMIX_PANEL_EDIT;
    std::string word;
    for (size_t at = 0; at <= c.arguments.size(); ++at) {
      if (at < c.arguments.size() && c.arguments[at] != ' ') {
        word += c.arguments[at];
        continue;
      }
      if (word == "A" || word.compare(0, 2, "A/") == 0) word.replace(0, 1, aircraft_);
      if (!word.empty()) command += " '" + word + "'";
      word.clear();
    }
    FILE* out = popen(command.c_str(), "r");
    ASSERT_TRUE(out != NULL) << c.name;
    std::string output = test_support::ReadRestOfFile(out);
    int status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << c.name;
    if (c.code != 2 || !c.output.empty()) {
      std::vector<std::string> shortened = Short({output});
      EXPECT_EQ(shortened[0], c.output) << c.name;
    }
  }
}

} // namespace
