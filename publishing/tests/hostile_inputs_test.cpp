// Inputs an author (or whoever handed them a manuscript) may get wrong on
// purpose or by accident: a folder or a FIFO where a file belongs, an output
// name that is one of the inputs, pictures from outside the manuscript's
// folder, more picture pixels than any book holds. Each fails at once with a
// message naming the file, and leaves every file as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "book_model/picture.hpp"
#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "publishing/publishing.hpp"
#include "test_support.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using foundation::display_path;
using publishing::BookRequest;
using publishing::Format;
using test_support::folder_names;
using test_support::read_bytes;
using test_support::TempDir;
using test_support::UnchangedFiles;
using test_support::write_bytes;

constexpr auto GENEROUS = std::chrono::seconds(60);

const std::string OURS = "# 港の本\n本文。\n![絵](x.gif)\n";
const std::string AOZORA = "港の本\n港 太郎\n\n本文。\n［＃挿絵（x.gif）入る］\n";

BookRequest request_for(const fs::path& md, bool aozora = false) {
  BookRequest request;
  request.md_path = md;
  request.template_path = test_support::kit_template();
  request.stylesheet = test_support::kit_stylesheet();
  request.reading.images = true;
  request.reading.format =
      aozora ? book_model::ManuscriptFormat::aozora : book_model::ManuscriptFormat::heading_marks;
  return request;
}

// A GIF whose screen and one frame measure `side` × `side` pixels, with hardly
// any data: its header and its structure say it is large, only decoding would
// find out that it is not.
std::string large_gif_header(unsigned side) {
  const auto le16 = [](unsigned value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  };
  std::string gif = "GIF89a" + le16(side) + le16(side) + std::string("\0\0\0", 3);
  gif += "\x2C" + le16(0) + le16(0) + le16(side) + le16(side) + std::string("\0", 1);
  gif += std::string("\x02\x01\x44\x00\x3B", 5);  // code size, one sub-block, the trailer
  return gif;
}

// Runs `run` on a thread of its own and gives its failure: the test fails,
// rather than hangs, when the run waits on what it should have refused.
// `release` ends such a wait (opens the FIFO's other end).
std::optional<foundation::Failure> failure_of(const std::function<void()>& run,
                                              const std::function<void()>& release) {
  std::packaged_task<std::optional<foundation::Failure>()> task([run] {
    try {
      run();
    } catch (const foundation::Failure& failure) {
      return std::optional(failure);
    }
    return std::optional<foundation::Failure>();
  });
  std::future<std::optional<foundation::Failure>> result = task.get_future();
  std::thread thread(std::move(task));
  if (result.wait_for(GENEROUS) != std::future_status::ready) {
    ADD_FAILURE() << "the run waits instead of failing";
    release();
  }
  thread.join();
  return result.get();
}

enum class Hostile { folder, fifo };

// Puts a folder or a FIFO at `path`.
void make_hostile(const fs::path& path, Hostile what) {
  if (what == Hostile::folder) {
    fs::create_directory(path);
    return;
  }
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
#endif
}

// Lets a reader that opened the FIFO at `path` waiting for a writer go on.
void open_other_end(const fs::path& path) {
#ifndef _WIN32
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
  }
#else
  (void)path;
#endif
}

struct Role {
  const char* name;
  Format format;
  const char* message;  // before ": {path}"; （…） stands for what it is
  std::function<fs::path(const TempDir&, BookRequest&)> arrange;  // the hostile path
};

