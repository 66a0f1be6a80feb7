// The switch against tables of panel.cfg shapes: the window it goes to, its number, its line
// end, and that taking it out gives back the same bytes; then the removals after the user's own
// edits, and the shapes that are refused.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "tools/panel_edit/panel_text.h"

namespace {

// What follows gaugeNN= on the line the add writes: the gauge, then its place 10, 10 and its size
// 22, 38. The tests compare whole files byte for byte, so a blank changed here or in the edit
// makes the rows fail.
const char kClient[] = "tandemix_client!Tandemix 2004 Client, 10, 10, 22, 38";
const char kServer[] = "tandemix_server!Tandemix 2004 Server, 10, 10, 22, 38";
// The comment line expected inside a window or a [Window Titles] section that the add made itself.
// Where the file already had titles, only the title line goes in and the mark stays out of that
// section. The removal rows depend on it: a marked section may go as a whole once nothing of the
// user's is left in it.
const char kMark[] = "// Tandemix 2004: added with the switch, taken away with it";

// Gives AddSwitchLine an output buffer of the promised size and hands the result back as a string.
// For an outcome other than kPanelChanged the string is emptied, whatever the call left in the
// buffer, so a test can compare with "" to see that nothing was added.
PanelEditOutcome Add(const std::string& in, PanelModule module, std::string* out,
                     PanelEditReport* report) {
  // The input's size plus kPanelEditRoom is the least the header asks for; the room has to cover a
  // window of the switch's own, its title and a new titles section.
  std::string buffer(in.size() + kPanelEditRoom, '\0');
  size_t size = 0;
  PanelEditOutcome outcome = AddSwitchLine(in.data(), in.size(), module, &buffer[0], &size, report);
  out->assign(buffer.data(), outcome == kPanelChanged ? size : 0);
  return outcome;
}

// The counterpart of Add, with the same rule that out is empty unless the text changed. A removal
// only shortens the text, so no extra room is needed.
PanelEditOutcome Remove(const std::string& in, PanelModule module, std::string* out,
                        PanelEditReport* report) {
  // One byte more than the header asks for, so that an empty input still has a buffer with a byte
  // in it.
  std::string buffer(in.size() + 1, '\0');
  size_t size = 0;
  PanelEditOutcome outcome =
      RemoveSwitchLine(in.data(), in.size(), module, &buffer[0], &size, report);
  out->assign(buffer.data(), outcome == kPanelChanged ? size : 0);
  return outcome;
}

// The window of the switch's own, as the simulator is to read it: shown on load, the switch
// alone at its top left.
std::string OwnWindow(const std::string& le, int number, int ident, PanelModule module) {
  char text[512];
  // Each line end but the last is the one passed in, so a row can ask for CRLF, LF or CR. None
  // follows the gauge line: the row adds it when its input ended with one and leaves it off when
  // it did not. The gauge sits at 0, 0 here, not at 10, 10, because the window is exactly as large
  // as the switch, 22 by 38.
  snprintf(text, sizeof text,
           "[Window%02d]%s%s%ssize_mm=22,38%swindow_pos=0.0,0.0%swindow_size=0.030,0.070%s"
           "visible=1%sident=%d%sgauge00=tandemix_%s!Tandemix 2004 %s, 0, 0, 22, 38",
           number, le.c_str(), kMark, le.c_str(), le.c_str(), le.c_str(), le.c_str(), le.c_str(),
           ident, le.c_str(), module == kPanelClient ? "client" : "server",
           module == kPanelClient ? "Client" : "Server");
  return text;
}

// The client's gauge line without a line end, so the rows choose their own. The number has at
// least two digits: 3 gives gauge03= and 12 gives gauge12=.
std::string Client(int number) {
  char key[16];
  snprintf(key, sizeof key, "gauge%02d=", number);
  return key + std::string(kClient);
}

// One row feeds three tests: the add takes before to after, a second add must leave after alone,
// and the removal takes after back to before. A new row therefore has to be a shape that the
// removal can restore in full.
struct Shape {
  // Also the last part of the test's name, so it may hold only letters, digits and underscores and
  // must differ from the other rows.
  const char* name;
  PanelModule module;
  // Held as std::string, so that rows can be joined from pieces such as Client(1) and OwnWindow.
  std::string before;
  std::string after; // the file once the switch is in
  // The NN of the window that must be chosen. In main_panel_hidden Window00 is the main panel but
  // says visible=0, so the answer is 1, the first shown window with a bitmap. In
  // main_by_ident_zero_after_a_shown_popup Window00 is shown too, yet Window01 wins because ident
  // = 0 marks the main panel.
  int window;
  // The next number of the chosen window alone. In comments_do_not_count the line //gauge40 is
  // ignored and gauge00 leads to 1; in only_the_chosen_windows_numbers the 50 and 70 of the other
  // windows play no part.
  int number;
  const char* title;
  // True where no 2D window is shown on load. In every_window_hidden the numbers 0 and 1 are taken
  // by sections and 2 by a title without a section, so the new window is 3; ident 27400 is taken
  // as well, so it gets 27401.
  bool ownWindow;
};

// Failures name the row.
void PrintTo(const Shape& row, std::ostream* os) { *os << row.name; }

// Where a window and a number are named the input says why that one: the rows before the
// window choice name a bitmap or ident=MAIN_PANEL for the window they meant, and number their
// gauges without a gap (their gap shapes are refusal rows below).
const Shape kShapes[] = {
    {"lf_three_gauges", kPanelClient,
     "[Window00]\nfile=panel.bmp\ngauge00=a!b, 0, 0\ngauge01=a!c, 1, 1\ngauge02=a!d, 2, 2\n\n"
     "[Window01]\ngauge00=e!f, 0, 0\n",
     "[Window00]\nfile=panel.bmp\ngauge00=a!b, 0, 0\ngauge01=a!c, 1, 1\ngauge02=a!d, 2, 2\n" +
         Client(3) + "\n\n[Window01]\ngauge00=e!f, 0, 0\n",
     0, 3, "", false},
    {"crlf_server", kPanelServer,
     "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nident=MAIN_PANEL\r\n"
     "gauge00=a!b, 0, 0\r\ngauge01=a!c, 1, 1\r\n\r\n",
     "[Window Titles]\r\nWindow00=Main\r\n\r\n[Window00]\r\nident=MAIN_PANEL\r\n"
     "gauge00=a!b, 0, 0\r\ngauge01=a!c, 1, 1\r\ngauge02=" +
         std::string(kServer) + "\r\n\r\n",
     0, 2, "Main", false},
    {"comments_do_not_count", kPanelClient,
     "// main panel\n[Window00]\nfile=panel.bmp\n; old lights\n//gauge40=x!y, 0, 0\n"
     "gauge00=a!b, 0, 0 // clock\n// end of gauges\n",
     "// main panel\n[Window00]\nfile=panel.bmp\n; old lights\n//gauge40=x!y, 0, 0\n"
     "gauge00=a!b, 0, 0 // clock\n" +
         Client(1) + "\n// end of gauges\n",
     0, 1, "", false},
    {"only_the_chosen_windows_numbers", kPanelClient,
     "[Window01]\ngauge00=a!b, 0, 0\ngauge50=a!b, 0, 0\n[Window00]\nident=MAIN_PANEL\n"
     "gauge00=a!b, 0, 0\n[Window02]\ngauge70=a!b, 0, 0\n",
     "[Window01]\ngauge00=a!b, 0, 0\ngauge50=a!b, 0, 0\n[Window00]\nident=MAIN_PANEL\n"
     "gauge00=a!b, 0, 0\n" +
         Client(1) + "\n[Window02]\ngauge70=a!b, 0, 0\n",
     0, 1, "", false},
    {"no_gauge_lines_yet", kPanelServer,
     "[Window00]\r\nfile=panel.bmp\r\nsize_mm=640\r\n\r\n[Window01]\r\nfile=radio.bmp\r\n",
     "[Window00]\r\nfile=panel.bmp\r\nsize_mm=640\r\ngauge00=" + std::string(kServer) +
         "\r\n\r\n[Window01]\r\nfile=radio.bmp\r\n",
     0, 0, "", false},
    {"no_last_line_end", kPanelClient,
     "[Window00]\r\nfile=p.bmp\r\ngauge00=a!b, 0, 0\r\ngauge01=a!b, 0, 0",
     "[Window00]\r\nfile=p.bmp\r\ngauge00=a!b, 0, 0\r\ngauge01=a!b, 0, 0\r\n" + Client(2), 0, 2, "",
     false},
    {"lf_no_last_line_end", kPanelServer, "[Window00]\nfile=p.bmp\ngauge00=a!b, 0, 0",
     "[Window00]\nfile=p.bmp\ngauge00=a!b, 0, 0\ngauge01=" + std::string(kServer), 0, 1, "", false},
    {"no_gauge_at_the_end", kPanelClient, "[Window00]\r\nfile=panel.bmp",
     "[Window00]\r\nfile=panel.bmp\r\n" + Client(0), 0, 0, "", false},
    {"case_and_blanks", kPanelClient, "[WINDOW00]\n  FILE = p.bmp\n  Gauge00 = a!b, 0, 0\n\t\n",
     "[WINDOW00]\n  FILE = p.bmp\n  Gauge00 = a!b, 0, 0\n" + Client(1) + "\n\t\n", 0, 1, "", false},
    // The window shown when the aircraft loads.
    {"main_panel_hidden", kPanelClient,
     "[Window Titles]\r\nWindow00=Overhead\r\nWindow01=Lower Panel\r\n\r\n[Window00]\r\n"
     "file=upper.bmp\r\nident=MAIN_PANEL\r\nvisible=0\r\ngauge00=a!b, 0, 0\r\n\r\n[Window01]\r\n"
     "file=lower.bmp\r\nident=10\r\ngauge00=c!d, 0, 0\r\n",
     "[Window Titles]\r\nWindow00=Overhead\r\nWindow01=Lower Panel\r\n\r\n[Window00]\r\n"
     "file=upper.bmp\r\nident=MAIN_PANEL\r\nvisible=0\r\ngauge00=a!b, 0, 0\r\n\r\n[Window01]\r\n"
     "file=lower.bmp\r\nident=10\r\ngauge00=c!d, 0, 0\r\n" +
         Client(1) + "\r\n",
     1, 1, "Lower Panel", false},
    {"popup_first", kPanelClient,
     "[Window Titles]\nWindow00=GPS\nWindow01=Main Panel\n\n[Window00]\nfile=gps.bmp\n"
     "ident=GPS_PANEL\nvisible=0\ngauge00=gps!gps, 0, 0\n\n[Window01]\nfile=panel.bmp\n"
     "ident=MAIN_PANEL\ngauge00=a!b, 0, 0\ngauge01=a!c, 0, 0\n\n[Views]\nVIEW_FORWARD_DIR=0\n",
     "[Window Titles]\nWindow00=GPS\nWindow01=Main Panel\n\n[Window00]\nfile=gps.bmp\n"
     "ident=GPS_PANEL\nvisible=0\ngauge00=gps!gps, 0, 0\n\n[Window01]\nfile=panel.bmp\n"
     "ident=MAIN_PANEL\ngauge00=a!b, 0, 0\ngauge01=a!c, 0, 0\n" +
         Client(2) + "\n\n[Views]\nVIEW_FORWARD_DIR=0\n",
     1, 2, "Main Panel", false},
    {"main_by_ident_zero_after_a_shown_popup", kPanelClient,
     "[Window00]\nfile=radio.bmp\nident=RADIO_STACK_PANEL\ngauge00=r!r\n[Window01]\n"
     "file=panel.bmp\nident = 0\ngauge00=a!b\n",
     "[Window00]\nfile=radio.bmp\nident=RADIO_STACK_PANEL\ngauge00=r!r\n[Window01]\n"
     "file=panel.bmp\nident = 0\ngauge00=a!b\n" +
         Client(1) + "\n",
     1, 1, "", false},
    {"shown_window_without_bitmap_passed_over", kPanelClient,
     "[Window00]\nsize_mm=100,50\ngauge00=a!b\n[Window01]\nfile_1024=panel.bmp\ngauge00=c!d\n",
     "[Window00]\nsize_mm=100,50\ngauge00=a!b\n[Window01]\nfile_1024=panel.bmp\ngauge00=c!d\n" +
         Client(1) + "\n",
     1, 1, "", false},
    {"values_with_comments", kPanelClient,
     "[Window00]\nfile=panel.bmp\nident=MAIN_PANEL // the panel\nvisible=0 // the upper half\n"
     "gauge00=a!b\n[Window01]\nfile=lower.bmp // lower half\nvisible=1 // shown\ngauge00=c!d\n",
     "[Window00]\nfile=panel.bmp\nident=MAIN_PANEL // the panel\nvisible=0 // the upper half\n"
     "gauge00=a!b\n[Window01]\nfile=lower.bmp // lower half\nvisible=1 // shown\ngauge00=c!d\n" +
         Client(1) + "\n",
     1, 1, "", false},
    {"byte_order_mark", kPanelClient,
     "\xEF\xBB\xBF[Window Titles]\r\nWindow00=Main Panel\r\n\r\n[Window00]\r\nfile=p.bmp\r\n"
     "ident=MAIN_PANEL\r\ngauge00=a!b\r\n",
     "\xEF\xBB\xBF[Window Titles]\r\nWindow00=Main Panel\r\n\r\n[Window00]\r\nfile=p.bmp\r\n"
     "ident=MAIN_PANEL\r\ngauge00=a!b\r\n" +
         Client(1) + "\r\n",
     0, 1, "Main Panel", false},
    {"byte_order_mark_on_a_window", kPanelClient,
     "\xEF\xBB\xBF[Window00]\nvisible=0\nfile=gps.bmp\n[Window01]\nfile=p.bmp\n",
     "\xEF\xBB\xBF[Window00]\nvisible=0\nfile=gps.bmp\n[Window01]\nfile=p.bmp\n" + Client(0) + "\n",
     1, 0, "", false},
    {"blanks_inside_brackets", kPanelClient,
     "[ Window Titles ]\nWindow00=Main Panel\n[ Window00 ]\nident=MAIN_PANEL\ngauge00=a!b\n",
     "[ Window Titles ]\nWindow00=Main Panel\n[ Window00 ]\nident=MAIN_PANEL\ngauge00=a!b\n" +
         Client(1) + "\n",
     0, 1, "Main Panel", false},
    {"only_the_first_section_of_a_name", kPanelClient,
     "[Window00]\nfile=p.bmp\ngauge00=a!b\n[Window00]\ngauge01=x!y\n",
     "[Window00]\nfile=p.bmp\ngauge00=a!b\n" + Client(1) + "\n[Window00]\ngauge01=x!y\n", 0, 1, "",
     false},
    // No 2D window shown on load: a window of the switch's own.
    {"virtual_cockpit_with_titles", kPanelClient,
     "[Window Titles]\r\n\r\n[VCockpit01]\r\nfile=vc.bmp\r\ngauge00=a!b, 0, 0\r\n",
     "[Window Titles]\r\nWindow00=Tandemix 2004 Client\r\n\r\n[VCockpit01]\r\nfile=vc.bmp\r\n"
     "gauge00=a!b, 0, 0\r\n\r\n" +
         OwnWindow("\r\n", 0, 27400, kPanelClient) + "\r\n",
     0, 0, "Tandemix 2004 Client", true},
    {"virtual_cockpit_without_titles", kPanelServer,
     "[VCockpit01]\r\nfile=vc.bmp\r\ngauge00=a!b, 0, 0\r\n",
     "[VCockpit01]\r\nfile=vc.bmp\r\ngauge00=a!b, 0, 0\r\n\r\n[Window Titles]\r\n" +
         std::string(kMark) + "\r\nWindow00=Tandemix 2004 Server\r\n\r\n" +
         OwnWindow("\r\n", 0, 27400, kPanelServer) + "\r\n",
     0, 0, "Tandemix 2004 Server", true},
    {"virtual_cockpit_lf_no_last_line_end", kPanelClient, "[VCockpit01]\nfile=vc.bmp",
     "[VCockpit01]\nfile=vc.bmp\n\n[Window Titles]\n" + std::string(kMark) +
         "\nWindow00=Tandemix 2004 Client\n\n" + OwnWindow("\n", 0, 27400, kPanelClient),
     0, 0, "Tandemix 2004 Client", true},
    {"own_window_after_a_last_cr_in_an_lf_file", kPanelClient, "[VCockpit01]\nfile=vc.bmp\r",
     "[VCockpit01]\nfile=vc.bmp\r\r[Window Titles]\r" + std::string(kMark) +
         "\rWindow00=Tandemix 2004 Client\r\r" + OwnWindow("\r", 0, 27400, kPanelClient) + "\r",
     0, 0, "Tandemix 2004 Client", true},
    {"titles_last_without_line_end", kPanelClient,
     "[VCockpit01]\nfile=vc.bmp\n[Window Titles]\nWindow00=Overhead",
     "[VCockpit01]\nfile=vc.bmp\n[Window Titles]\nWindow00=Overhead\nWindow01=Tandemix 2004 "
     "Client\n\n" +
         OwnWindow("\n", 1, 27400, kPanelClient),
     1, 0, "Tandemix 2004 Client", true},
    {"every_window_hidden", kPanelClient,
     "[Window Titles]\r\nWindow00=GPS\r\nWindow01=Radios\r\nWindow02=Throttle\r\n\r\n"
     "[Window00]\r\nfile=gps.bmp\r\nvisible=0\r\nident=27400\r\n\r\n[Window01]\r\n"
     "file=radio.bmp\r\nvisible=0\r\nident=MAIN_PANEL\r\n\r\n",
     "[Window Titles]\r\nWindow00=GPS\r\nWindow01=Radios\r\nWindow02=Throttle\r\n"
     "Window03=Tandemix 2004 Client\r\n\r\n[Window00]\r\nfile=gps.bmp\r\nvisible=0\r\n"
     "ident=27400\r\n\r\n[Window01]\r\nfile=radio.bmp\r\nvisible=0\r\nident=MAIN_PANEL\r\n\r\n"
     "\r\n" +
         OwnWindow("\r\n", 3, 27401, kPanelClient) + "\r\n",
     3, 0, "Tandemix 2004 Client", true},
    {"empty_file", kPanelClient, "",
     "[Window Titles]\r\n" + std::string(kMark) + "\r\nWindow00=Tandemix 2004 Client\r\n\r\n" +
         OwnWindow("\r\n", 0, 27400, kPanelClient) + "\r\n",
     0, 0, "Tandemix 2004 Client", true},
};

// Carries no state; it only ties the Shape rows to the tests below.
class PanelShapes : public ::testing::TestWithParam<Shape> {};

// Compares the whole text, not just the new line, so a changed line end or a lost byte elsewhere
// in the file fails as well.
TEST_P(PanelShapes, AddsOneLineToTheWindowShownOnLoad) {
  const Shape& shape = GetParam();
  std::string added;
  PanelEditReport report;
  // ASSERT rather than EXPECT: after another outcome the text is empty and the comparisons below
  // would only add noise.
  ASSERT_EQ(Add(shape.before, shape.module, &added, &report), kPanelChanged);
  EXPECT_EQ(added, shape.after);
  EXPECT_EQ(report.window, shape.window);
  EXPECT_EQ(report.gauge, shape.number);
  EXPECT_STREQ(report.title, shape.title);
  EXPECT_EQ(report.ownWindow, shape.ownWindow);
}

// Starts from the expected text of the row, not from the output of a first add, so this test can
// pass or fail by itself. The report must still name where the existing switch is.
TEST_P(PanelShapes, SecondAddChangesNothing) {
  const Shape& shape = GetParam();
  std::string again;
  PanelEditReport report;
  EXPECT_EQ(Add(shape.after, shape.module, &again, &report), kPanelUnchanged);
  EXPECT_EQ(report.window, shape.window);
  EXPECT_EQ(report.gauge, shape.number);
}

// Equality with before shows that the add left nothing behind: no blank line, title, mark or line
// end. In no_last_line_end the add had to put a CRLF in front of its line, and the removal has to
// take that CRLF away again.
TEST_P(PanelShapes, RemoveGivesBackTheSameBytes) {
  const Shape& shape = GetParam();
  std::string removed;
  PanelEditReport report;
  ASSERT_EQ(Remove(shape.after, shape.module, &removed, &report), kPanelChanged);
  EXPECT_EQ(removed, shape.before);
  EXPECT_EQ(report.window, shape.window);
  EXPECT_EQ(report.ownWindow, shape.ownWindow);
  std::string again;
  // A file that never had the switch must be reported as unchanged. The report is reused here, as
  // its fields are no longer looked at.
  EXPECT_EQ(Remove(shape.before, shape.module, &again, &report), kPanelUnchanged);
}

// Runs the three tests above once for each row. The lambda names each run after its row; without
// it googletest would number them, and a new row in the middle would shift the names.
INSTANTIATE_TEST_SUITE_P(Table, PanelShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::string(info.param.name);
                         });

