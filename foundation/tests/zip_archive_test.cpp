#include "foundation/zip_archive.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "foundation/failure.hpp"
#include "test_support.hpp"

using foundation::Failure;
using foundation::ZipReader;
using foundation::ZipWriter;
using namespace test_support;

namespace {

std::string failure_message(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), "DocumentError");
    return failure.message();
  }
  ADD_FAILURE() << "no failure";
  return {};
}

}  // namespace

TEST(ZipReader, ReadsEntriesInArchiveOrder) {
  const std::string zip =
      handmade_zip({deflated_entry("b.xml", "<b/>", 4), deflated_entry("a.xml", "<a/>", 4)});
  const ZipReader reader = ZipReader::from_bytes(zip, "test.zip");
  ASSERT_EQ(reader.entries().size(), 2u);
  EXPECT_EQ(reader.entries()[0].name, "b.xml");
  EXPECT_EQ(reader.read(*reader.find("a.xml")), "<a/>");
  EXPECT_EQ(reader.find("c.xml"), nullptr);
}

TEST(ZipReader, RefusesWhatIsNotASoundArchive) {
  const std::string good = handmade_zip({deflated_entry("a.xml", "<a/>", 4)});
  const std::string zeros(4096, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;  // in the author's words, none of libzip's English
  };
  const Case cases[] = {
      {"text file", "これは ZIP ではありません",
       "DOCX（ZIP）として読めません: x.docx（ZIP 形式ではありません）"},
      {"empty file", "", "空のファイルは DOCX（ZIP）として読めません: x.docx"},
      {"truncated archive", good.substr(0, good.size() - 10),
       "DOCX（ZIP）として読めません: x.docx（ZIP 形式ではありません）"},
      {"duplicate entry names",
       handmade_zip({deflated_entry("a.xml", "<a/>", 4), deflated_entry("a.xml", "<b/>", 4)}),
       "DOCX（ZIP）として読めません: x.docx（同じ名前の部品がすでにあります）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_message([&] { ZipReader::from_bytes(c.bytes, "x.docx"); }), c.message);
  }
}

TEST(ZipReader, ADamagedPartIsNamedInJapanese) {
  HandmadeEntry entry = deflated_entry("word/document.xml", std::string(4096, 'a'));
  entry.crc ^= 1;
  const ZipReader reader = ZipReader::from_bytes(handmade_zip({entry}), "x.docx");
  EXPECT_EQ(failure_message([&] { reader.read(reader.entries()[0]); }),
            "パッケージの部品を展開できません: word/document.xml（x.docx）"
            "（中身が壊れています（検査値が合いません））");
}

TEST(ZipReader, DecompressionIsBounded) {
  // A part that claims a gigabyte is refused before anything is inflated.
  const std::string bomb =
      handmade_zip({deflated_entry("word/document.xml", std::string(4096, 'a'), 1ul << 30)});
  const ZipReader claims_huge = ZipReader::from_bytes(bomb, "bomb.docx");
  EXPECT_NE(
      failure_message([&] { claims_huge.read(claims_huge.entries()[0]); }).find("大きすぎます"),
      std::string::npos);
  // A part whose data inflates beyond its declared size is refused too.
  const std::string liar =
      handmade_zip({deflated_entry("word/document.xml", std::string(1 << 20, 'a'), 100)});
  const ZipReader understated = ZipReader::from_bytes(liar, "liar.docx");
  EXPECT_FALSE(failure_message([&] { understated.read(understated.entries()[0]); }).empty());
}

TEST(ZipWriter, CopiesEntriesWithoutRecompressingAndKeepsHeaders) {
  TempDir dir;
  // Level 1 output differs from what our own Deflate level would produce.
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    text += "縦書きの本文 " + std::to_string(i % 97) + "\n";
  }
  write_package(dir / "source.zip", {{"a.txt", text}, {"b/c.xml", "<c/>"}}, 1);

  const ZipReader reader = ZipReader::open(dir / "source.zip");
  ZipWriter writer;
  writer.copy(reader, reader.entries()[0]);
  writer.add(reader.entries()[1], "<changed/>");
  write_bytes(dir / "copy.zip", writer.finish());

  EXPECT_EQ(entry_names(dir / "copy.zip"), (std::vector<std::string>{"a.txt", "b/c.xml"}));
  EXPECT_EQ(raw_entry(dir / "copy.zip", "a.txt"), raw_entry(dir / "source.zip", "a.txt"));
  EXPECT_EQ(read_part(dir / "copy.zip", "b/c.xml"), "<changed/>");
  const ZipReader copy = ZipReader::open(dir / "copy.zip");
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(copy.entries()[i].mtime, reader.entries()[i].mtime);
    EXPECT_EQ(copy.entries()[i].compression, reader.entries()[i].compression);
  }
}

