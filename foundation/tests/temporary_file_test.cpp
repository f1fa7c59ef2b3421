// Hidden temporary files and their one-step publication.

#include "foundation/temporary_file.hpp"

#if defined(_WIN32)
// clang-format off
#include <windows.h>
// clang-format on
#else
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <span>
#include <thread>
#include <vector>

#include "foundation/failure.hpp"
#include "foundation/files.hpp"
#include "foundation/platform.hpp"
#include "foundation/retry.hpp"
#include "test_support.hpp"

using namespace foundation;
using test_support::DeathTestFolder;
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
    EXPECT_EQ(failure.message(),
              "ファイルを書き込めません: " + display_path(dir / "none" / "book.docx") +
                  "（ファイルまたはフォルダーがありません）");
  }
}

TEST(ReplaceFile, AFailedReplaceLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir / "folder.docx");
  EXPECT_THROW(replace_file(dir / "folder.docx", "bytes"), Failure);
  EXPECT_TRUE(fs::is_directory(dir / "folder.docx"));
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"folder.docx"});
}

// In a child process: abandons a live file, then tries every kind of work.
// Exits with 0 when every one was refused and no file is left.
[[noreturn]] void abandon_then_work(const fs::path& dir) {
  TemporaryFile live = TemporaryFile::beside(dir / "book.docx");
  live.write("half a book");
  abandon_temporary_files();
  const auto refused = [](const std::function<void()>& work) {
    try {
      work();
    } catch (const Failure& failure) {
      return failure.kind() == "OSError";
    }
    return false;
  };
  const bool all_refused =
      refused([&] { live.publish_replacing(dir / "book.docx"); }) &&
      refused([&] { TemporaryFile::beside(dir / "other.docx"); }) && refused([&] {
        Publication alone{&live, dir / "book.docx", [&] { return dir / "book_2.docx"; }};
        publish_together(std::span(&alone, 1));
      });
  // Named after the book it stands for; the hidden name means nothing to the author.
  bool write_refused = false;
  try {
    live.write("the rest");
  } catch (const Failure& failure) {
    write_refused = failure.kind() == "OSError" &&
                    failure.message().ends_with(": " + display_path(dir / "book.docx"));
  }
  std::exit(folder_names(dir).empty() && all_refused && write_refused ? 0 : 1);
}

// Abandoning is for good, so it runs in a child process of its own.
TEST(TemporaryFileDeathTest, AbandoningRemovesLiveFilesAndRefusesLaterWork) {
  const DeathTestFolder dir;
  EXPECT_EXIT(abandon_then_work(dir.path()), testing::ExitedWithCode(0), "");
  EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(TemporaryFile, WritingReplacesTheWholeContentAndAFailureNamesTheBook) {
  TempDir dir;
  TemporaryFile book = TemporaryFile::beside(dir / "book.docx");
  book.write("a first, longer content");
  book.write("short");
  EXPECT_EQ(read_bytes(book.path()), "short");

  // Something else took the hidden name: a folder cannot be written.
  fs::remove(book.path());
  fs::create_directory(book.path());
  try {
    book.write("bytes");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), "OSError");
    // The reason in the author's words: a folder on macOS and Linux; Windows
    // answers that access is denied.
    EXPECT_EQ(failure.message(),
              "ファイルを書き込めません: " + display_path(dir / "book.docx") + "（" +
                  (foundation::current_platform() == foundation::Platform::windows
                       ? "アクセスが許可されていません"
                       : "ファイルではなくフォルダーです") +
                  "）");
  }
}

