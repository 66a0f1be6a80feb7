// The .gau files themselves: a 32-bit i386 DLL that exports exactly ImportTable (1) and Linkage
// (2), imports only system DLLs, and carries the dialogs, the three bitmaps and a version record.
#include <gtest/gtest.h>

#include "tests/wine/gau_test_host.h"

namespace {

using gau::ModuleCase;

// The fixture holds no state. Each test takes its module from GetParam() and opens the file
// itself, so the tests can run in any order or alone.
class GauFile : public ::testing::TestWithParam<ModuleCase> {};

// Works on the bytes of the file through the parser, so the module is not loaded and none of its
// code runs.
TEST_P(GauFile, IsA32BitDllThatExportsExactlyTheTwoRecords) {
  gau::PeFile pe = gau::ParsePeFile(gau::ReadWholeFile(gau::GauPath(GetParam().file)));
  ASSERT_TRUE(pe.ok) << gau::GauPath(GetParam().file);
  EXPECT_EQ(pe.machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(pe.optionalMagic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  EXPECT_TRUE(pe.characteristics & IMAGE_FILE_DLL);
  // Fatal on a mismatch, because the lines below index entries 0 and 1.
  ASSERT_EQ(pe.exports.size(), 2u);
  EXPECT_EQ(pe.exports[0].name, "ImportTable");
  EXPECT_EQ(pe.exports[0].ordinal, 1u);
  EXPECT_EQ(pe.exports[1].name, "Linkage");
  EXPECT_EQ(pe.exports[1].ordinal, 2u);
}

TEST_P(GauFile, ImportsOnlySystemLibraries) {
  gau::PeFile pe = gau::ParsePeFile(gau::ReadWholeFile(gau::GauPath(GetParam().file)));
  ASSERT_TRUE(pe.ok);
  const char* allowed[] = {"kernel32.dll", "user32.dll",   "wsock32.dll", "winmm.dll",
                           "advapi32.dll", "iphlpapi.dll", "msvcrt.dll"};
  ASSERT_FALSE(pe.imports.empty());
  bool wsock = false;
  for (const gau::PeImport& imp : pe.imports) {
    bool ok = false;
    // lstrcmpiA gives 0 for names that are equal apart from case, so KERNEL32.DLL in the import
    // table matches kernel32.dll here.
    for (const char* a : allowed)
      ok = ok || lstrcmpiA(imp.dll.c_str(), a) == 0;
    EXPECT_TRUE(ok) << "imports " << imp.dll;
    wsock = wsock || lstrcmpiA(imp.dll.c_str(), "wsock32.dll") == 0;
  }
  EXPECT_TRUE(wsock) << "the endpoint goes through WinSock 1.1";
}

// A full load, unlike the data file loads further down: the loader applies relocations and runs
// the entry point, and the records are then read in place.
TEST_P(GauFile, ImportTableAndLinkageHoldTheirValuesAtLoad) {
  HMODULE m = LoadLibraryA(gau::GauPath(GetParam().file).c_str());
  ASSERT_TRUE(m != nullptr) << "LoadLibrary failed: " << GetLastError();
  // Both exports are data, so GetProcAddress yields the address of the record's first word, not
  // something to call.
  const uint32_t* table = (const uint32_t*)(void*)GetProcAddress(m, "ImportTable");
  const uint32_t* linkage = (const uint32_t*)(void*)GetProcAddress(m, "Linkage");
  ASSERT_TRUE(table && linkage);
  EXPECT_EQ(table[0], 0x0Fu);
  EXPECT_EQ(table[1], 0u);
  EXPECT_EQ(table[2], 0x02u);
  EXPECT_EQ(table[3], 0u);
  // Just two fixed words of Linkage are compared here. Others, such as word 1, hold addresses that
  // depend on where the module was loaded.
  EXPECT_EQ(linkage[0], 0x13u);
  EXPECT_EQ(linkage[5], 0x900u);
  // A name pointer whose high word is zero is taken as an ordinal. Ordinals 1 and 2 must reach the
  // same records as the names, and 3 must find nothing.
  EXPECT_TRUE((void*)GetProcAddress(m, (LPCSTR)1) == (void*)table);
  EXPECT_TRUE((void*)GetProcAddress(m, (LPCSTR)2) == (void*)linkage);
  EXPECT_TRUE(GetProcAddress(m, (LPCSTR)3) == nullptr);
  EXPECT_TRUE(GetProcAddress(m, "DllMain") == nullptr);
  FreeLibrary(m);
}

TEST_P(GauFile, CarriesItsDialogsAndItsBitmaps) {
  HMODULE m =
      LoadLibraryExA(gau::GauPath(GetParam().file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(m != nullptr);
  EXPECT_TRUE(FindResourceA(m, MAKEINTRESOURCEA(101), (LPCSTR)RT_DIALOG) != nullptr);
  // Compares two truth values, so it fails both when the server lacks dialog 102 and when the
  // client has it.
  EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCEA(102), (LPCSTR)RT_DIALOG) != nullptr,
            !GetParam().isClient);
  // 202 and 205: the third image of each switched-image element, the dead link.
  for (int id : {100, 200, 203, 202, 205})
    EXPECT_TRUE(FindResourceA(m, MAKEINTRESOURCEA(id), (LPCSTR)RT_BITMAP) != nullptr) << id;
  for (int id : {201, 204})
    EXPECT_TRUE(FindResourceA(m, MAKEINTRESOURCEA(id), (LPCSTR)RT_BITMAP) == nullptr) << id;
  FreeLibrary(m);
}

// The lit pixels of one bitmap: how many in the top, middle and bottom third, and the palette
// format. White or bright means each colour channel above 160.
struct BitmapLook {
  // Taken from the bitmap header; colours is the number of palette entries, not of colours in use.
  int width, height, bits, compression, colours;
  bool bottomUp;
  bool blackCorners;
  // Pixel counts. A pixel cannot count as both bright and red, since bright needs green above 160
  // and red needs it below 80; shades in between count as neither.
  int bright[3]; // top, middle, bottom third
  int red[3];    // the same thirds: red above 200, green and blue below 80
};

// A missing bitmap gives an all-zero look, which then fails the size checks of the caller. One
// that is not 8-bit gives its header values with blackCorners false and all counts zero.
BitmapLook LookAtBitmap(HMODULE m, int id) {
  BitmapLook look = {};
  HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(id), (LPCSTR)RT_BITMAP);
  if (!r) return look;
  // A bitmap resource starts directly at its info header, without the file header of a .bmp. The
  // memory belongs to the module, so it must be read before FreeLibrary.
  const BITMAPINFOHEADER* h = (const BITMAPINFOHEADER*)LockResource(LoadResource(m, r));
  look.width = h->biWidth;
  look.height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
  look.bottomUp = h->biHeight > 0;
  look.bits = h->biBitCount;
  look.compression = (int)h->biCompression;
  // A biClrUsed of zero means the full palette for the depth: 1 << 8 = 256 entries at 8 bits.
  look.colours = h->biClrUsed ? (int)h->biClrUsed : 1 << h->biBitCount;
  // The code below takes each pixel as a one-byte palette index, which holds at 8 bits per pixel.
  if (look.bits != 8 || look.width <= 0) return look;
  const RGBQUAD* palette = (const RGBQUAD*)((const uint8_t*)h + h->biSize);
  // The pixel rows follow the palette directly, so a wrong colour count would shift every pixel
  // read.
  const uint8_t* rows = (const uint8_t*)(palette + look.colours);
  // Rows are padded to a multiple of four bytes: a width of 22 gives 25 / 4 * 4 = 24.
  int stride = (look.width + 3) / 4 * 4;
  // Takes y counted from the top whichever way the rows are stored. In a bottom-up bitmap 38 high,
  // y 0 reads row 37, the last one stored.
  auto at = [&](int x, int yFromTop) {
    int row = look.bottomUp ? look.height - 1 - yFromTop : yFromTop;
    return palette[rows[row * stride + x]];
  };
  auto black = [](RGBQUAD c) { return c.rgbRed == 0 && c.rgbGreen == 0 && c.rgbBlue == 0; };
  look.blackCorners = black(at(0, 0)) && black(at(look.width - 1, 0)) &&
                      black(at(0, look.height - 1)) && black(at(look.width - 1, look.height - 1));
  for (int y = 0; y < look.height; ++y)
    for (int x = 0; x < look.width; ++x) {
      RGBQUAD c = at(x, y);
      // Integer division picks the third. At a height of 38, rows 0-12 fall in the top, 13-25 in
      // the middle and 26-37 in the bottom.
      if (c.rgbRed > 160 && c.rgbGreen > 160 && c.rgbBlue > 160) ++look.bright[y * 3 / look.height];
      if (c.rgbRed > 200 && c.rgbGreen < 80 && c.rgbBlue < 80) ++look.red[y * 3 / look.height];
    }
  return look;
}

TEST_P(GauFile, BitmapsShowOnOffAndTheLeverDownAndUp) {
  HMODULE m =
      LoadLibraryExA(gau::GauPath(GetParam().file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(m != nullptr);
  for (int id : {100, 200, 203, 202, 205}) {
    BitmapLook look = LookAtBitmap(m, id);
    SCOPED_TRACE(id);
    EXPECT_EQ(look.width, 22);
    EXPECT_EQ(look.height, 38);
    EXPECT_EQ(look.bits, 8);
    EXPECT_EQ(look.colours, 256);
    EXPECT_EQ(look.compression, BI_RGB);
    EXPECT_TRUE(look.bottomUp);
    EXPECT_TRUE(look.blackCorners);
  }
  BitmapLook onOff = LookAtBitmap(m, 100);
  EXPECT_GT(onOff.bright[0], 10); // ON along the top
  EXPECT_EQ(onOff.bright[1], 0);
  EXPECT_GT(onOff.bright[2], onOff.bright[0]); // OFF has one letter more
  BitmapLook down = LookAtBitmap(m, 200);
  EXPECT_GT(down.bright[2], 20); // the knob below the base
  EXPECT_EQ(down.bright[0], 0);
  BitmapLook up = LookAtBitmap(m, 203);
  EXPECT_GT(up.bright[0], 20); // the knob above the base
  EXPECT_EQ(up.bright[2], 0);
  for (int id : {100, 200, 203})
    EXPECT_EQ(LookAtBitmap(m, id).red[0] + LookAtBitmap(m, id).red[1] + LookAtBitmap(m, id).red[2],
              0)
        << id << ": no red outside the dead-link look";
  // Switched on but dead: the knob above the base as in 203, and the red mark below it.
  for (int id : {202, 205}) {
    SCOPED_TRACE(id);
    BitmapLook dead = LookAtBitmap(m, id);
    EXPECT_GT(dead.bright[0], 20);
    EXPECT_EQ(dead.bright[2], 0);
    EXPECT_GT(dead.red[2], 10) << "the cross below the base";
    EXPECT_GT(dead.red[1], 10) << "the red rim";
  }
  FreeLibrary(m);
}

// Looks in the one string block 040904E4; a key that is absent there gives an empty string, so the
// comparison fails without reading a null pointer. The result is a copy and does not depend on
// info afterwards.
std::string VersionString(const std::vector<uint8_t>& info, const char* key) {
  char path[128];
  snprintf(path, sizeof path, "\\StringFileInfo\\040904E4\\%s", key);
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), path, &value, &length) || !value) return "";
  return (const char*)value;
}

TEST_P(GauFile, VersionRecordNamesTheProductAndTheModule) {
  std::string path = gau::GauPath(GetParam().file);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
  // Will point into info, so it is valid as long as that buffer is neither resized nor destroyed.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void**)&fixed, &length));
  // The high word is the major and the low word the minor number, so 0x00010000 is 1.0, in step
  // with the FileVersion string below.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileOS, (DWORD)VOS__WINDOWS32) << "both families: 95 and NT";
  EXPECT_EQ(VersionString(info, "ProductName"), "Tandemix 2004");
  EXPECT_EQ(VersionString(info, "FileDescription"), GetParam().title);
  EXPECT_EQ(VersionString(info, "FileVersion"), "1.0");
}

// The name function ends the test names in Server or Client instead of an index. GoogleTest
// requires these names to be unique, so the listed cases must differ in isClient.
INSTANTIATE_TEST_SUITE_P(BothModules, GauFile,
                         ::testing::Values(gau::kServerCase, gau::kClientCase),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) {
                           return std::string(info.param.isClient ? "Client" : "Server");
                         });

} // namespace
