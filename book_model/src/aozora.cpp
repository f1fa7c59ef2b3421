#include "book_model/book.hpp"
#include "foundation/failure.hpp"

namespace book_model {

Book read_aozora_book(std::string_view, const ReadOptions&) {
  throw foundation::Failure(foundation::kind::runtime, "青空文庫形式はまだ読めません");
}

}  // namespace book_model