const Role ROLES[] = {
    {"manuscript", Format::epub, "原稿を読めません（…）",
     [](const TempDir& dir, BookRequest&) { return dir / "book.md"; }},
    {"template", Format::docx, "テンプレートを読めません（…）",
     [](const TempDir& dir, BookRequest& request) {
       request.template_path = dir / "mine.docx";
       return request.template_path;
     }},
    {"stylesheet", Format::epub, "スタイルシートを読めません（…）",
     [](const TempDir& dir, BookRequest& request) {
       request.stylesheet = dir / "mine.css";
       return request.stylesheet;
     }},
    {"cover", Format::epub, "表紙の画像を読めません（…）",
     [](const TempDir& dir, BookRequest& request) {
       request.cover = dir / "cover.png";
       return *request.cover;
     }},
    {"picture of a ![…](…) line", Format::epub, "挿絵を読めません（…）",
     [](const TempDir& dir, BookRequest&) { return dir / "x.gif"; }},
    {"picture of a ［＃挿絵（…）入る］ note", Format::docx, "挿絵を読めません（…）",
     [](const TempDir& dir, BookRequest& request) {
       write_bytes(dir / "aozora.txt", AOZORA);
       request = request_for(dir / "aozora.txt", true);
       return dir / "x.gif";
     }},
};

TEST(HostileInputs, AFolderOrAFifoInAnyRoleFailsAtOnceNamingIt) {
  std::vector<Hostile> kinds{Hostile::folder};
#ifndef _WIN32
  kinds.push_back(Hostile::fifo);
#endif
  for (const Hostile what : kinds) {
    for (const Role& role : ROLES) {
      SCOPED_TRACE(std::string(role.name) + (what == Hostile::fifo ? ", a FIFO" : ", a folder"));
      TempDir dir;
      write_bytes(dir / "book.md", OURS);
      write_bytes(dir / "x.gif", test_support::gif_bytes(4, 4));
      BookRequest request = request_for(dir / "book.md");
      const fs::path hostile = role.arrange(dir, request);
      fs::remove(hostile);
      make_hostile(hostile, what);
      const std::vector<std::string> before = folder_names(dir.path());
      const fs::path output = dir / "out.book";
      const std::optional<foundation::Failure> failure =
          failure_of([&] { publishing::publish_to(request, role.format, output); },
                     [&] { open_other_end(hostile); });
      ASSERT_TRUE(failure) << "no failure";
      std::string expected = role.message;
      expected.replace(expected.find("…"), std::string("…").size(),
                       what == Hostile::fifo ? "特殊なファイルです" : "フォルダーです");
      EXPECT_EQ(failure->kind(), foundation::kind::file_system);
      EXPECT_EQ(failure->message(), expected + ": " + display_path(hostile));
      EXPECT_EQ(folder_names(dir.path()), before);
    }
  }
}

