// generate_manuscript CHARS OUTPUT [SEED]
//
// Writes a made-up Japanese novel of exactly CHARS code points (line feeds
// included) to OUTPUT, for the benchmark. The same CHARS and SEED always give
// the same bytes, on every platform: the text comes from our own fixed word
// lists and a splitmix64 generator, never from the standard library's
// distributions, whose results differ between implementations.
//
// The text looks like a manuscript as authors write them: a "# title" line and a
// "### subtitle", chapters ("# "), sections ("## "), occasional sub-headings
// ("### "), scene breaks ("---"), short "- " lists, paragraphs indented with
// U+3000 of about 120 characters on average, narration mixing kanji, hiragana,
// katakana and full-width punctuation, dialogue in 「」 and now and then **bold**.

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [low, high].
  std::size_t between(std::size_t low, std::size_t high) {
    return low + static_cast<std::size_t>(next() % (high - low + 1));
  }
  bool chance(unsigned percent) { return next() % 100 < percent; }
  template <class List>
  std::string_view pick(const List& list) {
    return list[static_cast<std::size_t>(next() % list.size())];
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 48> PEOPLE{
    "私",         "彼",     "彼女",   "母",     "父",     "祖母", "兄",     "妹",
    "先生",       "少年",   "少女",   "老人",   "船長",   "医者", "店主",   "旅人",
    "ミロナ",     "ルピカ", "カナエ", "ソウタ", "ハルキ", "ユイ", "トオル", "アヤメ",
    "灯台守",     "郵便屋", "漁師",   "宿の娘", "町長",   "画家", "司書",   "駅員",
    "誰か",       "皆",     "二人",   "子供達", "隣人",   "友人", "叔父",   "叔母",
    "見知らぬ男", "白い猫", "黒い犬", "客人",   "商人",   "兵士", "歌い手", "語り部"};

constexpr std::array<std::string_view, 64> THINGS{
    "海",     "空",     "風",     "雨",       "雪",       "光",       "影",       "夜",
    "朝",     "夕暮れ", "坂道",   "港",       "灯台",     "波止場",   "船",       "汽笛",
    "手紙",   "写真",   "鍵",     "時計",     "地図",     "帽子",     "傘",       "窓",
    "扉",     "階段",   "廊下",   "部屋",     "台所",     "庭",       "森",       "川",
    "橋",     "駅",     "線路",   "列車",     "記憶",     "約束",     "秘密",     "言葉",
    "名前",   "歌",     "声",     "足音",     "匂い",     "季節",     "夏祭り",   "花火",
    "ランプ", "ノート", "カメラ", "ラジオ",   "ピアノ",   "コーヒー", "パン",     "スープ",
    "ベンチ", "ポスト", "ガラス", "カーテン", "ストーブ", "マフラー", "トランク", "ボート"};

constexpr std::array<std::string_view, 12> PARTICLES{"は", "が", "を",   "に",   "へ",   "と",
                                                     "の", "も", "から", "まで", "より", "で"};

constexpr std::array<std::string_view, 40> DESCRIPTIONS{
    "静かに",         "ゆっくりと",   "ふと",       "まるで夢のように", "いつものように",
    "遠くで",         "少しだけ",     "何度も",     "思いがけず",       "黙ったまま",
    "懐かしそうに",   "不意に",       "ぼんやりと", "確かに",           "そっと",
    "やがて",         "しばらくして", "気がつくと", "あの日と同じく",   "誰にも知られずに",
    "青く澄んだ",     "古びた",       "小さな",     "冷たい",           "温かい",
    "懐かしい",       "見慣れない",   "錆びついた", "眩しい",           "薄暗い",
    "柔らかな",       "重たい",       "細長い",     "色褪せた",         "真新しい",
    "ひっそりとした", "賑やかな",     "寂しげな",   "不思議な",         "穏やかな"};

constexpr std::array<std::string_view, 40> ENDINGS{
    "見ていた",   "聞こえた",     "待っていた",   "歩き出した",       "立ち止まった",
    "思い出した", "笑った",       "黙り込んだ",   "振り返った",       "眠っていた",
    "揺れていた", "消えていった", "知らなかった", "忘れられなかった", "探していた",
    "見つけた",   "手に取った",   "書き留めた",   "呼んだ",           "答えなかった",
    "頷いた",     "溜息をついた", "目を閉じた",   "空を見上げた",     "走っていった",
    "戻ってきた", "続いていた",   "残っていた",   "光っていた",       "降り始めた",
    "やんでいた", "静まり返った", "話してくれた", "教えてくれた",     "約束した",
    "覚えていた", "信じていた",   "感じていた",   "考えていた",       "泣いていた"};

constexpr std::array<std::string_view, 24> SPEECH{
    "ねえ",         "大丈夫だよ",     "本当に？",       "もう行かなくちゃ", "待って",
    "ありがとう",   "どうして",       "知っているの？", "明日また来るね",   "ここで会おう",
    "忘れないで",   "そうだったのか", "ごめんなさい",   "見て、あれ",       "いいんだ",
    "聞こえる？",   "おかえり",       "ただいま",       "それでも",         "あの灯りの下で",
    "心配しないで", "約束だからね",   "信じてもいい？", "もう一度だけ"};

constexpr std::array<std::string_view, 10> CLAUSE_JOINS{
    "、", "、", "、", "。", "が、", "ので、", "けれど、", "と、", "ながら、", "、そして"};

constexpr std::array<std::string_view, 10> NUMERALS{"一", "二", "三", "四", "五",
                                                    "六", "七", "八", "九", "十"};

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return count;
}

