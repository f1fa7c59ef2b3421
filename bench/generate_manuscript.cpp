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

// Kanji for made-up compound nouns; real prose has thousands of words, and a
// text that repeats a short list compresses far better than a novel does.
constexpr std::string_view KANJI =
    "日一国会人年大十二本中長出三同時政事自行社見月分議後前民生連五発間対上部東者党地合市業内相方四"
    "定今回新場金員九入選立開手米力学問高代明実円関決子動京全目表戦経通外最言氏現理調体化田当八六約"
    "主題下首意法不来作性的要用制治度務強気小七成期公持野協取都和統以機平総加山思家話世受区領多県続"
    "進正安設保改数記院女初北午指権心界支第産結百派点教報済書府活原先共得解名交資予川向際査勝面委告"
    "軍文反元重近千考判認画海参売利組知案道信策集在件団別物側任引使求所次水半品昨論計死官増係感特情"
    "投示変打男基私各始島直両朝革価式確村提運終挙果西勢減台広容必応演電歳住争談能無再位置企真流格有"
    "疑口過局少放税検藤町常校料沢裁状工建語球営空職証土与急止送援供可役構木割聞身費付施切由説転食比"
    "難防補車優夫研収断井何南石足違消境神番規術護展態導鮮備宅害配副算視条幹独警宮究育席輸訪楽起万着"
    "乗店述残想線率病農州武声質念待試族象銀域助労例衛然早張映限親額監環験追審商葉義伝働形景落欧担好"
    "退準賞訴辺造英被株頭技低毎医復仕去姿味負閣韓渡失移差衆個門写評課末守若脳極種美岡影命含福蔵量望"
    "松非撃佐核観察整段横融型白深字答夜製票況音申様財港識注呼渉達良響阪帰針専推谷古候史天階程満敗管"
    "値歌買突兵接請器士光討路悪科攻崎督授催細効図週積丸他及湾録処省旧室憲太橋歩離岸客風紙激否周師摘"
    "材登系批郎母易健黒火戸速存花春飛殺央券赤号単盟座青破編捜竹除完降超責並療従右修捕隊危採織森競拡"
    "故館振給屋介読弁根色友苦就迎走販園具左異歴辞将秋因献厳馬愛幅休維富浜父遺彼般未塁貿講邦舞林装諸"
    "夏素亡劇河遣航抗冷模雄適婦鉄寄益込顔緊類児余禁印逆王返標換久短油妻暴輪占宣背昭廃植熱宿薬伊江清"
    "習険頼僚覚吉盛船倍均億途圧芸許皇臨踏駅署抜壊債便伸留罪停興爆陸玉源儀波創障継筋狙帯延羽努固闘精"
    "則葬乱避普散司康測豊洋静善逮婚厚喜齢囲卒迫略承浮惑崩順紀聴脱旅絶級幸岩練押軽倒了庁博城患締等救"
    "執層版老令角絡損房募曲撤裏払削密庭徒措仏績築貨志混載昇池陣我勤為血遅抑幕居染温雑招奈季困星傷永"
    "択秀著徴誌庫弾償刊像功拠香欠更秘拒刑坂刻底賛塚致抱繰服犯尾描布恐寺鈴盤息宇項喪伴遠養懸戻街巨震"
    "願絵希越契掲躍棄欲痛触邸依籍汚縮還枚属笑互複慮郵束仲栄札枠似夕恵板列露沖探逃借緩節需骨射傾届曜"
    "遊迷夢巻購揮君燃充雨閉緒跡包駐貢鹿弱却端賃折紹獲郡併草徹飲貴埼衝焦奪雇災浦暮替析預焼簡譲称肉納"
    "樹挑章臓律誘紛貸至宗促慎控贈智握照宜劣敷";

constexpr std::array<std::string_view, 36> KANA_SYLLABLES{
    "ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ", "サ", "シ",
    "ス", "セ", "ソ", "タ", "チ", "ツ", "テ", "ト", "ナ", "ニ", "ノ", "ハ",
    "ヒ", "フ", "マ", "ミ", "ム", "ラ", "リ", "ル", "レ", "ロ", "ン", "ー"};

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
  explicit Writer(std::uint64_t seed) : random_(seed) {}

  // A noun from the list, or now and then a made-up kanji compound or
  // katakana word.
  std::string thing() {
    const std::uint64_t roll = random_.next() % 100;
    if (roll < 40) {
      std::string word;
      const std::size_t length = random_.between(2, 3);
      for (std::size_t i = 0; i < length; ++i) {
        // Each kanji is three bytes of UTF-8.
        const std::size_t at = random_.between(0, KANJI.size() / 3 - 1) * 3;
        word += KANJI.substr(at, 3);
      }
      return word;
    }
    if (roll < 48) {
      std::string word;
      const std::size_t length = random_.between(3, 5);
      for (std::size_t i = 0; i < length; ++i) {
        word += random_.pick(KANA_SYLLABLES);
      }
      return word;
    }
    return std::string(random_.pick(THINGS));
  }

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
    text += thing();
    text += random_.pick(PARTICLES);
    if (random_.chance(6)) {
      // Emphasis the author marked by hand.
      text += "**";
      text += thing();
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