#if defined(_WIN32)
// Windows shows names that begin with a dot: the attribute hides the file
// there, and must not follow the book to its real name.
TEST(TemporaryFile, IsHiddenOnWindowsUntilPublished) {
  TempDir dir;
  const auto hidden = [](const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
    return (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  };
  TemporaryFile book = TemporaryFile::beside(dir / "book.docx");
  EXPECT_TRUE(hidden(book.path()));
  book.write("a first, longer content");  // a hidden file is written in place
  book.write("book");
  EXPECT_TRUE(hidden(book.path()));

  TemporaryFile taken_back = TemporaryFile::beside(dir / "book.epub");
  taken_back.write("epub");
  Publication group[] = {
      {&taken_back, dir / "book.epub", [&] { return dir / "book_2.epub"; }},
      {&book, dir / "none" / "book.docx", [&] { return dir / "none" / "book_2.docx"; }},
  };
  EXPECT_THROW(publish_together(group), Failure);
  EXPECT_TRUE(hidden(taken_back.path()));

  EXPECT_EQ(book.publish_as(dir / "book.docx", {}), dir / "book.docx");
  EXPECT_FALSE(hidden(dir / "book.docx"));
  EXPECT_EQ(read_bytes(dir / "book.docx"), "book");
}
#endif

// A DOCX and an EPUB of one manuscript, published as one group.
TEST(PublishTogether, PublishesEveryBookOrTakesBackThoseItPublished) {
  enum class Naming { numbered, always_the_same, replacing };
  struct Case {
    const char* name;
    std::vector<std::string> taken;   // files in the folder before, each holding "earlier"
    std::string epub_target;          // where the EPUB is to go
    Naming naming;                    // what each book does when its name is taken
    std::vector<std::string> placed;  // where the books went; empty when the group failed
    std::string failure_kind;
  };
  const Case cases[] = {
      {"free names", {}, "book.epub", Naming::numbered, {"book.docx", "book.epub"}, ""},
      {"taken names",
       {"book.docx", "book.epub"},
       "book.epub",
       Naming::numbered,
       {"book_2.docx", "book_2.epub"},
       ""},
      // The DOCX, published under a new name, goes back to its hidden name.
      {"the second fails", {"book.docx"}, "none/book.epub", Naming::numbered, {}, "OSError"},
      {"no free name for the second",
       {"book.epub"},
       "book.epub",
       Naming::always_the_same,
       {},
       "OSError"},
      // A replaced file could not be brought back.
      {"two replacing books", {}, "book.epub", Naming::replacing, {}, "RuntimeError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const std::string& name : c.taken) {
      write_bytes(dir / name, "earlier");
    }
    std::vector<std::string> hidden_names;
    {
      TemporaryFile docx = TemporaryFile::beside(dir / "book.docx");
      TemporaryFile epub = TemporaryFile::beside(dir / "book.epub");
      docx.write("docx");
      epub.write("epub");
      hidden_names = {docx.path().filename().string(), epub.path().filename().string()};
      const auto named = [&](std::string stem, std::string extension) {
        std::function<fs::path()> next;
        if (c.naming == Naming::numbered) {
          next = [&dir, stem, extension, n = 1]() mutable {
            return dir / (stem + "_" + std::to_string(++n) + extension);
          };
        } else if (c.naming == Naming::always_the_same) {
          next = [&dir, stem, extension] { return dir / (stem + extension); };
        }
        return next;
      };
      Publication group[] = {{&docx, dir / "book.docx", named("book", ".docx")},
                             {&epub, dir / c.epub_target, named("book", ".epub")}};
      std::vector<std::size_t> betweens;
      bool first_alone_between = false;
      try {
        const std::vector<fs::path> placed = publish_together(group, [&](std::size_t n) {
          betweens.push_back(n);
          first_alone_between =
              !c.placed.empty() && fs::exists(dir / c.placed[0]) && fs::exists(epub.path());
        });
        EXPECT_EQ(c.failure_kind, "");
        ASSERT_EQ(placed.size(), 2u);
        EXPECT_EQ(placed[0], dir / c.placed[0]);
        EXPECT_EQ(placed[1], dir / c.placed[1]);
        EXPECT_EQ(read_bytes(placed[0]), "docx");
        EXPECT_EQ(read_bytes(placed[1]), "epub");
        EXPECT_EQ(betweens, std::vector<std::size_t>{1});
        EXPECT_TRUE(first_alone_between);
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), c.failure_kind) << failure.message();
        EXPECT_TRUE(c.placed.empty());
        // Both still hidden, as written, until their owners drop them.
        EXPECT_EQ(read_bytes(docx.path()), "docx");
        EXPECT_EQ(read_bytes(epub.path()), "epub");
      }
    }
    std::vector<std::string> expected = c.taken;
    expected.insert(expected.end(), c.placed.begin(), c.placed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(dir.path()), expected);
    for (const std::string& name : c.taken) {
      EXPECT_EQ(read_bytes(dir / name), "earlier") << name;
    }
  }
}

enum class InterruptPoint { first_written, both_written, between_publications };

