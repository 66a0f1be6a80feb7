// The dialog templates inside the built .gau files, against the layout table: the template
// records byte for byte, then the dialogs Windows makes from them (classes, ids, styles,
// captions, rectangles), and how Windows' own GetDlgItemInt reads the edit fields.
#include "tests/wine/dialog_wine_support.h"

#include "tests/unit/dialog_number_cases.h"

using namespace dialog_wine;

namespace {

const bool gUnmanagedWindows = MakeWindowsUnmanaged();

struct TemplateCase {
  bool client;
  const DialogLayout* layout;
  const char* name;
};
const TemplateCase kTemplates[] = {
    {false, &kServerParametersLayout, "server_parameters"},
    {false, &kServerRemoteOptionsLayout, "server_remote_options"},
    {true, &kClientParametersLayout, "client_parameters"},
};

// Reads a DLGTEMPLATEEX record: words, double words, and "string or ordinal" fields.
class TemplateReader {
public:
  TemplateReader(const uint8_t* start, size_t size)
      : start_(start), at_(start), end_(start + size) {}
  bool Fits(size_t n) const { return at_ + n <= end_; }
  uint16_t Word() {
    uint16_t v = 0;
    if (Fits(2)) memcpy(&v, at_, 2);
    at_ += 2;
    return v;
  }
  uint32_t Dword() {
    uint32_t v = 0;
    if (Fits(4)) memcpy(&v, at_, 4);
    at_ += 4;
    return v;
  }
  uint8_t Byte() { return Fits(1) ? *at_++ : (at_++, 0); }
  // A NUL-terminated UTF-16 text of ASCII characters.
  std::string Text() {
    std::string s;
    for (uint16_t c = Word(); c != 0 && Fits(0); c = Word())
      s += c < 0x80 ? (char)c : '?';
    return s;
  }
  // 0x0000: none (""); 0xFFFF: an ordinal ("#n"); else a text.
  std::string TextOrOrdinal() {
    uint16_t first = 0;
    if (Fits(2)) memcpy(&first, at_, 2);
    if (first == 0x0000) return Word(), "";
    if (first == 0xFFFF) return Word(), "#" + std::to_string(Word());
    return Text();
  }
  void AlignToDword() {
    while ((at_ - start_) % 4)
      at_++;
  }
  bool Overrun() const { return at_ > end_; }

private:
  const uint8_t* start_;
  const uint8_t* at_;
  const uint8_t* end_;
};

const char* ClassOrdinal(DialogControlClass klass) {
  switch (klass) {
  case kClassButton: return "#128";
  case kClassEdit: return "#129";
  case kClassStatic: return "#130";
  }
  return "?";
}
const char* ClassName(DialogControlClass klass) {
  switch (klass) {
  case kClassButton: return "Button";
  case kClassEdit: return "Edit";
  case kClassStatic: return "Static";
  }
  return "?";
}

class DialogTemplates : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(DialogTemplates, TheResourceHoldsTheLayoutExactly) {
  const TemplateCase& c = GetParam();
  const DialogLayout& layout = *c.layout;
  HMODULE module = GauResources(c.client);
  ASSERT_NE(module, nullptr) << "the .gau is not there: " << TANDEMIX_GAU_DIR;
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(layout.templateId), (LPCSTR)RT_DIALOG);
  ASSERT_NE(found, nullptr);
  const uint8_t* bytes = (const uint8_t*)LockResource(LoadResource(module, found));
  TemplateReader in(bytes, SizeofResource(module, found));

  EXPECT_EQ(in.Word(), 1);      // dlgVer
  EXPECT_EQ(in.Word(), 0xFFFF); // signature of the extended template
  EXPECT_EQ(in.Dword(), 0u);    // help id
  EXPECT_EQ(in.Dword(), layout.exStyle);
  EXPECT_EQ(in.Dword(), layout.style);
  uint16_t count = in.Word();
  ASSERT_EQ(count, layout.controlCount);
  EXPECT_EQ((int16_t)in.Word(), 0); // x
  EXPECT_EQ((int16_t)in.Word(), 0); // y
  EXPECT_EQ((int16_t)in.Word(), layout.cx);
  EXPECT_EQ((int16_t)in.Word(), layout.cy);
  EXPECT_EQ(in.TextOrOrdinal(), ""); // no menu
  EXPECT_EQ(in.TextOrOrdinal(), ""); // the standard dialog class
  EXPECT_EQ(in.Text(), layout.caption);
  EXPECT_EQ(in.Word(), layout.fontPoints);
  in.Word();               // weight
  EXPECT_EQ(in.Byte(), 0); // not italic
  in.Byte();               // character set
  EXPECT_EQ(in.Text(), layout.fontName);

  for (int i = 0; i < count; i++) {
    const DialogControlLayout& control = layout.controls[i];
    SCOPED_TRACE(testing::Message()
                 << c.name << " control " << i << " \"" << control.caption << "\"");
    in.AlignToDword();
    EXPECT_EQ(in.Dword(), 0u); // help id
    EXPECT_EQ(in.Dword(), 0u); // extended style
    EXPECT_EQ(in.Dword(), control.style);
    EXPECT_EQ((int16_t)in.Word(), control.x);
    EXPECT_EQ((int16_t)in.Word(), control.y);
    EXPECT_EQ((int16_t)in.Word(), control.cx);
    EXPECT_EQ((int16_t)in.Word(), control.cy);
    EXPECT_EQ(in.Dword(), (uint32_t)control.id);
    EXPECT_EQ(in.TextOrOrdinal(), ClassOrdinal(control.klass));
    EXPECT_EQ(in.TextOrOrdinal(), control.caption);
    uint16_t extra = in.Word();
    EXPECT_EQ(extra, 0);
  }
  EXPECT_FALSE(in.Overrun());
}