// The user's edits after the add: the removal takes back the switch and what it added alone.
struct LaterEdit {
  // Becomes part of the test's name, under the same limits as in Shape.
  const char* name;
  std::string edited; // the file with the switch, as the user left it
  // The full text expected after the removal. Here it need not equal the file before the add,
  // since the user's changes have to survive.
  std::string removed;
  // Counts renumbered lines in the switch's window only. In two_digits_kept the switch was
  // gauge09, so gauge10 becomes gauge09 and Gauge11 becomes Gauge10, which makes 2; gauge10 of
  // Window01 stays as it is.
  int movedDown;
  // False as well for a window the add had made, if the user has put a gauge of their own into it:
  // then only the switch's line goes and the window stays, with its title.
  bool ownWindow;
};

// Failures name the row.
void PrintTo(const LaterEdit& row, std::ostream* os) { *os << row.name; }

// The rows hold these rules: a renumbered line keeps its case, its blanks and its count of digits
// (gauge2 becomes gauge1, not gauge01); a titles section made by the add stays while it holds a
// title of the user's; the marked window is found and removed even when the user has already
// deleted the switch's line from it. In two_digits_kept the numbers start at 08, so a gap that
// makes the add refuse does not stop a removal.
const LaterEdit kLaterEdits[] = {
    {"gauge_added_after_the_switch",
     "[Window00]\nfile=p.bmp\ngauge00=a!b\n" + Client(1) + "\ngauge02=user!added, 5, 5\n",
     "[Window00]\nfile=p.bmp\ngauge00=a!b\ngauge01=user!added, 5, 5\n", 1, false},
    {"two_digits_kept",
     "[Window00]\r\nfile=p.bmp\r\ngauge08=a!b\r\n" + Client(9) +
         "\r\ngauge10=u!v\r\n  Gauge11 = u!w\r\n[Window01]\r\ngauge10=x!y\r\n",
     "[Window00]\r\nfile=p.bmp\r\ngauge08=a!b\r\ngauge09=u!v\r\n  Gauge10 = u!w\r\n[Window01]\r\n"
     "gauge10=x!y\r\n",
     2, false},
    {"one_digit_stays_one",
     "[Window00]\nfile=p.bmp\ngauge0=a!b\ngauge1=" + std::string(kClient) + "\ngauge2=u!v",
     "[Window00]\nfile=p.bmp\ngauge0=a!b\ngauge1=u!v", 1, false},
    {"switch_last_without_line_end", "[Window00]\nfile=p.bmp\ngauge00=a!b\n" + Client(1),
     "[Window00]\nfile=p.bmp\ngauge00=a!b", 0, false},
    {"gauge_added_to_the_own_window",
     "[VCockpit01]\nfile=vc.bmp\n\n[Window Titles]\n" + std::string(kMark) +
         "\nWindow00=Tandemix 2004 Client\n\n" + OwnWindow("\n", 0, 27400, kPanelClient) +
         "\ngauge01=user!clock, 0, 40\n",
     "[VCockpit01]\nfile=vc.bmp\n\n[Window Titles]\n" + std::string(kMark) +
         "\nWindow00=Tandemix 2004 Client\n\n[Window00]\n" + kMark +
         "\nsize_mm=22,38\nwindow_pos=0.0,0.0\nwindow_size=0.030,0.070\nvisible=1\n"
         "ident=27400\ngauge00=user!clock, 0, 40\n",
     1, false},
    {"own_window_moved_and_a_section_after_it",
     "[VCockpit01]\nfile=vc.bmp\n\n[Window Titles]\n" + std::string(kMark) +
         "\nWindow00=Tandemix 2004 Client\n\n" + OwnWindow("\n", 0, 27400, kPanelClient) +
         "\n\n[Window01]\nfile=user.bmp\n",
     "[VCockpit01]\nfile=vc.bmp\n\n[Window01]\nfile=user.bmp\n", 0, true},
    {"blank_line_before_the_own_window_gone",
     "[VCockpit01]\r\n[Window Titles]\r\nWindow00=Tandemix 2004 Client\r\nWindow01=Map\r\n" +
         OwnWindow("\r\n", 0, 27400, kPanelClient) + "\r\n",
     "[VCockpit01]\r\n[Window Titles]\r\nWindow01=Map\r\n", 0, true},
    {"title_added_to_the_own_titles",
     "[VCockpit01]\n\n[Window Titles]\n" + std::string(kMark) +
         "\nWindow00=Tandemix 2004 Client\nWindow01=Map\n\n" +
         OwnWindow("\n", 0, 27400, kPanelClient) + "\n",
     "[VCockpit01]\n\n[Window Titles]\n" + std::string(kMark) + "\nWindow01=Map\n", 0, true},
    {"own_window_whose_switch_the_user_deleted",
     "[VCockpit01]\n\n[Window Titles]\n" + std::string(kMark) +
         "\nWindow00=Tandemix 2004 Client\n\n[Window00]\n" + kMark + "\nsize_mm=22,38\n",
     "[VCockpit01]\n", 0, true},
};

