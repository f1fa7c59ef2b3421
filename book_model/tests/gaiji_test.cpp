// Characters outside JIS X 0208 named by `※［＃…］` annotations: by code point,
// by JIS X 0213 plane-row-cell, or not at all (their description stands in).

#include "gaiji.hpp"

#include <gtest/gtest.h>

using book_model::gaiji_character;
using book_model::gaiji_description;

namespace {

struct Named {
  const char* annotation;
  std::optional<std::string> character;
};

void expect_characters(const std::vector<Named>& cases) {
  for (const Named& c : cases) {
    SCOPED_TRACE(c.annotation);
    EXPECT_EQ(gaiji_character(c.annotation), c.character);
  }
}

// Every form in three works of the library (銀河鉄道の夜, 高野聖, 吾輩は猫である).
// The characters were checked against a JIS X 0213 table other than iconv's.
TEST(GaijiCharacter, NamesTheCharactersOfThreeWorks) {
  expect_characters({
      {"「目＋句」、第4水準2-81-91", "眗"},
      {"「てへん＋劣」、第3水準1-84-77", "挘"},
      {"「くさかんむり／（酉＋隹）／れんが」、第3水準1-91-44", "蘸"},
      {"「さんずい＋散」、U+6F75、140-10", "潵"},
      {"「怨」の「心」に代えて「手」、第4水準2-13-4", "\U00022AB8"},
      {"「言＋墟のつくり」、第4水準2-88-74", "譃"},
      {"「飮のへん＋稻のつくり」、第4水準2-92-68", "饀"},
      {"「足へん＋厨」、第3水準1-92-39", "蹰"},
      {"「陷のつくり＋炎」、第3水準1-87-64", "燄"},
      {"「飮のへん＋善」、第4水準2-92-71", "饍"},
      {"「火＋（麈－鹿）」、第3水準1-87-40", "炷"},
      {"小書き片仮名ヒ、1-6-84", "ㇶ"},
      {"「木＋厥」、第3水準1-86-15", "橛"},
      {"「目＋爭」、第3水準1-88-85", "睜"},
      {"「りっしんべん＋淌のつくり」、第3水準1-84-54", "惝"},
      {"「りっしんべん＋兄」、第3水準1-84-45", "怳"},
      {"「女＋咼」、第3水準1-15-89", "媧"},
      {"「焉＋おおざと」、第3水準1-92-78", "鄢"},
      {"「爿＋戈」、第4水準2-12-83", "戕"},
      {"「勹＜夕」、第3水準1-14-76", "匇"},
      {"「飮のへん＋氣」、第4水準2-92-67", "餼"},
      {"「馬＋矣」、第3水準1-94-13", "騃"},
      {"「口＋據のつくり」、第3水準1-15-24", "噱"},
      {"「彑／（「比」の間に「矢」）」、第3水準1-84-28", "彘"},
      {"「りっしんべん＋（旬／子）」、第3水準1-84-55", "惸"},
      {"「王＋膠のつくり」、第3水準1-88-22", "璆"},
      {"「さんずい＋玄」、第3水準1-86-62", "泫"},
      {"「虫＋車」、第3水準1-91-55", "蛼"},
      {"「丞／犯のつくり」、第4水準2-3-54", "卺"},
      // A page and line of the source book, no code: nothing to name it by.
      {"小書き平仮名ん、168-12", std::nullopt},
  });
}

TEST(GaijiCharacter, ACodePointWinsOverAPlaneRowCell) {
  expect_characters({
      {"「てへん＋劣」、U+6318、158-8", "\u6318"},
      {"「口＋世」、unicode5466", "\u5466"},
      {"「x」、第3水準1-84-77、U+6F75", "\u6F75"},
      {"「x」、u+6f75", "\u6F75"},
      {"「x」、Unicode20B9F", "\U00020B9F"},
      {"二の字点、1-2-22", "〻"},
      // A kana with a combining semi-voiced mark: one cell, two code points.
      {"「か゚」、1-4-87", "か\u309A"},
  });
}

TEST(GaijiCharacter, ReadsFullWidthDigitsAndLetters) {
  expect_characters({
      {"「てへん＋劣」、第３水準１－８４－７７", "挘"},
      {"「てへん＋劣」、第3水準1−84−77", "挘"},
      {"「さんずい＋散」、Ｕ＋６Ｆ７５", "潵"},
      {"「さんずい＋散」、ｕｎｉｃｏｄｅ６ｆ７５", "潵"},
      {" 小書き片仮名ヒ 、 １-６-８４ ", "ㇶ"},
  });
}

TEST(GaijiCharacter, NamesNothingWithoutAUsableCode) {
  expect_characters({
      {"「土へん＋竹」、ページ数-行数", std::nullopt},
      {"「土へん＋竹」", std::nullopt},
      {"", std::nullopt},
      {"1-84-77", std::nullopt},  // the description's own text names nothing
      // Code points that are no character of a text.
      {"「x」、U+D800", std::nullopt},
      {"「x」、U+110000", std::nullopt},
      {"「x」、U+FFFE", std::nullopt},
      {"「x」、U+0009", std::nullopt},
      {"「x」、U+000A", std::nullopt},
      {"「x」、U+0085", std::nullopt},
      {"「x」、U+41", std::nullopt},
      {"「x」、U+1234567", std::nullopt},
      {"「x」、U+12G4", std::nullopt},
      // Cells outside JIS X 0213, or not plane-row-cell at all.
      {"「x」、第3水準3-1-1", std::nullopt},
      {"「x」、1-95-1", std::nullopt},
      {"「x」、1-0-1", std::nullopt},
      {"「x」、2-2-1", std::nullopt},
      {"「x」、1-84", std::nullopt},
      {"「x」、1-84-77-1", std::nullopt},
      {"「x」、1-84-177", std::nullopt},
      {"「x」、1--77", std::nullopt},
      {"「x」、第5水準1-84-77", std::nullopt},
  });
  // An unusable code point leaves the plane-row-cell to name the character.
  EXPECT_EQ(gaiji_character("「x」、U+D800、1-84-77"), "挘");
}

TEST(GaijiDescription, KeepsWhatTheAnnotationSaysOfTheCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"「土へん＋竹」、ページ数-行数", "土へん＋竹"},
      {"「てへん＋劣」、U+6318、158-8", "てへん＋劣"},
      {"小書き平仮名ん、168-12", "小書き平仮名ん"},
      {"「彑／（「比」の間に「矢」）」、第3水準1-84-28", "彑／（「比」の間に「矢」）"},
      {"「怨」の「心」に代えて「手」、第4水準2-13-4", "「怨」の「心」に代えて「手」"},
      {"「a、b」、U+6318", "a、b"},
      {"「土へん＋竹」", "土へん＋竹"},
      {"　「 x 」　、1-2-22", "x"},
      {"", ""},
      {"「", "「"},
  };
  for (const auto& [annotation, description] : cases) {
    SCOPED_TRACE(annotation);
    EXPECT_EQ(gaiji_description(annotation), description);
  }
}

}  // namespace
