#include "convert_to_vertical_docx/kit.hpp"

#include <gtest/gtest.h>

using namespace convert_to_vertical_docx;

namespace {

struct KitCase {
  const char* script_dir;
  KitLayout layout;
  char separator;
  const char* kit_root;
};

constexpr auto DEV = KitLayout::development;
constexpr auto PACKED = KitLayout::packaged;

const KitCase KIT_CASES[] = {
    // Development: the parent of the executables' folder, whatever its name.
    {"/home/a/repo/scripts", DEV, '/', "/home/a/repo"},
    {"/home/a/repo/bin", DEV, '/', "/home/a/repo"},
    {"/scripts", DEV, '/', "/"},
    {"C:\\repo\\scripts", DEV, '\\', "C:\\repo"},
    {"C:\\scripts", DEV, '\\', "C:\\"},
    // Packaged: the executable's own folder...
    {"/home/a/キット", PACKED, '/', "/home/a/キット"},
    {"C:\\Users\\a\\Kit", PACKED, '\\', "C:\\Users\\a\\Kit"},
    // ...or the folder that holds a macOS bundle, with either separator.
    {"/Users/a/Kit/Vertical.app/Contents/MacOS", PACKED, '/', "/Users/a/Kit"},
    {"/Vertical.app/Contents/MacOS", PACKED, '/', "/"},
    {"C:\\Kit\\Vertical.app\\Contents\\MacOS", PACKED, '\\', "C:\\Kit"},
    {"C:\\Vertical.app\\Contents\\MacOS", PACKED, '\\', "C:\\"},
    {".app/Contents/MacOS", PACKED, '/', "."},
    // Near misses keep the executable's folder.
    {"/Users/a/Kit/Vertical/Contents/MacOS", PACKED, '/', "/Users/a/Kit/Vertical/Contents/MacOS"},
    {"/Users/a/Kit/Vertical.APP/Contents/MacOS", PACKED, '/',
     "/Users/a/Kit/Vertical.APP/Contents/MacOS"},
    {"/Users/a/Kit/Vertical.app/contents/MacOS", PACKED, '/',
     "/Users/a/Kit/Vertical.app/contents/MacOS"},
    {"/Users/a/Kit/Vertical.app/Contents/macos", PACKED, '/',
     "/Users/a/Kit/Vertical.app/Contents/macos"},
    {"/Users/a/Kit/Vertical.app/Contents/MacOS/bin", PACKED, '/',
     "/Users/a/Kit/Vertical.app/Contents/MacOS/bin"},
    {"/Users/a/Kit/Vertical.app/MacOS", PACKED, '/', "/Users/a/Kit/Vertical.app/MacOS"},
    {"/Contents/MacOS", PACKED, '/', "/Contents/MacOS"},
    // The separator decides the components: a slash path on Windows is one name.
    {"/Kit/Vertical.app/Contents/MacOS", PACKED, '\\', "/Kit/Vertical.app/Contents/MacOS"},
    {"C:\\Kit\\Vertical.app\\Contents\\MacOS", PACKED, '/',
     "C:\\Kit\\Vertical.app\\Contents\\MacOS"},
};

class KitRootTest : public testing::TestWithParam<KitCase> {};

TEST_P(KitRootTest, FindsTheKitRootFromTheExecutablesFolder) {
  const KitCase& c = GetParam();
  EXPECT_EQ(kit_root_for(std::string_view(c.script_dir), c.layout, c.separator), c.kit_root);
}

INSTANTIATE_TEST_SUITE_P(Layouts, KitRootTest, testing::ValuesIn(KIT_CASES));

TEST(KitPathsTest, DerivesTheDefaultsFromTheRoot) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path("kit");
  const KitPaths kit = kit_paths_for(root);
  const fs::path book = root / "books" / "kanvoli" / fs::path(u8"05_edited-ミロナ");
  EXPECT_EQ(kit.KIT_ROOT, root);
  EXPECT_EQ(kit.BOOKS_DIR, root / "books");
  EXPECT_EQ(kit.DEFAULT_TEMPLATE_PATH, root / "template" / "vertical_docx_template.docx");
  EXPECT_EQ(kit.DEFAULT_BOOK_MD_PATH, book / "book.md");
  EXPECT_EQ(kit.DEFAULT_OUTPUT_PATH, book / fs::path(u8"ルピカ_縦書き版.docx"));
  EXPECT_EQ(kit.DEFAULT_STYLESHEET_PATH, root / "template" / "vertical_book.css");
}

}  // namespace
