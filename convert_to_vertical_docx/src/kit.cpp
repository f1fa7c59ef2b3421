#include "convert_to_vertical_docx/kit.hpp"

#include "foundation/platform.hpp"

namespace convert_to_vertical_docx {

namespace fs = std::filesystem;

KitLayout built_layout() {
#if defined(VDOCX_PACKAGED_KIT)
  return KitLayout::packaged;
#else
  return KitLayout::development;
#endif
}

fs::path kit_root_for(const fs::path& script_dir) {
  using Char = fs::path::value_type;
  const fs::path::string_type& text = script_dir.native();
  return fs::path(kit_root_for(std::basic_string_view<Char>(text), built_layout(),
                               static_cast<Char>(fs::path::preferred_separator)));
}

KitPaths kit_paths_for(const fs::path& kit_root) {
  const fs::path books = kit_root / "books";
  const fs::path sample_book = books / "kanvoli" / fs::path(u8"05_edited-ミロナ");
  return KitPaths{
      .KIT_ROOT = kit_root,
      .BOOKS_DIR = books,
      .DEFAULT_TEMPLATE_PATH = kit_root / "template" / "vertical_docx_template.docx",
      .DEFAULT_BOOK_MD_PATH = sample_book / "book.md",
      .DEFAULT_OUTPUT_PATH = sample_book / fs::path(u8"ルピカ_縦書き版.docx"),
      .DEFAULT_STYLESHEET_PATH = kit_root / "template" / "vertical_book.css",
  };
}

const KitPaths& running_kit() {
  static const KitPaths kit =
      kit_paths_for(kit_root_for(foundation::executable_path().parent_path()));
  return kit;
}

}  // namespace convert_to_vertical_docx