// In a child process: a run with two books interrupted at `point`, as the
// interrupt handler ends one. Exits with status 3 through the interrupt.
[[noreturn]] void interrupt_a_run(const fs::path& dir, InterruptPoint point) {
  const auto interrupt = [] {
    abandon_temporary_files();
    std::_Exit(3);
  };
  TemporaryFile docx = TemporaryFile::beside(dir / "book.docx");
  TemporaryFile epub = TemporaryFile::beside(dir / "book.epub");
  docx.write("docx");
  if (point == InterruptPoint::first_written) {
    interrupt();
  }
  epub.write("epub");
  if (point == InterruptPoint::both_written) {
    interrupt();
  }
  Publication group[] = {{&docx, dir / "book.docx", [&] { return dir / "book_2.docx"; }},
                         {&epub, dir / "book.epub", [&] { return dir / "book_2.epub"; }}};
  // The interrupt arrives on a thread of its own, as a signal's watcher gets it,
  // while the first book is published and the second is not.
  std::thread interrupter;
  std::atomic<bool> interrupting = false;
  publish_together(group, [&](std::size_t) {
    interrupter = std::thread([&] {
      interrupting = true;
      interrupt();
    });
    // Its chance to act now, as it could if the publication did not hold it
    // back: it removes the EPUB's hidden file at once then.
    while (!interrupting) {
      std::this_thread::yield();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (fs::exists(epub.path()) && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
  });
  interrupter.join();  // ends with the process
  std::_Exit(4);
}

TEST(PublishTogetherDeathTest, AnInterruptLeavesBothBooksOrNeither) {
  struct Case {
    InterruptPoint point;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {InterruptPoint::first_written, {}},
      {InterruptPoint::both_written, {}},
      {InterruptPoint::between_publications, {"book.docx", "book.epub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.point));
    const DeathTestFolder dir;
    EXPECT_EXIT(interrupt_a_run(dir.path(), c.point), testing::ExitedWithCode(3), "");
    EXPECT_EQ(folder_names(dir.path()), c.left);
  }
}

#if !defined(_WIN32)
// In a child process: the program with a book begun, sent `signals`.
[[noreturn]] void interrupt_the_program(const fs::path& dir, const std::vector<int>& signals,
                                        bool hangup_ignored) {
  if (hangup_ignored) {
    std::signal(SIGHUP, SIG_IGN);
  }
  remove_temporary_files_on_interrupt();
  TemporaryFile book = TemporaryFile::beside(dir / "book.docx");
  book.write("half a book");
  for (const int number : signals) {
    ::kill(::getpid(), number);
  }
  // Bounded, so that a watch that does not work fails instead of hanging.
  std::promise<void>().get_future().wait_for(std::chrono::seconds(60));
  std::_Exit(4);
}

// An interrupt from the console or another program removes the temporary files
// and ends the program as the signal would have, unless it was ignored from the
// start.
TEST(InterruptDeathTest, RemovesTheTemporaryFilesAndEndsAsTheSignalWould) {
  struct Case {
    std::vector<int> sent;
    bool hangup_ignored;  // as under nohup
    int ending;
  };
  const Case cases[] = {
      {{SIGINT}, false, SIGINT},
      {{SIGTERM}, false, SIGTERM},
      {{SIGHUP}, false, SIGHUP},
      {{SIGHUP, SIGTERM}, true, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ending);
    const DeathTestFolder dir;
    EXPECT_EXIT(interrupt_the_program(dir.path(), c.sent, c.hangup_ignored),
                testing::KilledBySignal(c.ending), "");
    EXPECT_TRUE(folder_names(dir.path()).empty());
  }
}

// In a child process, as the program runs under `ulimit -f`: a book written
// past the limit. Ends with 3 when the write failed with EFBIG and its
// temporary file is gone, 5 when it did not fail, 6 when the file stayed.
[[noreturn]] void write_past_the_size_limit(const fs::path& dir) {
  remove_temporary_files_on_interrupt();
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  try {
    TemporaryFile book = TemporaryFile::beside(dir / "book.docx");
    book.write(std::string(64 * 1024, 'x'));
  } catch (const Failure& failure) {
    const bool named = failure.message().find("book.docx") != std::string::npos &&
                       failure.message().find(".tmp") == std::string::npos;
    std::_Exit(named && folder_names(dir).empty() ? 3 : 6);
  }
  std::_Exit(5);
}

// SIGXFSZ, left to its default, would end the program beside a half-written
// hidden file.
TEST(InterruptDeathTest, AWritePastTheFileSizeLimitFailsAndLeavesNothing) {
  const DeathTestFolder dir;
  EXPECT_EXIT(write_past_the_size_limit(dir.path()), testing::ExitedWithCode(3), "");
  EXPECT_TRUE(folder_names(dir.path()).empty());
}
#endif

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
