// The switch's line against a table of panel.cfg shapes: where it goes, its number, its line
// end, and that taking it out gives back the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "tools/panel_edit/panel_text.h"

namespace {

const char kClient[] = "tandemix_client!Tandemix 2004 Client, 10, 10, 22, 38";
const char kServer[] = "tandemix_server!Tandemix 2004 Server, 10, 10, 22, 38";

PanelEditOutcome Add(const std::string& in, PanelModule module, std::string* out, int* number) {
  std::string buffer(in.size() + kPanelLineRoom, '\0');
  size_t size = 0;
  PanelEditOutcome outcome = AddSwitchLine(in.data(), in.size(), module, &buffer[0], &size, number);
  out->assign(buffer.data(), outcome == kPanelChanged ? size : 0);
  return outcome;
}

PanelEditOutcome Remove(const std::string& in, PanelModule module, std::string* out) {
  std::string buffer(in.size() + 1, '\0');
  size_t size = 0;
  PanelEditOutcome outcome = RemoveSwitchLine(in.data(), in.size(), module, &buffer[0], &size);
  out->assign(buffer.data(), outcome == kPanelChanged ? size : 0);
  return outcome;
}

struct Shape {
  const char* name;
  PanelModule module;
  std::string before;
  std::string after; // the file once the line is in
  int number;
};

const Shape kShapes[] = {
    {"lf_three_gauges", kPanelClient,
     "[Window00]\nfile=panel.bmp\ngauge00=a!b, 0, 0\ngauge01=a!c, 1, 1\ngauge02=a!d, 2, 2\n\n"
     "[Window01]\ngauge00=e!f, 0, 0\n",
     "[Window00]\nfile=panel.bmp\ngauge00=a!b, 0, 0\ngauge01=a!c, 1, 1\ngauge02=a!d, 2, 2\n" +
         std::string("gauge03=") + kClient + "\n\n[Window01]\ngauge00=e!f, 0, 0\n",
     3},
    {"crlf_server", kPanelServer,
     "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\ngauge00=a!b, 0, 0\r\n"
     "gauge26=a!c, 1, 1\r\n\r\n",
     "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\ngauge00=a!b, 0, 0\r\n"
     "gauge26=a!c, 1, 1\r\ngauge27=" +
         std::string(kServer) + "\r\n\r\n",
     27},
    {"comments_do_not_count", kPanelClient,
     "// main panel\n[Window00]\n; old lights\n//gauge40=x!y, 0, 0\ngauge04=a!b, 0, 0 // "
     "clock\n// end of gauges\n",
     "// main panel\n[Window00]\n; old lights\n//gauge40=x!y, 0, 0\ngauge04=a!b, 0, 0 // "
     "clock\ngauge05=" +
         std::string(kClient) + "\n// end of gauges\n",
     5},
    {"several_windows_only_window00", kPanelClient,
     "[Window01]\ngauge00=a!b, 0, 0\ngauge50=a!b, 0, 0\n[Window00]\ngauge00=a!b, 0, 0\n"
     "[Window02]\ngauge70=a!b, 0, 0\n",
     "[Window01]\ngauge00=a!b, 0, 0\ngauge50=a!b, 0, 0\n[Window00]\ngauge00=a!b, 0, 0\ngauge01=" +
         std::string(kClient) + "\n[Window02]\ngauge70=a!b, 0, 0\n",
     1},
    {"gaps_take_the_highest", kPanelClient,
     "[Window00]\ngauge00=a!b, 0, 0\ngauge09=a!b, 0, 0\ngauge03=a!b, 0, 0\nsize_mm=640\n",
     "[Window00]\ngauge00=a!b, 0, 0\ngauge09=a!b, 0, 0\ngauge03=a!b, 0, 0\ngauge10=" +
         std::string(kClient) + "\nsize_mm=640\n",
     10},
    {"no_gauge_lines_yet", kPanelServer,
     "[Window00]\r\nfile=panel.bmp\r\nsize_mm=640\r\n\r\n[Window01]\r\nfile=radio.bmp\r\n",
     "[Window00]\r\nfile=panel.bmp\r\nsize_mm=640\r\ngauge00=" + std::string(kServer) +
         "\r\n\r\n[Window01]\r\nfile=radio.bmp\r\n",
     0},
    {"no_last_line_end", kPanelClient, "[Window00]\r\ngauge00=a!b, 0, 0\r\ngauge01=a!b, 0, 0",
     "[Window00]\r\ngauge00=a!b, 0, 0\r\ngauge01=a!b, 0, 0\r\ngauge02=" + std::string(kClient), 2},
    {"lf_no_last_line_end", kPanelServer, "[Window00]\ngauge00=a!b, 0, 0",
     "[Window00]\ngauge00=a!b, 0, 0\ngauge01=" + std::string(kServer), 1},
    {"header_alone_at_the_end", kPanelClient, "[Window00]",
     "[Window00]\r\ngauge00=" + std::string(kClient), 0},
    {"case_and_blanks", kPanelClient, "[WINDOW00]\n  Gauge07 = a!b, 0, 0\n\t\n",
     "[WINDOW00]\n  Gauge07 = a!b, 0, 0\ngauge08=" + std::string(kClient) + "\n\t\n", 8},
};

class PanelShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(PanelShapes, AddsOneLineNumberedAboveTheHighest) {
  const Shape& shape = GetParam();
  std::string added;
  int number = -2;
  ASSERT_EQ(Add(shape.before, shape.module, &added, &number), kPanelChanged);
  EXPECT_EQ(added, shape.after);
  EXPECT_EQ(number, shape.number);
}

TEST_P(PanelShapes, SecondAddChangesNothing) {
  const Shape& shape = GetParam();
  std::string again;
  int number;
  EXPECT_EQ(Add(shape.after, shape.module, &again, &number), kPanelUnchanged);
}

TEST_P(PanelShapes, RemoveGivesBackTheSameBytes) {
  const Shape& shape = GetParam();
  std::string removed;
  ASSERT_EQ(Remove(shape.after, shape.module, &removed), kPanelChanged);
  EXPECT_EQ(removed, shape.before);
  std::string again;
  EXPECT_EQ(Remove(shape.before, shape.module, &again), kPanelUnchanged);
}

INSTANTIATE_TEST_SUITE_P(Table, PanelShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

TEST(PanelEdit, RemoveKeepsLaterEditsAndAMovedSwitch) {
  std::string before = "[Window00]\ngauge00=a!b, 0, 0\n[Window01]\ngauge00=c!d, 0, 0\n";
  std::string added;
  int number;
  ASSERT_EQ(Add(before, kPanelClient, &added, &number), kPanelChanged);
  // Later the user moves the switch and adds a gauge of another window.
  std::string edited = added;
  edited.replace(edited.find(", 10, 10,"), 9, ", 300, 40,");
  edited += "gauge01=e!f, 5, 5\n";
  std::string removed;
  ASSERT_EQ(Remove(edited, kPanelClient, &removed), kPanelChanged);
  EXPECT_EQ(removed, before + "gauge01=e!f, 5, 5\n");
}

TEST(PanelEdit, OtherModulesSwitchIsRefusedAndKept) {
  std::string withServer = "[Window00]\ngauge00=" + std::string(kServer) + "\n";
  std::string out;
  int number;
  EXPECT_EQ(Add(withServer, kPanelClient, &out, &number), kPanelOtherModule);
  EXPECT_EQ(Remove(withServer, kPanelClient, &out), kPanelUnchanged);
}

TEST(PanelEdit, WithoutWindow00NothingIsAdded) {
  std::string out;
  int number;
  EXPECT_EQ(Add("[fltsim]\nalias=c172\\panel\n", kPanelClient, &out, &number), kPanelNoWindow00);
  EXPECT_EQ(Add("", kPanelClient, &out, &number), kPanelNoWindow00);
  EXPECT_EQ(Remove("[Window01]\ngauge00=" + std::string(kClient) + "\n", kPanelClient, &out),
            kPanelNoWindow00);
}

TEST(PanelEdit, FindsTheAlias) {
  const std::string text = "// shares a panel\r\n[fltsim]\r\nalias = Beech_Baron_58\\panel \r\n";
  char alias[64];
  ASSERT_TRUE(FindPanelAlias(text.data(), text.size(), alias, sizeof alias));
  EXPECT_STREQ(alias, "Beech_Baron_58\\panel");
  EXPECT_FALSE(FindPanelAlias(text.data(), text.size(), alias, 5)); // no room: no alias
  const std::string none = "[Window00]\ngauge00=a!b\n//alias=x\n";
  EXPECT_FALSE(FindPanelAlias(none.data(), none.size(), alias, sizeof alias));
}

} // namespace
