#include "body_parser.hpp"

#include <vector>

#include "book_model/book.hpp"
#include "docx_writer.hpp"

namespace convert_to_vertical_docx {

void _parse_body(document_layer::Document& doc, std::span<const std::string_view> body_lines) {
  std::vector<book_model::Block> blocks;
  const book_model::ReadOptions plain;
  book_model::BlockBuilder(blocks, plain).add_body_lines(body_lines);
  write_blocks(doc, blocks);
}

}  // namespace convert_to_vertical_docx