TEST(ZipWriter, SameInputsGiveSameBytes) {
  TempDir dir;
  write_package(dir / "source.zip", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
  auto build = [&] {
    const ZipReader reader = ZipReader::open(dir / "source.zip");
    ZipWriter writer;
    writer.copy(reader, reader.entries()[0]);
    writer.add(reader.entries()[1], "gamma");
    return writer.finish();
  };
  EXPECT_EQ(build(), build());
}

TEST(ZipReader, ReadsALargePartInPiecesWithTheSameBounds) {
  std::string text;
  for (int i = 0; text.size() < 300'000; ++i) {
    text += "縦書き" + std::to_string(i) + "\n";
  }
  const ZipReader reader =
      ZipReader::from_bytes(handmade_zip({deflated_entry("big.xml", text)}), "big.zip");
  std::string joined;
  int pieces = 0;
  reader.read_in_pieces(reader.entries()[0], [&](std::string_view piece) {
    joined.append(piece);
    ++pieces;
  });
  EXPECT_EQ(joined, text);
  EXPECT_GT(pieces, 1);

  // The bounds of read() hold for pieces too, before anything reaches the reader.
  const ZipReader liar = ZipReader::from_bytes(
      handmade_zip({deflated_entry("word/document.xml", std::string(1 << 20, 'a'), 100)}),
      "liar.docx");
  std::size_t delivered = 0;
  EXPECT_FALSE(failure_message([&] {
                 liar.read_in_pieces(liar.entries()[0],
                                     [&](std::string_view piece) { delivered += piece.size(); });
               }).empty());
  EXPECT_EQ(delivered, 0u);
}

TEST(ZipWriter, PiecesAreWrittenAsOnePart) {
  TempDir dir;
  write_package(dir / "source.zip", {{"a.xml", "<a/>"}});
  const ZipReader reader = ZipReader::open(dir / "source.zip");
  ZipWriter writer;
  writer.add(reader.entries()[0], std::vector<std::string>{"<a>", "", "縦書き", "</a>"});
  write_bytes(dir / "pieces.zip", writer.finish());
  EXPECT_EQ(read_part(dir / "pieces.zip", "a.xml"), "<a>縦書き</a>");
}

TEST(ZipWriter, NewEntriesCarryFixedHeadersAndTheirMethod) {
  ZipWriter writer;
  writer.add_new("mimetype", {"application/epub+zip"}, ZipWriter::Method::stored);
  writer.add_new("a/b.xml", {"<b>", std::string(4000, 'x'), "</b>"}, ZipWriter::Method::deflated);
  const std::string zip = writer.finish();

  const std::vector<LocalHeader> headers = local_headers(zip);
  ASSERT_EQ(headers.size(), 2u);
  struct Expected {
    const char* name;
    unsigned method;
  };
  const Expected expected[] = {{"mimetype", 0}, {"a/b.xml", 8}};
  for (std::size_t i = 0; i < headers.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(headers[i].name, expected[i].name);
    EXPECT_EQ(headers[i].method, expected[i].method);
    EXPECT_EQ(headers[i].dos_time, 0u);
    EXPECT_EQ(headers[i].dos_date, (1u << 5) | 1u);  // 1980-01-01
    EXPECT_EQ(headers[i].extra_length, 0u);
  }
  EXPECT_EQ(headers[0].stored, "application/epub+zip");
  EXPECT_LT(headers[1].stored.size(), 1000u);

  const ZipReader reader = ZipReader::from_bytes(zip, "new.zip");
  EXPECT_EQ(reader.read(*reader.find("a/b.xml")), "<b>" + std::string(4000, 'x') + "</b>");
  EXPECT_EQ(reader.entries()[1].attributes >> 16, 0100644u);
}

#if !defined(_WIN32)
TEST(ZipWriter, NewEntriesGiveTheSameBytesInEveryTimeZone) {
  const auto build = [](const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    ZipWriter writer;
    writer.add_new("mimetype", {"application/epub+zip"}, ZipWriter::Method::stored);
    writer.add_new("text.xhtml", {"<p>縦書き</p>"}, ZipWriter::Method::deflated);
    return writer.finish();
  };
  const char* previous = std::getenv("TZ");
  const std::string saved = previous != nullptr ? previous : "";
  const std::string utc = build("UTC0");
  const std::string tokyo = build("JST-9");
  const std::string new_york = build("EST5EDT");
  if (previous != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(utc, tokyo);
  EXPECT_EQ(utc, new_york);
}
#endif