// -o naming a file the run reads, by any name: the file stays as it was.
TEST(HostileInputs, AnOutputThatIsAnyInputIsRefusedAndTheInputKept) {
  struct Case {
    const char* name;
    Format format;
    // Arranges the inputs, sets the output; gives the message's beginning.
    std::function<std::string(const TempDir&, BookRequest&, fs::path&)> arrange;
  };
  const Case cases[] = {
      {"a picture the manuscript places", Format::epub,
       [](const TempDir& dir, BookRequest&, fs::path& output) {
         output = dir / "x.gif";
         return "出力先が、この本に読み込む挿絵「" + display_path(dir / "x.gif") + "」";
       }},
      {"a picture an Aozora note places", Format::docx,
       [](const TempDir& dir, BookRequest& request, fs::path& output) {
         write_bytes(dir / "aozora.txt", AOZORA);
         request = request_for(dir / "aozora.txt", true);
         output = dir / "x.gif";
         return "出力先が、この本に読み込む挿絵「" + display_path(dir / "x.gif") + "」";
       }},
      {"a picture the stylesheet packs", Format::epub,
       [](const TempDir& dir, BookRequest& request, fs::path& output) {
         write_bytes(dir / "style.css", "body { background: url(paper.png); }\n");
         write_bytes(dir / "paper.png", test_support::png_bytes(8, 8));
         request.stylesheet = dir / "style.css";
         output = dir / "paper.png";
         return "出力先が、この本に読み込むファイル「" + display_path(dir / "paper.png") + "」";
       }},
      {"a font the stylesheet packs", Format::epub,
       [](const TempDir& dir, BookRequest& request, fs::path& output) {
         write_bytes(dir / "style.css",
                     "@font-face { font-family: 明朝; src: url(mincho.otf); }\n");
         write_bytes(dir / "mincho.otf",
                     test_support::sfnt_font("OTTO", test_support::usable_font_tables(true)));
         request.stylesheet = dir / "style.css";
         output = dir / "mincho.otf";
         return "出力先が、この本に読み込むファイル「" + display_path(dir / "mincho.otf") + "」";
       }},
      {"a hard link to the manuscript", Format::epub,
       [](const TempDir& dir, BookRequest&, fs::path& output) {
         fs::create_hard_link(dir / "book.md", dir / "linked.epub");
         output = dir / "linked.epub";
         return std::string("出力先が原稿");
       }},
#ifndef _WIN32
      {"a symbolic link to the template", Format::docx,
       [](const TempDir& dir, BookRequest& request, fs::path& output) {
         fs::copy_file(test_support::kit_template(), dir / "mine.docx");
         request.template_path = dir / "mine.docx";
         fs::create_symlink("mine.docx", dir / "book.docx");
         output = dir / "book.docx";
         return std::string("出力先がテンプレート");
       }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_bytes(dir / "book.md", OURS);
    write_bytes(dir / "x.gif", test_support::gif_bytes(4, 4));
    BookRequest request = request_for(dir / "book.md");
    fs::path output;
    const std::string beginning = c.arrange(dir, request, output);
    const std::vector<std::string> before = folder_names(dir.path());
    std::vector<fs::path> inputs;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
      inputs.push_back(entry.path());
    }
    {
      UnchangedFiles untouched(inputs);
      try {
        publishing::publish_to(request, c.format, output);
        ADD_FAILURE() << "no failure";
      } catch (const foundation::Failure& failure) {
        EXPECT_EQ(failure.kind(), foundation::kind::same_file);
        EXPECT_EQ(failure.message(), beginning + "と同じファイルです: " + display_path(output))
            << failure.message();
      }
    }
    EXPECT_EQ(folder_names(dir.path()), before);
  }
}

// A manuscript handed on reads nothing of the machine that converts it but
// its own folder.
TEST(HostileInputs, APictureOutsideTheManuscriptsFolderIsRefused) {
  struct Way {
    const char* name;
    std::function<std::string(const TempDir& dir, const TempDir& elsewhere)> written;
  };
  const Way ways[] = {
      {"an absolute path",
       [](const TempDir&, const TempDir& elsewhere) {
         const std::u8string text = (elsewhere / "secret.gif").generic_u8string();
         return std::string(text.begin(), text.end());
       }},
      {"up out of the folder",
       [](const TempDir&, const TempDir& elsewhere) {
         return "../" + elsewhere.path().filename().string() + "/secret.gif";
       }},
      {"down a folder and further up",
       [](const TempDir&, const TempDir&) { return std::string("pictures/../../secret.gif"); }},
#ifndef _WIN32
      {"a link that leads out",
       [](const TempDir& dir, const TempDir& elsewhere) {
         fs::create_symlink(elsewhere / "secret.gif", dir / "link.gif");
         return std::string("link.gif");
       }},
      {"a linked folder that leads out",
       [](const TempDir& dir, const TempDir& elsewhere) {
         fs::create_directory_symlink(elsewhere.path(), dir / "linked");
         return std::string("linked/secret.gif");
       }},
#endif
  };
  for (const bool aozora : {false, true}) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(way.name) + (aozora ? ", Aozora" : ""));
      TempDir dir;
      TempDir elsewhere;
      write_bytes(elsewhere / "secret.gif", test_support::gif_bytes(4, 4));
      fs::create_directory(dir / "pictures");
      const std::string written = way.written(dir, elsewhere);
      const fs::path md = dir / "book.md";
      write_bytes(md, aozora ? "港の本\n港 太郎\n\n本文。\n［＃挿絵（" + written + "）入る］\n"
                             : "# 港の本\n本文。\n![絵](" + written + ")\n");
      const std::vector<std::string> before = folder_names(dir.path());
      try {
        publishing::publish_to(request_for(md, aozora), Format::epub, dir / "out.epub");
        ADD_FAILURE() << "no failure";
      } catch (const foundation::Failure& failure) {
        EXPECT_EQ(failure.kind(), foundation::kind::document);
        EXPECT_EQ(failure.message(),
                  "挿絵「" + written +
                      "」が原稿のフォルダーの外を指しています。挿絵の画像は原稿と同じフォルダー"
                      "（またはその中のフォルダー）に置き、原稿からの相対パスで書いてください");
      }
      EXPECT_EQ(folder_names(dir.path()), before);
    }
  }
}

