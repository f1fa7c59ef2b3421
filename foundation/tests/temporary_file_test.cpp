// Hidden temporary files and their one-step publication.

#include "foundation/temporary_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/platform.hpp"
#include "foundation/retry.hpp"
#include "test_support.hpp"

using namespace foundation;
using test_support::folder_names;
using test_support::read_bytes;
using test_support::TempDir;
using test_support::write_bytes;

namespace fs = std::filesystem;

namespace {

TEST(TemporaryFile, IsHiddenBesideItsTargetAndGoneWhenDropped) {
  TempDir dir;
  fs::path made;
  {
    const TemporaryFile first = TemporaryFile::beside(dir / "book.docx");
    const TemporaryFile second = TemporaryFile::beside(dir / "book.docx");
    made = first.path();
    EXPECT_EQ(made.parent_path(), dir.path());
    EXPECT_TRUE(made.filename().string().starts_with(".book.docx.")) << made;
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(folder_names(dir.path()).size(), 2u);
  }
  EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(TemporaryFile, PublishingReplacesOrKeepsWhatIsThere) {
  TempDir dir;
  write_bytes(dir / "book.docx", "earlier");

  TemporaryFile kept = TemporaryFile::beside(dir / "book.docx");
  write_bytes(kept.path(), "new");
  EXPECT_FALSE(kept.publish_if_free(dir / "book.docx"));
  EXPECT_EQ(read_bytes(dir / "book.docx"), "earlier");
  EXPECT_TRUE(kept.publish_if_free(dir / "book_2.docx"));
  EXPECT_EQ(read_bytes(dir / "book_2.docx"), "new");

  TemporaryFile replacing = TemporaryFile::beside(dir / "book.docx");
  write_bytes(replacing.path(), "newer");
  replacing.publish_replacing(dir / "book.docx");
  EXPECT_EQ(read_bytes(dir / "book.docx"), "newer");
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"book.docx", "book_2.docx"}));
}

TEST(TemporaryFile, PublishingAsABookReplacesOrTakesTheNextFreeName) {
  struct Case {
    const char* name;
    std::vector<std::string> taken;  // files already in the folder
    bool never_replace;
    std::string expected;  // where the book goes
  };
  const Case cases[] = {
      {"free name, replacing allowed", {}, false, "book.epub"},
      {"taken name, replacing allowed", {"book.epub"}, false, "book.epub"},
      {"free name, never replacing", {}, true, "book.epub"},
      {"taken name, never replacing", {"book.epub"}, true, "book_2.epub"},
      {"two taken names", {"book.epub", "book_2.epub"}, true, "book_3.epub"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const std::string& name : c.taken) {
      write_bytes(dir / name, "earlier");
    }
    int asked = 1;
    std::function<fs::path()> next_free_name;
    if (c.never_replace) {
      next_free_name = [&] { return dir / ("book_" + std::to_string(++asked) + ".epub"); };
    }
    TemporaryFile book = TemporaryFile::beside(dir / "book.epub");
    write_bytes(book.path(), "new");
    EXPECT_EQ(book.publish_as(dir / "book.epub", next_free_name), dir / c.expected);
    EXPECT_EQ(read_bytes(dir / c.expected), "new");
    std::vector<std::string> expected_names = c.taken;
    expected_names.push_back(c.expected);
    std::sort(expected_names.begin(), expected_names.end());
    expected_names.erase(std::unique(expected_names.begin(), expected_names.end()),
                         expected_names.end());
    EXPECT_EQ(folder_names(dir.path()), expected_names);
  }
}

TEST(TemporaryFile, PublishingGivesUpWhenEveryNameOfferedIsTaken) {
  TempDir dir;
  write_bytes(dir / "book.epub", "earlier");
  TemporaryFile book = TemporaryFile::beside(dir / "book.epub");
  EXPECT_THROW(book.publish_as(dir / "book.epub", [&] { return dir / "book.epub"; }), Failure);
  EXPECT_EQ(read_bytes(dir / "book.epub"), "earlier");
}

TEST(TemporaryFile, AFolderThatTakesNoFileIsNamedInTheFailure) {
  TempDir dir;
  try {
    TemporaryFile::beside(dir / "none" / "book.docx");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), "OSError");
    EXPECT_TRUE(failure.message().starts_with(
        "ファイルを書き込めません: " + display_path(dir / "none" / "book.docx") + "（"))
        << failure.message();
  }
}

TEST(ReplaceFile, AFailedReplaceLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir / "folder.docx");
  EXPECT_THROW(replace_file(dir / "folder.docx", "bytes"), Failure);
  EXPECT_TRUE(fs::is_directory(dir / "folder.docx"));
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"folder.docx"});
}

// Abandoning is for good, so it runs in a child process of its own.
TEST(TemporaryFileDeathTest, AbandoningRemovesLiveFilesAndRefusesLaterWork) {
  TempDir dir;
  EXPECT_EXIT(
      {
        TemporaryFile live = TemporaryFile::beside(dir / "book.docx");
        write_bytes(live.path(), "half a book");
        abandon_temporary_files();
        bool refused_publish = false;
        try {
          live.publish_replacing(dir / "book.docx");
        } catch (const Failure&) {
          refused_publish = true;
        }
        bool refused_creation = false;
        try {
          TemporaryFile::beside(dir / "other.docx");
        } catch (const Failure&) {
          refused_creation = true;
        }
        std::exit(folder_names(dir.path()).empty() && refused_publish && refused_creation ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(RenameWithoutReplacing, NeverTakesATakenName) {
  TempDir dir;
  write_bytes(dir / "a", "a");
  fs::create_directory(dir / "folder");
  write_bytes(dir / "b", "b");
  EXPECT_FALSE(rename_without_replacing(dir / "a", dir / "b"));
  EXPECT_FALSE(rename_without_replacing(dir / "a", dir / "folder"));
  EXPECT_EQ(read_bytes(dir / "b"), "b");
  EXPECT_TRUE(rename_without_replacing(dir / "a", dir / "c"));
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"b", "c", "folder"}));
  EXPECT_FALSE(create_new_file(dir / "c"));
  EXPECT_EQ(read_bytes(dir / "c"), "a");
}

TEST(RetryWhileBlocked, StopsAtTheFirstAnswerThatIsNotBlockedOrWhenTheBudgetIsSpent) {
  using enum AttemptOutcome;
  struct Row {
    const char* name;
    std::vector<AttemptOutcome> answers;  // the last one repeats
    AttemptOutcome expected;
    int expected_tries;
  };
  const Row rows[] = {
      {"done at once", {done}, done, 1},
      {"failed at once", {failed}, failed, 1},
      {"blocked twice, then done", {blocked, blocked, done}, done, 3},
      {"blocked, then failed", {blocked, failed}, failed, 2},
      {"blocked for good", {blocked}, blocked, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int tries = 0;
    std::chrono::milliseconds waited{0};
    const AttemptOutcome outcome = retry_while_blocked(
        [&] {
          const std::size_t at = std::min<std::size_t>(tries, row.answers.size() - 1);
          ++tries;
          return row.answers[at];
        },
        [&](std::chrono::milliseconds pause) { waited += pause; });
    EXPECT_EQ(outcome, row.expected);
    EXPECT_EQ(tries, row.expected_tries);
    EXPECT_EQ(waited, std::chrono::milliseconds(50) * (row.expected_tries - 1));
  }
}

}  // namespace