class PanelLaterEdits : public ::testing::TestWithParam<LaterEdit> {};

// The rows all carry the client's switch, so the module is fixed here. The text is compared in
// full, then the two figures that tell a plain line removal from the removal of a whole window.
TEST_P(PanelLaterEdits, RemoveKeepsTheUsersEdits) {
  const LaterEdit& edit = GetParam();
  std::string removed;
  PanelEditReport report;
  ASSERT_EQ(Remove(edit.edited, kPanelClient, &removed, &report), kPanelChanged);
  EXPECT_EQ(removed, edit.removed);
  EXPECT_EQ(report.movedDown, edit.movedDown);
  EXPECT_EQ(report.ownWindow, edit.ownWindow);
}

// As for the shapes, each row runs as a test under its own name.
INSTANTIATE_TEST_SUITE_P(Table, PanelLaterEdits, ::testing::ValuesIn(kLaterEdits),
                         [](const ::testing::TestParamInfo<LaterEdit>& info) {
                           return std::string(info.param.name);
                         });

// What cannot be done soundly: nothing is written, and the report names the line to mend.
struct Refusal {
  const char* name;
  PanelModule module;
  std::string text;
  // Either kPanelGaugeGap, with both gauge numbers set, or kPanelOtherModule, with both at -1.
  PanelEditOutcome outcome;
  // For a gap, the window the switch would have gone to. For the other module, the window its
  // switch was found in, even a hidden one: in other_module_on_a_hidden_window that is 1, although
  // Window00 would have been chosen.
  int window;
  // In no_gauge00 this is 0, because the commented gauge40 does not count and gauge04 is the
  // lowest number there is.
  int missing; // the first missing gauge number
  // The lowest number beyond the gap, not the first in the file: in gaps_out_of_order the lines
  // are 00, 09 and 03, so 1 is missing and 3 is unread.
  int unread;  // the line the simulator never reads
};