INT_PTR CALLBACK SilentProcedure(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST_P(DialogTemplates, WindowsMakesTheDialogTheLayoutDescribes) {
  const TemplateCase& c = GetParam();
  const DialogLayout& layout = *c.layout;
  HWND dialog = CreateDialogParamA(GauResources(c.client), MAKEINTRESOURCEA(layout.templateId),
                                   NULL, SilentProcedure, 0);
  ASSERT_NE(dialog, nullptr);
  // Hidden until a procedure shows it; the template's window styles, topmost.
  EXPECT_FALSE(IsWindowVisible(dialog));
  char caption[64];
  GetWindowTextA(dialog, caption, sizeof caption);
  EXPECT_STREQ(caption, layout.caption);
  uint32_t style = (uint32_t)GetWindowLongA(dialog, GWL_STYLE);
  uint32_t exStyle = (uint32_t)GetWindowLongA(dialog, GWL_EXSTYLE);
  EXPECT_EQ(style & layout.style, layout.style);
  EXPECT_EQ(exStyle & layout.exStyle, layout.exStyle);
  RECT size = {0, 0, layout.cx, layout.cy}, client;
  MapDialogRect(dialog, &size);
  GetClientRect(dialog, &client);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);
  LOGFONTA font = {};
  GetObjectA((HFONT)SendMessageA(dialog, WM_GETFONT, 0, 0), sizeof font, &font);
  EXPECT_STREQ(font.lfFaceName, layout.fontName);

  // The controls in z-order, which is the template's order and the tab order.
  int i = 0;
  for (HWND child = GetWindow(dialog, GW_CHILD); child;
       child = GetWindow(child, GW_HWNDNEXT), i++) {
    ASSERT_LT(i, layout.controlCount) << "more controls than the layout has";
    const DialogControlLayout& control = layout.controls[i];
    SCOPED_TRACE(testing::Message()
                 << c.name << " control " << i << " \"" << control.caption << "\"");
    EXPECT_EQ((uint16_t)GetDlgCtrlID(child), (uint16_t)control.id);
    char klass[32], text[64];
    GetClassNameA(child, klass, sizeof klass);
    EXPECT_EQ(lstrcmpiA(klass, ClassName(control.klass)), 0) << klass;
    GetWindowTextA(child, text, sizeof text);
    EXPECT_STREQ(text, control.caption);
    // An edit field's border becomes the sunken client edge of the 3-D look.
    uint32_t childStyle = (uint32_t)GetWindowLongA(child, GWL_STYLE);
    uint32_t childExStyle = (uint32_t)GetWindowLongA(child, GWL_EXSTYLE);
    uint32_t expected = control.style;
    if (control.klass == kClassEdit && !(childStyle & kStyleBorder)) {
      EXPECT_TRUE(childExStyle & WS_EX_CLIENTEDGE);
      expected &= ~kStyleBorder;
    }
    EXPECT_EQ(childStyle, expected);
    // Windows places a control at its mapped origin with its mapped size.
    RECT want = {control.x, control.y, control.cx, control.cy}, got;
    MapDialogRect(dialog, &want);
    GetWindowRect(child, &got);
    MapWindowPoints(NULL, dialog, (POINT*)&got, 2);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right - got.left, want.right);
    EXPECT_EQ(got.bottom - got.top, want.bottom);
  }
  EXPECT_EQ(i, layout.controlCount);
  DestroyWindow(dialog);
}

INSTANTIATE_TEST_SUITE_P(EachTemplate, DialogTemplates, ::testing::ValuesIn(kTemplates),
                         [](const testing::TestParamInfo<TemplateCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DialogTemplates, TheClientHasNoRemoteOptionsTemplate) {
  (void)gUnmanagedWindows;
  ASSERT_NE(GauResources(true), nullptr);
  EXPECT_EQ(
      FindResourceA(GauResources(true), MAKEINTRESOURCEA(IDD_REMOTE_OPTIONS), (LPCSTR)RT_DIALOG),
      nullptr);
}

// Each reading on a thread of its own: the C library's error number, which GetDlgItemInt
// consults after its conversion, then starts clear, as it does in a fresh process.
struct NumberReading {
  const char* text;
  UINT asUnsigned, asSigned;
};
DWORD WINAPI ReadNumberOnce(LPVOID argument) {
  NumberReading* reading = (NumberReading*)argument;
  HWND dialog = CreateDialogParamA(GauResources(false), MAKEINTRESOURCEA(IDD_PARAMETERS), NULL,
                                   SilentProcedure, 0);
  SetDlgItemTextA(dialog, IDC_SOCKET_ID, reading->text);
  reading->asUnsigned = GetDlgItemInt(dialog, IDC_SOCKET_ID, NULL, FALSE);
  reading->asSigned = GetDlgItemInt(dialog, IDC_SOCKET_ID, NULL, TRUE);
  DestroyWindow(dialog);
  return 0;
}

TEST(DialogNumbers, GetDlgItemIntReadsTheEditFieldsAsTheStandInDoes) {
  ASSERT_NE(GauResources(false), nullptr);
  for (const DialogNumberCase& c : kDialogNumberCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    NumberReading reading = {c.text, 12345, 12345};
    HANDLE thread = CreateThread(NULL, 0, ReadNumberOnce, &reading, 0, NULL);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(reading.asUnsigned, c.asUnsigned);
    EXPECT_EQ((int32_t)reading.asSigned, c.asSigned);
  }
}

} // namespace
