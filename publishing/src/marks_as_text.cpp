/*
 * Words the notes that tell an author which marks were put into the book as plain characters and
 * which setting makes them take effect. Counts go through note_on, which returns an empty string
 * when all are zero, and only non-empty notes reach the list, so it may be empty.
 */
#include <string>
#include <utility>
#include <vector>

#include "publishing/publishing.hpp"

namespace publishing {

namespace {

struct Counted {
  std::string_view kind;
  std::size_t count;
};

// 「ルビ 9 か所・傍点 2 か所を文字のまま出力しました（{how}で反映します）」, the kinds
// without a mark left out; empty when every kind is.
std::string note_on(std::initializer_list<Counted> kinds, std::string_view how) {
  std::string counts;
  for (const Counted& counted : kinds) {
    if (counted.count == 0) {
      continue;
    }
    if (!counts.empty()) {
      counts += "・";
    }
    counts += std::string(counted.kind) + " " + std::to_string(counted.count) + " か所";
  }
  if (counts.empty()) {
    return counts;
  }
  return counts + "を文字のまま出力しました（" + std::string(how) + "で反映します）";
}

}  // namespace

std::vector<std::string> marks_as_text_notes(const MarksAsText& marks, bool for_command_line) {
  std::vector<std::string> notes;
  // The option's trailing space separates it from the Japanese that note_on appends: "--notation
  // で反映します".
  std::string notation = note_on(
      {{"ルビ", marks.ruby}, {"傍点", marks.emphasis}, {"［＃…］の注記", marks.annotations}},
      for_command_line ? "--notation " : "「ルビ・傍点・縦中横の記法を使う」");
  if (!notation.empty()) {
    notes.push_back(std::move(notation));
  }
  std::string pictures =
      note_on({{"挿絵の行", marks.pictures}}, for_command_line ? "--images " : "「挿絵を入れる」");
  if (!pictures.empty()) {
    notes.push_back(std::move(pictures));
  }
  return notes;
}

}  // namespace publishing