// Failures name the row.
void PrintTo(const Refusal& row, std::ostream* os) { *os << row.name; }

// In gap_in_the_chosen_window_only Window00 is hidden, so Window01 is the one judged: it has 00
// and 26, which gives missing 1 and unread 26.
const Refusal kRefusals[] = {
    {"gap_before_the_switch", kPanelClient, "[Window00]\nfile=p.bmp\ngauge00=a!b\ngauge02=a!c\n",
     kPanelGaugeGap, 0, 1, 2},
    {"no_gauge00", kPanelClient,
     "[Window00]\nfile=p.bmp\n//gauge40=x!y, 0, 0\ngauge04=a!b, 0, 0 // clock\n", kPanelGaugeGap, 0,
     0, 4},
    {"gaps_out_of_order", kPanelClient,
     "[Window00]\nfile=p.bmp\ngauge00=a!b, 0, 0\ngauge09=a!b, 0, 0\ngauge03=a!b, 0, 0\n",
     kPanelGaugeGap, 0, 1, 3},
    {"gap_in_the_chosen_window_only", kPanelServer,
     "[Window00]\r\nvisible=0\r\nfile=a.bmp\r\ngauge00=a!b\r\n[Window01]\r\nfile=b.bmp\r\n"
     "gauge00=a!b\r\ngauge26=a!c\r\n",
     kPanelGaugeGap, 1, 1, 26},
    {"other_module_on_the_main_panel", kPanelClient,
     "[Window00]\nfile=p.bmp\ngauge00=" + std::string(kServer) + "\n", kPanelOtherModule, 0, -1,
     -1},
    {"other_module_on_a_hidden_window", kPanelServer,
     "[Window00]\nfile=p.bmp\n[Window01]\nvisible=0\ngauge00=" + std::string(kClient) + "\n",
     kPanelOtherModule, 1, -1, -1},
    {"other_module_in_its_own_window", kPanelClient,
     "[VCockpit01]\n\n" + OwnWindow("\n", 0, 27400, kPanelServer) + "\n", kPanelOtherModule, 0, -1,
     -1},
};