std::string kanji_number(std::size_t number) {
  // Enough for the chapter and section counts of any benchmark size.
  if (number <= 10) {
    return std::string(NUMERALS[number - 1]);
  }
  std::string text;
  if (number >= 100) {
    text += number / 100 > 1 ? std::string(NUMERALS[number / 100 - 1]) : "";
    text += "百";
    number %= 100;
  }
  if (number >= 10) {
    text += number / 10 > 1 ? std::string(NUMERALS[number / 10 - 1]) : "";
    text += "十";
    number %= 10;
  }
  if (number > 0) {
    text += NUMERALS[number - 1];
  }
  return text;
}

class Writer {
 public:
  Writer(std::uint64_t seed) : random_(seed) {}

  std::string clause() {
    std::string text;
    if (random_.chance(40)) {
      text += random_.pick(DESCRIPTIONS);
    }
    text += random_.pick(PEOPLE);
    text += random_.pick(PARTICLES);
    if (random_.chance(50)) {
      text += random_.pick(DESCRIPTIONS);
    }
    text += random_.pick(THINGS);
    text += random_.pick(PARTICLES);
    if (random_.chance(6)) {
      // Emphasis the author marked by hand.
      text += "**";
      text += random_.pick(THINGS);
      text += "**";
      text += "を";
    }
    text += random_.pick(ENDINGS);
    return text;
  }

  std::string narration(std::size_t target) {
    std::string text = "　";
    while (code_points(text) < target) {
      text += clause();
      text += random_.chance(55) ? "。" : random_.pick(CLAUSE_JOINS);
    }
    // A clause joined to nothing ends the sentence instead.
    for (const std::string_view join : CLAUSE_JOINS) {
      if (join != "。" && text.ends_with(join)) {
        text.resize(text.size() - join.size());
        text += "。";
        break;
      }
    }
    return text;
  }

  std::string dialogue() {
    std::string text = "「";
    text += random_.pick(SPEECH);
    const std::size_t more = random_.between(0, 2);
    for (std::size_t i = 0; i < more; ++i) {
      if (!text.ends_with("？")) {
        text += random_.chance(50) ? "、" : "。";
      }
      text += random_.chance(50) ? std::string(random_.pick(SPEECH)) : clause();
    }
    text += "」";
    if (random_.chance(50)) {
      text += "と";
      text += random_.pick(PEOPLE);
      text += "は言った。";
    }
    return text;
  }

  // The next block of lines, each ended by a line feed.
  std::string block() {
    ++blocks_;
    if (blocks_ % 420 == 1) {
      ++chapter_;
      section_ = 0;
      std::string text = "\n# 第" + kanji_number(chapter_) + "章　" +
                         std::string(random_.pick(THINGS)) + "と" +
                         std::string(random_.pick(THINGS)) + "\n\n";
      return text + section_heading();
    }
    if (blocks_ % 60 == 1) {
      return "\n" + section_heading();
    }
    const std::uint64_t roll = random_.next() % 1000;
    if (roll < 8) {
      return "\n### " + std::string(random_.pick(DESCRIPTIONS)) +
             std::string(random_.pick(THINGS)) + "\n\n";
    }
    if (roll < 14) {
      return "\n---\n\n";
    }
    if (roll < 20) {
      std::string text;
      const std::size_t items = random_.between(2, 5);
      for (std::size_t i = 0; i < items; ++i) {
        text += "- " + std::string(random_.pick(THINGS)) + std::string(random_.pick(PARTICLES)) +
                std::string(random_.pick(ENDINGS)) + "\n";
      }
      return text;
    }
    if (roll < 330) {
      return dialogue() + "\n";
    }
    // Narration of 70 to 320 characters; with the dialogue lines the mean
    // paragraph comes to about 120 characters.
    const std::size_t target =
        random_.chance(70) ? random_.between(70, 200) : random_.between(140, 320);
    return narration(target) + "\n";
  }

 private:
  std::string section_heading() {
    ++section_;
    return "## " + kanji_number(section_) + "\n\n";
  }

  Random random_;
  std::size_t blocks_ = 0;
  std::size_t chapter_ = 0;
  std::size_t section_ = 0;
};

// The longest prefix of `text` holding at most `count` code points.
std::string_view prefix_of(std::string_view text, std::size_t count) {
  std::size_t position = 0;
  while (position < text.size() && count > 0) {
    ++position;
    while (position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) {
      ++position;
    }
    --count;
  }
  return text.substr(0, position);
}

std::string manuscript(std::size_t chars, std::uint64_t seed) {
  std::string text = "# 灯台の見える坂道\n### 長編小説・ベンチマーク版\n";
  std::size_t count = code_points(text);
  Writer writer(seed);
  while (count < chars) {
    const std::string block = writer.block();
    const std::size_t length = code_points(block);
    if (count + length <= chars) {
      text += block;
      count += length;
      continue;
    }
    // The last block is cut to size; a line feed ends the file when it fits.
    const std::size_t room = chars - count;
    if (room >= 2) {
      text += prefix_of(block, room - 1);
      text += '\n';
    } else {
      text += std::string(room, '\n');
    }
    count = chars;
  }
  return text;
}

bool parse_number(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t chars = 0;
  std::uint64_t seed = 20240607;
  if (argc < 3 || argc > 4 || !parse_number(argv[1], chars) || chars < 64 ||
      (argc == 4 && !parse_number(argv[3], seed))) {
    std::cerr << "usage: generate_manuscript CHARS OUTPUT [SEED]   (CHARS at least 64)\n";
    return 2;
  }
  const std::string text = manuscript(static_cast<std::size_t>(chars), seed);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    std::cerr << "generate_manuscript: cannot write " << argv[2] << '\n';
    return 1;
  }
  return 0;
}