// Links inside the folder, and paths that go down and up again, stay inside.
TEST(HostileInputs, APictureInASubfolderOrLinkedInsideTheFolderIsTaken) {
  TempDir dir;
  fs::create_directory(dir / "pictures");
  write_bytes(dir / "pictures" / "a.gif", test_support::gif_bytes(4, 4));
  std::string manuscript = "# 港の本\n![一](pictures/a.gif)\n![二](pictures/../pictures/a.gif)\n";
#ifndef _WIN32
  fs::create_symlink("pictures/a.gif", dir / "link.gif");
  manuscript += "![三](link.gif)\n";
#endif
  write_bytes(dir / "book.md", manuscript);
  const publishing::WrittenBook book =
      publishing::publish_to(request_for(dir / "book.md"), Format::epub, dir / "out.epub");
  EXPECT_EQ(book.pictures, manuscript.find("三") != std::string::npos ? 3u : 2u);
  test_support::keep_for_epubcheck(book.output_path);
}

// Pictures are measured together before any is decoded: a book of more
// pixels than any book holds fails at once, naming the picture that went
// beyond, and no decoding time is spent on the others (these would fail to
// decode).
TEST(HostileInputs, ABooksPicturesTogetherHaveOneBudget) {
  TempDir dir;
  const std::uint64_t each = 10000ull * 10000;
  const std::size_t within = book_model::MAX_BOOK_PICTURE_PIXELS / each;
  std::string manuscript = "# 港の本\n";
  for (std::size_t i = 1; i <= within + 1; ++i) {
    const std::string name = "p" + std::to_string(i) + ".gif";
    // Each different, so that no two are stored as one.
    write_bytes(dir / name, large_gif_header(10000) + name);
    manuscript += "![絵](" + name + ")\n";
  }
  write_bytes(dir / "book.md", manuscript);
  const std::vector<std::string> before = folder_names(dir.path());
  const fs::path last = dir / ("p" + std::to_string(within + 1) + ".gif");
  try {
    publishing::publish_to(request_for(dir / "book.md"), Format::epub, dir / "out.epub");
    ADD_FAILURE() << "no failure";
  } catch (const foundation::Failure& failure) {
    EXPECT_EQ(failure.kind(), foundation::kind::document);
    EXPECT_EQ(
        failure.message(),
        "挿絵の画素数が本全体で多すぎます（合わせて 1000000000 画素まで）: " + display_path(last) +
            "。画像ソフトで挿絵を小さく（長い辺を 2000 画素ほどに）するか、挿絵を"
            "減らしてください");
  }
  EXPECT_EQ(folder_names(dir.path()), before);

  // Within the budget, the same pictures reach their decoding, which finds them out.
  fs::remove(last);
  write_bytes(dir / "book.md", manuscript.substr(0, manuscript.rfind("![")));
  try {
    publishing::publish_to(request_for(dir / "book.md"), Format::epub, dir / "out.epub");
    ADD_FAILURE() << "no failure";
  } catch (const foundation::Failure& failure) {
    EXPECT_TRUE(failure.message().starts_with("挿絵を読めません（")) << failure.message();
    EXPECT_TRUE(failure.message().ends_with(display_path(dir / "p1.gif"))) << failure.message();
  }
}

}  // namespace