class PanelRefusals : public ::testing::TestWithParam<Refusal> {};

// Looks at the outcome, at the empty text and at the numbers a user needs to find the line. The
// same input then goes to the removal, which must leave the other module's switch where it is.
TEST_P(PanelRefusals, NothingIsAddedAndTheLineIsNamed) {
  const Refusal& refusal = GetParam();
  std::string out;
  PanelEditReport report;
  EXPECT_EQ(Add(refusal.text, refusal.module, &out, &report), refusal.outcome);
  // The helper empties the string for these outcomes, so this also guards against an outcome
  // wrongly given as kPanelChanged.
  EXPECT_EQ(out, "");
  EXPECT_EQ(report.window, refusal.window);
  EXPECT_EQ(report.missingGauge, refusal.missing);
  EXPECT_EQ(report.unreadGauge, refusal.unread);
  // A removal of this module finds nothing of its own to take.
  EXPECT_EQ(Remove(refusal.text, refusal.module, &out, &report), kPanelUnchanged);
}

// Each refusal runs under its row's name.
INSTANTIATE_TEST_SUITE_P(Table, PanelRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.name);
                         });

// Covers a switch whose line no longer reads as the add wrote it: the removal has to know it by
// its gauge, not by the numbers behind it.
TEST(PanelEdit, RemoveKeepsLaterEditsAndAMovedSwitch) {
  std::string before = "[Window00]\nfile=p.bmp\ngauge00=a!b, 0, 0\n[Window01]\ngauge00=c!d, 0, 0\n";
  std::string added;
  PanelEditReport report;
  ASSERT_EQ(Add(before, kPanelClient, &added, &report), kPanelChanged);
  // Later the user moves the switch and adds a gauge of another window.
  std::string edited = added;
  // The nine characters ", 10, 10," occur only in the switch's line, as the other gauges stand at
  // 0, 0. Only the place changes; the size 22, 38 stays.
  edited.replace(edited.find(", 10, 10,"), 9, ", 300, 40,");
  // The file ends inside [Window01], so this line belongs to that window. It must keep its number
  // 01 when the switch leaves Window00.
  edited += "gauge01=e!f, 5, 5\n";
  std::string removed;
  ASSERT_EQ(Remove(edited, kPanelClient, &removed, &report), kPanelChanged);
  EXPECT_EQ(removed, before + "gauge01=e!f, 5, 5\n");
}

// Goes from a plain alias through a value with a comment to files that must yield none.
TEST(PanelEdit, FindsTheAliasOfAFileWithoutWindows) {
  // The blanks around the equals sign and the one at the end of the line must not reach the
  // result. The doubled backslash is a single one in the text.
  const std::string text = "// shares a panel\r\n[fltsim]\r\nalias = Beech_Baron_58\\panel \r\n";
  char alias[64];
  ASSERT_TRUE(FindPanelAlias(text.data(), text.size(), alias, sizeof alias));
  EXPECT_STREQ(alias, "Beech_Baron_58\\panel");
  // The alias has 20 characters and needs 21 bytes with its NUL. With room for 5 the answer is
  // false rather than a shortened folder name, which could point to the wrong place.
  EXPECT_FALSE(FindPanelAlias(text.data(), text.size(), alias, 5)); // no room: no alias
  // A byte order mark, blanks inside the brackets and a comment after the value, all in one file.
  const std::string commented =
      "\xEF\xBB\xBF[ fltsim ]\nalias=c172\\panel // the floats share it\n";
  ASSERT_TRUE(FindPanelAlias(commented.data(), commented.size(), alias, sizeof alias));
  EXPECT_STREQ(alias, "c172\\panel");
  // Each entry breaks one condition: the alias must be a live line, stand in [fltsim], have a
  // value, and belong to a file without [WindowNN] or [VCockpitNN] sections.
  const char* const notAliases[] = {
      "[Window00]\ngauge00=a!b\n//alias=x\n",              // a comment
      "[fltsim]\nalias=c172\\panel\n[Window00]\nfile=p\n", // windows of its own
      "[fltsim]\nalias=c172\\panel\n[VCockpit01]\nfile=v\n",
      "[Window00]\nalias=c172\\panel\n", // not in [fltsim]
      "[fltsim]\nalias=\n",
  };
  // The text is streamed into the message because these rows have no names to tell them apart.
  for (const char* text : notAliases)
    EXPECT_FALSE(FindPanelAlias(text, strlen(text), alias, sizeof alias)) << text;
}

} // namespace
