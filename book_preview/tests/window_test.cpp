// The preview window under a display (Xvfb when none is set): the sample
// opens on its title page in vertical lines; the view reads every part of the
// book through the book's scheme and nothing from anywhere else; keys turn
// pages in the reading direction; the contents list jumps; the screen size and
// the way of reading are remembered; it is an ordinary window, placed beside
// the main one, that keys close and whose size is remembered; pages are
// counted over the whole book. The times it takes are printed, not checked.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "book_model/picture.hpp"
#include "book_preview/preview_package.hpp"
#include "book_preview/preview_scheme.hpp"
#include "book_preview/preview_window.hpp"
#include "books.hpp"
#include "epub_writer/epub_writer.hpp"
#include "foundation/zip_archive.hpp"
#include "test_support.hpp"

using book_preview::Device;
using book_preview::PreviewBook;
using book_preview::PreviewWindow;
using namespace preview_test;

namespace {

// How long anything may take before the test gives up on it: loading the
// engine on a busy machine, or a million characters.
constexpr int PATIENCE_MS = 120'000;

// Runs the event loop until `done` says so, at most PATIENCE_MS.
template <class Done>
void wait_until(Done done) {
  // Needed because the engine answers asynchronously: its callbacks and signals arrive only while
  // events are processed. Returns nothing, so a caller has to check for itself whether its
  // condition was met or time ran out.
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  limit.start(PATIENCE_MS);
  // The condition is tested first, so one already met costs no wait. Processing blocks until some
  // event comes; the timer's own timeout is such an event, so the loop ends even when the engine
  // stays silent.
  while (!done() && limit.isActive()) {
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  }
}

// The value of `script`, run in the page's application world (the page's own
// scripts are off).
QVariant evaluate(QWebEnginePage& page, const QString& script) {
  // Optional, because an invalid QVariant is itself an answer, the one a script gives for
  // undefined, and must not be taken for no answer yet.
  std::optional<QVariant> result;
  page.runJavaScript(script, QWebEngineScript::ApplicationWorld,
                     [&result](const QVariant& value) { result = value; });
  wait_until([&] { return result.has_value(); });
  EXPECT_TRUE(result.has_value()) << "no answer to " << script.toStdString();
  // After a timeout the test has already failed; an invalid value lets the caller go on to its own
  // checks.
  return result.value_or(QVariant());
}

QString plain_text(QWebEnginePage& page) {
  std::optional<QString> text;
  page.toPlainText([&text](const QString& value) { text = value; });
  // On a timeout the text is empty and no failure is added here; the caller's check of the text
  // has to catch it.
  wait_until([&] { return text.has_value(); });
  return text.value_or(QString());
}

// Where the window says it has placed the reader. Documents count from 0 in the spine, pages from
// 1; when scrolling, page and pages are both 0. The -1 defaults equal no real place, so a
// placement that never came cannot match an expected one.
struct Where {
  int document = -1;
  int page = -1;
  int pages = -1;
  bool operator==(const Where&) const = default;
};

void PrintTo(const Where& where, std::ostream* out) {
  *out << "document " << where.document << ", page " << where.page << " of " << where.pages;
}

// Does `action` and waits for the window to place a document.
template <class Action>
Where placed_after(PreviewWindow& window, Action action) {
  // Listens before the action starts, since the window may place the document while the action is
  // still running.
  QSignalSpy placed(&window, &PreviewWindow::placed);
  action();
  // wait() only notices a signal emitted after it is called, so it is skipped when one has arrived
  // already. With the order reversed, a placement made during the action would be waited for in
  // vain.
  if (placed.isEmpty() && !placed.wait(PATIENCE_MS)) {
    ADD_FAILURE() << "nothing placed";
    return {};
  }
  // When the action led to several placements by now, the last one is where the reader ended up.
  const QList<QVariant> last = placed.takeLast();
  return {last.at(0).toInt(), last.at(1).toInt(), last.at(2).toInt()};
}

QWebEnginePage& page_of(PreviewWindow& window) {
  return *window.view().page();
}

// Where in the document's text the first character on screen is: the top of
// the rightmost line holding text, as a reader starts a vertical page.
int first_character_on_screen(PreviewWindow& window) {
  // Probes from just inside the margins of 20 and 24 pixels, down each line and then leftwards,
  // over the upper right quarter of the screen. The answer adds the lengths of the text nodes
  // before the one hit: after nodes of 5 and 7 characters, a hit at 3 gives 15. It counts within
  // the current document only, and is -1 when no text is found.
  return evaluate(page_of(window), QStringLiteral(R"JS(
    (function () {
      for (let x = innerWidth - 21; x > innerWidth / 2; x -= 3) {
        for (let y = 25; y < innerHeight / 2; y += 8) {
          const range = document.caretRangeFromPoint(x, y);
          if (!range || range.startContainer.nodeType !== Node.TEXT_NODE) continue;
          let offset = 0;
          const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
          while (walker.nextNode()) {
            if (walker.currentNode === range.startContainer) return offset + range.startOffset;
            offset += walker.currentNode.length;
          }
        }
      }
      return -1;
    })())JS"))
      .toInt();
}

// Gives the first entry with the label. Section labels repeat in every chapter of the novel, so
// only chapter labels identify one entry there. An unknown label fails the test and gives 0, so
// that the caller can go on.
std::size_t entry_labelled(const PreviewWindow& window, const QString& label) {
  const auto& contents = window.package().contents();
  for (std::size_t i = 0; i < contents.size(); ++i) {
    if (contents[i].label == label) {
      return i;
    }
  }
  ADD_FAILURE() << "no entry " << label.toStdString();
  return 0;
}

// The framework makes a new fixture for each test, so every test starts with empty settings of its
// own, while windows opened within one test share them.
class Preview : public ::testing::Test {
 protected:
  std::unique_ptr<PreviewWindow> open(std::string epub, std::string title = "",
                                      bool from_word_only_run = false) {
    PreviewBook book;
    book.title = std::move(title);
    book.epub = std::move(epub);
    book.from_word_only_run = from_word_only_run;
    auto window = std::make_unique<PreviewWindow>(std::move(book), settings_);
    // Showing the window leads to its first placement, so the spy has to be in place before
    // show(). The result is kept in opened_ for the tests that check the opening page.
    opened_ = placed_after(*window, [&] { window->show(); });
    return window;
  }

  // Must be declared before settings_, whose initializer asks for its path. Members are destroyed
  // in reverse order, so the settings are written out before the folder is removed.
  QTemporaryDir folder_;
  QSettings settings_{folder_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
  Where opened_;
};

// Printed for whoever watches the run and recorded as a property for the framework's report; no
// limit is applied.
void print_figure(const std::string& what, qint64 milliseconds) {
  std::cout << "[ figure   ] " << what << ": " << milliseconds << " ms" << std::endl;
  ::testing::Test::RecordProperty(what, std::to_string(milliseconds));
}

TEST_F(Preview, OpensTheSampleOnItsTitlePageInVerticalLines) {
  // Twice: the first window of the program starts the web engine as well.
  for (const char* when : {"first", "again"}) {
    SCOPED_TRACE(when);
    QElapsedTimer timer;
    timer.start();
    const std::string epub = sample_epub();
    // Taken apart and subtracted below, so that the time to open the window does not include
    // making the EPUB.
    const qint64 made = timer.elapsed();
    const std::unique_ptr<PreviewWindow> window = open(epub, "灯台の見える坂道");
    print_figure(std::string("sample: EPUB made in memory (") + when + ")", made);
    print_figure(std::string("sample: preview open, title page on screen (") + when + ")",
                 timer.elapsed() - made);

    EXPECT_EQ(window->windowTitle().toStdString(), "プレビュー — 灯台の見える坂道");
    EXPECT_EQ(opened_.document, 0);
    EXPECT_EQ(opened_.page, 1);
    QWebEnginePage& page = page_of(*window);
    EXPECT_EQ(page.title().toStdString(), "灯台の見える坂道");
    EXPECT_TRUE(plain_text(page).contains(QStringLiteral("灯台の見える坂道")));
    EXPECT_EQ(evaluate(page, "getComputedStyle(document.documentElement).writingMode").toString(),
              "vertical-rl");
    // The book's own stylesheet is served and applies.
    EXPECT_TRUE(evaluate(page,
                         "document.styleSheets.length > 0 && "
                         "getComputedStyle(document.body).lineHeight !== 'normal'")
                    .toBool());
    // The smartphone's page in CSS pixels (zoomed out on a screen too small).
    const QVariantList size = evaluate(page, "[innerWidth, innerHeight]").toList();
    // A tolerance of one pixel, as the zoom that fits the page on a small screen can round the
    // size.
    EXPECT_NEAR(size.value(0).toDouble(), 390, 1);
    EXPECT_NEAR(size.value(1).toDouble(), 844, 1);
    // A page break in the book starts a new page: the first element after
    // one opens page 2.
    ASSERT_GE(opened_.pages, 2);
    // Counts the text from the start of the body to the first element whose break the reading
    // script has turned into a column break. This is the same count first_character_on_screen
    // makes, so the two can be compared.
    const int after_break = evaluate(page, R"JS(
          (function () {
            const broken = [...document.body.querySelectorAll('*')].find(
                element => element.style.breakBefore === 'column');
            if (!broken) return -1;
            const range = document.createRange();
            range.setStart(document.body, 0);
            range.setEndBefore(broken);
            return range.toString().length;
          })())JS")
                                .toInt();
    // Rules out both -1, when no break was converted, and 0, when nothing stands before it; either
    // would make the comparison after the page turn meaningless.
    EXPECT_GT(after_break, 0);
    EXPECT_EQ(placed_after(*window, [&] { window->turn_page(1); }).page, 2);
    // Page 2 has to begin with exactly the character after the break, not merely somewhere near
    // it.
    EXPECT_EQ(first_character_on_screen(*window), after_break);
    // Nothing of the book's runs in its own world.
    std::optional<QVariant> main_world;
    page.runJavaScript("1 + 1", QWebEngineScript::MainWorld,
                       [&](const QVariant& value) { main_world = value; });
    wait_until([&] { return main_world.has_value(); });
    // With the page's scripts off, the answer is an invalid value. The fallback of 2 is a valid
    // one, so a missing answer fails the check instead of passing for a script that did not run.
    EXPECT_FALSE(main_world.value_or(2).isValid());
  }
}

TEST_F(Preview, SaysWhereTheWordBooksLookComesFromForAWordOnlyRun) {
  // Both cases are needed: the note has to appear after a run for Word only, and must not appear
  // otherwise.
  for (const bool word_only : {true, false}) {
    const std::unique_ptr<PreviewWindow> window = open(sample_epub(), "題", word_only);
    bool said = false;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
      // Only a visible label counts, so the window may keep the note's label hidden when it does
      // not apply.
      said = said || (label->isVisible() &&
                      label->text().contains(QStringLiteral("Word 版の見た目はテンプレート")));
    }
    EXPECT_EQ(said, word_only);
  }
}

// The sample with a picture: every kind of part the writer makes.
std::string sample_with_picture(const test_support::TempDir& folder) {
  // The width of 40 is checked again once the picture has been through the writer, the scheme and
  // the engine.
  test_support::write_bytes(folder / "lighthouse.png", test_support::png_bytes(40, 30));
  book_model::ReadOptions options;
  options.notation = true;
  options.table_of_contents = true;
  options.images = true;
  // The manuscript names its picture by a relative path, which is looked up from this folder.
  // book_of sets neither this nor the images option, so the book is read here directly.
  options.manuscript_folder = folder.path();
  return epub_of(
      book_model::read_book(sample_manuscript() + "\n![夕暮れの灯台](lighthouse.png)\n", options));
}

// Loads `url` in a page of the window's profile that has none of the window's
// own refusals: what it gets is what the scheme handler and the request filter
// let through. A part the engine does not show (the NCX) is offered as a
// download instead, which nobody accepts.
bool loads(QWebEnginePage& probe, const QUrl& url) {
  QSignalSpy finished(&probe, &QWebEnginePage::loadFinished);
  probe.load(url);
  // Fails by ADD_FAILURE because the framework's ASSERT macros return without a value and cannot
  // be used in a function that returns one.
  if (!finished.wait(PATIENCE_MS)) {
    ADD_FAILURE() << "no end of loading " << url.toString().toStdString();
    return false;
  }
  return finished.takeFirst().at(0).toBool();
}

TEST_F(Preview, ServesEveryPartOfTheBookWithItsMediaTypeAndNothingElse) {
  const test_support::TempDir folder;
  const std::string epub = sample_with_picture(folder);
  const std::unique_ptr<PreviewWindow> window = open(epub);
  // Shares the window's profile, where the rules under test apply. Declared after the window so
  // that it is destroyed first: a page must not outlive its profile.
  QWebEnginePage probe(page_of(*window).profile());

  // Every manifest item, read back from the archive here.
  const foundation::ZipReader zip = foundation::ZipReader::from_bytes(epub, "test");
  std::size_t pictures = 0;
  QList<std::pair<QUrl, QString>> offered;
  // Records what is offered without accepting it, so nothing is written to disk.
  QObject::connect(probe.profile(), &QWebEngineProfile::downloadRequested,
                   [&](QWebEngineDownloadRequest* download) {
                     offered.append({download->url(), download->mimeType()});
                   });
  for (const auto& [path, part] : window->package().parts()) {
    SCOPED_TRACE(path.toStdString());
    // A load turned into a download ends as not successful, so false is no error yet: the offer
    // must then name this very part and its media type.
    if (!loads(probe, book_preview::book_url(path))) {
      // The offer and the end of the load are separate signals, so the offer may still be on its
      // way.
      wait_until([&] { return !offered.isEmpty(); });
      ASSERT_EQ(offered.size(), 1);
      EXPECT_EQ(offered.front().first, book_preview::book_url(path));
      // Taken out of the list, so that the next part offered finds it empty and the count of one
      // holds again.
      EXPECT_EQ(offered.takeFirst().second.toUtf8(), part.media_type);
      continue;
    }
    EXPECT_EQ(evaluate(probe, "document.contentType").toString().toUtf8(), part.media_type);
    // Package paths start with a slash and archive names do not: /EPUB/package.opf is stored as
    // EPUB/package.opf.
    const std::string stored = zip.read(*zip.find(path.mid(1).toStdString()));
    if (part.media_type == "image/png") {
      ++pictures;
      // The engine shows a picture alone as a document with a single image. Its natural width is
      // known only once the picture has been decoded, so this proves the bytes arrived whole
      // enough to read.
      EXPECT_EQ(evaluate(probe, "document.images[0].naturalWidth").toInt(), 40);
    } else if (part.media_type == "text/css") {
      // A stylesheet opened by itself is shown as plain text, which lets the served text be
      // compared with the archive's in full.
      EXPECT_EQ(evaluate(probe, "document.body.textContent").toString().toStdString(), stored);
    } else if (part.media_type == "application/xhtml+xml") {
      // 7 is the length of the opening tag, so the title starts right after it.
      const std::string title = stored.substr(stored.find("<title>") + 7);
      EXPECT_EQ(probe.title().toStdString(), title.substr(0, title.find("</title>")));
    }
  }
  // Makes sure that the branch for pictures was taken; without a picture in the book its checks
  // would be skipped unnoticed.
  EXPECT_EQ(pictures, 1u);
  EXPECT_GE(window->package().parts().size(), 7u);

  // Nothing undeclared, and nothing from outside the book.
  QTcpServer server;
  // A real server on a free port: if a request did get out, it would find someone listening and
  // show up as a pending connection at the end.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const QString port = QString::number(server.serverPort());
  const test_support::TempDir outside;
  test_support::write_bytes(outside / "page.html", "<html><title>外</title></html>");
  // The container, the mimetype and the package document do exist in the archive, but the manifest
  // does not list them, so they are refused like a missing file. The path with dots tries to reach
  // the container through a folder that is served.
  const QString refused[] = {
      QStringLiteral("vbook:/EPUB/text/missing.xhtml"),
      QStringLiteral("vbook:/META-INF/container.xml"),
      QStringLiteral("vbook:/mimetype"),
      QStringLiteral("vbook:/EPUB/package.opf"),
      QStringLiteral("vbook:/EPUB/text/../../META-INF/container.xml"),
      QUrl::fromLocalFile(QString::fromStdString((outside / "page.html").string())).toString(),
      "http://127.0.0.1:" + port + "/",
      "https://127.0.0.1:" + port + "/",
      "ftp://127.0.0.1:" + port + "/",
  };
  for (const QString& url : refused) {
    SCOPED_TRACE(url.toStdString());
    EXPECT_FALSE(loads(probe, QUrl(url)));
    // Checks the outcome as well as the reported result: the outside page, whose title this is,
    // must not have been shown.
    EXPECT_NE(probe.title(), QStringLiteral("外"));
  }
  EXPECT_FALSE(server.hasPendingConnections());
}

TEST_F(Preview, LinksAndPicturesFromOutsideTheBookLeadNowhere) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  // The address of the test's own server, so that following a link or fetching a picture, a
  // stylesheet or a frame from it would leave a trace.
  const std::string web = "http://127.0.0.1:" + std::to_string(server.serverPort());
  const test_support::TempDir outside;
  test_support::write_bytes(outside / "picture.png", test_support::png_bytes(20, 10));
  test_support::write_bytes(outside / "page.xhtml", xhtml("外", "<p>外</p>"));
  const std::string file =
      QUrl::fromLocalFile(QString::fromStdString(outside.path().string())).toString().toStdString();
  // One chapter with every way out at once: links, pictures, a frame and a stylesheet. The link
  // and the picture of the book itself are there to show that refusing the rest does not block
  // these.
  const std::string chapter = xhtml("一",
                                    "<p><a id=\"web\" href=\"" + web +
                                        "/page\">ウェブ</a>"
                                        "<a id=\"file\" href=\"" +
                                        file +
                                        "/page.xhtml\">ファイル</a>"
                                        "<a id=\"next\" href=\"two.xhtml\">次の章</a></p>"
                                        "<p><img id=\"web-picture\" src=\"" +
                                        web +
                                        "/picture.png\" alt=\"\"/>"
                                        "<img id=\"file-picture\" src=\"" +
                                        file +
                                        "/picture.png\" alt=\"\"/>"
                                        "<img id=\"own-picture\" src=\"picture.png\" alt=\"\"/></p>"
                                        "<iframe src=\"" +
                                        web + "/frame\"></iframe>",
                                    "<link rel=\"stylesheet\" href=\"" + web + "/style.css\"/>");
  const std::unique_ptr<PreviewWindow> window = open(handmade_epub(
      {document("one.xhtml", chapter), document("two.xhtml", xhtml("二", "<p>二</p>")),
       resource("picture.png", "image/png", test_support::png_bytes(20, 10))}));
  QWebEnginePage& page = page_of(*window);

  const QVariantList widths = evaluate(page,
                                       "['web-picture', 'file-picture', 'own-picture'].map("
                                       "id => document.getElementById(id).naturalWidth)")
                                  .toList();
  // A picture that could not be loaded has a natural width of 0; the book's own has its real 20.
  EXPECT_EQ(widths, (QVariantList{0, 0, 20}));

  // A link out to the web is refused by the window ...
  QSignalSpy refused(window.get(), &PreviewWindow::refused);
  evaluate(page, "document.getElementById('web').click()");
  // The signal may have come while the click was being evaluated, and waiting then would wait for
  // a second one.
  ASSERT_TRUE(!refused.isEmpty() || refused.wait(PATIENCE_MS));
  // Taking the signal out empties the spy, so the check further down sees only refusals that came
  // after this one.
  EXPECT_EQ(refused.takeFirst().at(0).toUrl().toString().toStdString(), web + "/page");
  // ... one to a file the engine does not even start from a book's page; the
  // link within the book, clicked after it, is followed.
  QSignalSpy started(&page, &QWebEnginePage::loadStarted);
  // Both clicks belong to one action: the placement of the second chapter marks the point by which
  // the first click would have had its effect.
  EXPECT_EQ(placed_after(*window,
                         [&] {
                           evaluate(page, "document.getElementById('file').click()");
                           evaluate(page, "document.getElementById('next').click()");
                         }),
            (Where{1, 1, 1}));
  // One load for two clicks: only the link within the book started one.
  EXPECT_EQ(started.count(), 1);
  EXPECT_TRUE(refused.isEmpty());
  EXPECT_EQ(page.url(), book_preview::book_url("/OPS/two.xhtml"));
  EXPECT_FALSE(server.hasPendingConnections());
}

TEST_F(Preview, KeysTurnPagesInTheReadingDirection) {
  // About 20'000 characters a chapter, enough for the several pages the steps below walk through.
  const std::unique_ptr<PreviewWindow> window = open(epub_of(book_of(novel(40'000, 2))));
  const std::size_t chapter_entry = entry_labelled(*window, QStringLiteral("第1章"));
  const Where chapter = placed_after(*window, [&] { window->show_contents_entry(chapter_entry); });
  ASSERT_EQ(chapter.page, 1);
  // The steps go as far as page 3 and have to stay within the chapter, so they would make no sense
  // in a shorter one.
  ASSERT_GT(chapter.pages, 3);
  const int before_chapter = chapter.document - 1;  // the contents page
  // The engine's widget in the view, which receives the keys, may be another
  // after each load.
  const auto press = [&](Qt::Key key) { QTest::keyClick(window->view().focusProxy(), key); };
  QWebEnginePage& page = page_of(*window);

  struct Step {
    Qt::Key key;
    int document;
    int page;  // 0: the document's last
  };
  // The text runs from right to left, so Left goes forward and Right back. PageUp on the first
  // page leads to the last page of the document before, and Left from there returns to page 1 of
  // the chapter.
  const Step steps[] = {
      {Qt::Key_Left, chapter.document, 2},  {Qt::Key_PageDown, chapter.document, 3},
      {Qt::Key_Right, chapter.document, 2}, {Qt::Key_PageUp, chapter.document, 1},
      {Qt::Key_PageUp, before_chapter, 0},  {Qt::Key_Left, chapter.document, 1},
  };
  int place_in_text = first_character_on_screen(*window);
  Where where = chapter;
  for (const Step& step : steps) {
    SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
    const Where before = where;
    where = placed_after(*window, [&] { press(step.key); });
    EXPECT_EQ(where.document, step.document);
    // For a step that ends on the last page, the number of pages is not known beforehand and is
    // taken from the placement itself.
    EXPECT_EQ(where.page, step.page == 0 ? where.pages : step.page);
    // Pages are screens stacked downwards, whatever the document.
    EXPECT_NEAR(evaluate(page, "document.scrollingElement.scrollTop / innerHeight").toDouble(),
                where.page - 1, 0.01);
    // Character positions start from 0 in each document, so they can be compared only while the
    // document stays the same.
    if (where.document == before.document) {
      // The text moves on (or back) in reading order.
      const int now = first_character_on_screen(*window);
      // Compares two directions: from page 2 to 3 the position must grow, from 3 back to 2 it must
      // not.
      EXPECT_EQ(now > place_in_text, where.page > before.page) << now << " " << place_in_text;
      place_in_text = now;
    } else {
      place_in_text = first_character_on_screen(*window);
    }
  }

  // Scrolling: PageDown moves a screen to the left, into the text that follows.
  placed_after(*window, [&] { window->set_paged(false); });
  const double start = evaluate(page, "document.scrollingElement.scrollLeft").toDouble();
  const int start_text = first_character_on_screen(*window);
  EXPECT_EQ(placed_after(*window, [&] { press(Qt::Key_PageDown); }),
            (Where{chapter.document, 0, 0}));
  // A turn scrolls by nine tenths of the width, so a little of the text stays in view: at a width
  // of 390, floor(390 * 0.9) = 351 pixels. Moving left makes scrollLeft smaller, as it is 0 at the
  // right edge and negative beyond.
  const double forward = evaluate(page, "document.scrollingElement.scrollLeft").toDouble();
  EXPECT_LT(forward, start);
  EXPECT_GT(first_character_on_screen(*window), start_text);
  placed_after(*window, [&] { press(Qt::Key_PageUp); });
  // The step is the same both ways, so going back ends where the first move began, give or take a
  // pixel of rounding.
  EXPECT_NEAR(evaluate(page, "document.scrollingElement.scrollLeft").toDouble(), start, 1);
}

TEST_F(Preview, ContentsListJumpsToChaptersAndSections) {
  const std::unique_ptr<PreviewWindow> window = open(epub_of(book_of(novel(60'000, 3))));
  auto* list = window->findChild<QComboBox*>();
  ASSERT_NE(list, nullptr);
  QStringList labels;
  for (int i = 0; i < list->count(); ++i) {
    labels << list->itemText(i);
  }
  // The rows follow the package's contents one to one, with each section indented by two
  // full-width spaces under its chapter.
  EXPECT_EQ(labels, (QStringList{"長い小説", "目次", "第1章", "　　節1", "　　節2", "第2章",
                                 "　　節1", "　　節2", "第3章", "　　節1", "　　節2"}));

  // The second section of the third chapter: its heading is on the page shown.
  const int section = 10;
  // Emits the signal a reader's choice sends; changing the current row from code would not emit
  // it. Row 10 is the second section of chapter 3: two rows for the title and the contents page,
  // three for each of two chapters, then the chapter and its first section.
  const Where where = placed_after(*window, [&] { emit list->activated(section); });
  const book_preview::ContentsEntry& entry = window->package().contents()[section];
  EXPECT_EQ(where.document, static_cast<int>(entry.spine));
  // The whole first section, 196 paragraphs, comes before the heading, so landing on page 1 would
  // mean that the fragment was ignored.
  EXPECT_GT(where.page, 1);
  // All four edges have to lie on the screen, so a heading cut off or left on a neighbouring page
  // fails.
  const QVariantList box =
      evaluate(page_of(*window),
               "(function (b) { return [b.top >= 0, b.bottom <= innerHeight, b.left >= 0,"
               " b.right <= innerWidth]; })(document.getElementById('" +
                   entry.fragment + "').getBoundingClientRect())")
          .toList();
  EXPECT_EQ(box, (QVariantList{true, true, true, true}));
  // After the jump the list shows the chapter's row, not that of the section chosen.
  EXPECT_EQ(list->currentText(), QStringLiteral("第3章"));
}

TEST_F(Preview, RemembersTheScreenSizeAndTheWayOfReading) {
  const std::string epub = sample_epub();
  {
    // Lives only in this block: the window is gone before the next one opens, which can therefore
    // know the choices only from the settings.
    const std::unique_ptr<PreviewWindow> window = open(epub);
    EXPECT_EQ(window->device(), Device::smartphone);
    EXPECT_TRUE(window->paged());
    // Each change places the document again; waiting for it keeps the next change from overtaking
    // the one before.
    placed_after(*window, [&] { window->set_device(Device::tablet); });
    placed_after(*window, [&] { window->set_paged(false); });
  }
  const std::unique_ptr<PreviewWindow> window = open(epub);
  EXPECT_EQ(window->device(), Device::tablet);
  EXPECT_FALSE(window->paged());
  QWebEnginePage& page = page_of(*window);
  // The tablet's page, in CSS pixels, whatever the zoom that fits it on screen.
  const QVariantList size = evaluate(page, "[innerWidth, innerHeight]").toList();
  EXPECT_NEAR(size.value(0).toDouble(), 820, 1);
  EXPECT_NEAR(size.value(1).toDouble(), 1180, 1);
  // The scrolling style sets no column width, so the computed value stays auto. Switching back to
  // pages replaces the style in the document already shown, and the width is set again.
  EXPECT_EQ(evaluate(page, "getComputedStyle(document.body).columnWidth").toString(), "auto");
  placed_after(*window, [&] { window->set_paged(true); });
  EXPECT_NE(evaluate(page, "getComputedStyle(document.body).columnWidth").toString(), "auto");
  // Read while the window is still open: the choice is stored when it is made, not when the window
  // closes.
  EXPECT_TRUE(settings_.value("preview/paged").toBool());
}

TEST_F(Preview, MillionCharacterNovelOpensAndJumpsToItsLastChapter) {
  const std::size_t chapters = 20;
  QElapsedTimer timer;
  timer.start();
  const book_model::Book book = book_of(novel(1'000'000, chapters));
  // The writer is called directly because epub_of returns only the bytes, and the figures printed
  // below also need its counts of characters and chapters.
  epub_writer::EpubOptions options;
  options.stylesheet = test_support::kit_stylesheet();
  options.modified = std::chrono::sys_seconds{std::chrono::seconds{1'700'000'000}};
  const epub_writer::EpubBook epub = epub_writer::make_epub(book, options);
  std::cout << "[ figure   ] novel: " << epub.chars << " characters, " << epub.chapters
            << " chapters, EPUB of " << epub.bytes.size() << " bytes" << std::endl;
  print_figure("novel: book read and EPUB made in memory", timer.elapsed());

  // Started anew before each figure, so that none includes the work before it.
  timer.restart();
  const std::unique_ptr<PreviewWindow> window = open(epub.bytes);
  print_figure("novel: preview open, title page on screen", timer.elapsed());

  // The label ends in the number of chapters set above and has to change with it.
  const std::size_t last = entry_labelled(*window, QStringLiteral("第20章"));
  timer.restart();
  const Where chapter = placed_after(*window, [&] { window->show_contents_entry(last); });
  print_figure("novel: jump to the last chapter, its first page on screen", timer.elapsed());
  // The last chapter is the last document of the spine; nothing follows it.
  EXPECT_EQ(chapter.document, static_cast<int>(window->package().spine().size()) - 1);
  EXPECT_EQ(chapter.page, 1);
  // The chapter holds 2 sections of 490 paragraphs, 2 * 490 * 51 = 49'980 characters, far more
  // than 20 smartphone pages can show.
  EXPECT_GT(chapter.pages, 20);
  std::cout << "[ figure   ] novel: the last chapter has " << chapter.pages
            << " pages on the smartphone screen" << std::endl;

  timer.restart();
  EXPECT_EQ(placed_after(*window, [&] { window->turn_page(1); }).page, 2);
  print_figure("novel: one page turn", timer.elapsed());
  timer.restart();
  // The first turn back stays within the chapter, from page 2 to 1. Only the second crosses into
  // the document before, which has to be laid out before its last page is known.
  const Where previous = placed_after(*window, [&] { window->turn_page(-1); });
  EXPECT_EQ(previous.page, 1);
  const Where end_of_previous = placed_after(*window, [&] { window->turn_page(-1); });
  print_figure("novel: back two pages, into the end of the chapter before", timer.elapsed());
  EXPECT_EQ(end_of_previous.document, chapter.document - 1);
  EXPECT_EQ(end_of_previous.page, end_of_previous.pages);
}

// Beside the main window where its screen has room, to the right first; else
// centred on it; within the screen's room either way.
TEST(PreviewPlacement, BesideTheMainWindowWhereThereIsRoomElseCentredOnIt) {
  struct Case {
    const char* name;
    QRect main_window;
    QSize preview;
    QRect room;
    QPoint expected;
  };
  const QRect screen(0, 0, 1280, 1000);
  const Case cases[] = {
      {"room on the right", {0, 0, 600, 400}, {420, 900}, screen, {608, 0}},
      {"room on the left only", {700, 50, 560, 400}, {420, 900}, screen, {272, 50}},
      {"no room: centred, held within the screen",
       {100, 0, 1000, 800},
       {420, 900},
       screen,
       {389, 0}},
      {"low main window: raised to fit", {0, 600, 600, 400}, {420, 900}, screen, {608, 100}},
      {"on a second screen", {1300, 100, 800, 600}, {420, 900}, {1280, 0, 1920, 1080}, {2108, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint at = book_preview::preview_position(c.main_window, c.preview, c.room);
    EXPECT_EQ(at, c.expected) << at.x() << "," << at.y();
    EXPECT_TRUE(c.room.contains(QRect(at, c.preview)));
  }
}

// Pages before the document on screen and in all, over the reading order; a
// document not laid out yet is guessed at the pages per byte of those that
// were, one page at least.
TEST(PreviewPages, AreCountedOverTheWholeBook) {
  struct Case {
    const char* name;
    std::vector<int> laid_out;
    std::vector<std::uint64_t> bytes;
    std::size_t document;
    int page;
    book_preview::BookPage expected;
  };
  const Case cases[] = {
      {"every document laid out", {1, 2, 10, 5}, {100, 200, 5000, 2500}, 2, 3, {6, 18, false}},
      {"the first page", {1, 2, 10, 5}, {100, 200, 5000, 2500}, 0, 1, {1, 18, false}},
      {"the last page", {1, 2, 10, 5}, {100, 200, 5000, 2500}, 3, 5, {18, 18, false}},
      {"two guessed", {1, 0, 10, 0}, {100, 200, 5000, 2500}, 2, 4, {6, 17, true}},
      {"only the one on screen", {0, 0, 8, 0}, {100, 4000, 4000, 2000}, 2, 8, {17, 21, true}},
      // A title page says nothing of how much a page of text holds.
      {"only the title page", {1, 0, 0}, {900, 30000, 30000}, 0, 1, {1, 41, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const book_preview::BookPage counted =
        book_preview::page_in_book(c.laid_out, c.bytes, c.document, c.page);
    EXPECT_EQ(counted, c.expected)
        << counted.page << " / " << counted.pages << " " << counted.estimated;
  }
}

// An ordinary top-level window with a close button, which Esc and Ctrl+W
// close wherever the focus is in it.
TEST_F(Preview, IsAnOrdinaryWindowThatEscAndCtrlWClose) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool focus_on_list;
  };
  const Case cases[] = {
      {"Esc on the page", Qt::Key_Escape, Qt::NoModifier, false},
      {"Ctrl+W on the page", Qt::Key_W, Qt::ControlModifier, false},
      {"Esc in the contents list", Qt::Key_Escape, Qt::NoModifier, true},
      {"Ctrl+W in the contents list", Qt::Key_W, Qt::ControlModifier, true},
  };
  const std::string epub = sample_epub();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<PreviewWindow> window = open(epub);
    EXPECT_EQ(window->windowType(), Qt::Window);
    EXPECT_TRUE(window->isWindow());
    for (const Qt::WindowType hint :
         {Qt::WindowTitleHint, Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint}) {
      EXPECT_TRUE(window->windowFlags().testFlag(hint)) << hint;
    }
    QWidget* target = window->view().focusProxy();
    if (c.focus_on_list) {
      target = window->findChild<QComboBox*>();
    }
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, c.key, c.modifiers);
    EXPECT_FALSE(window->isVisible());
  }
}

// Opened from a main window, the preview stands beside it on its screen, and
// opens again at the size it was left at, the page zoomed to fit but the same
// screen for the book.
TEST_F(Preview, OpensBesideTheMainWindowAtTheSizeItWasLeftAt) {
  QWidget main_window;
  main_window.setGeometry(20, 20, 500, 400);
  main_window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main_window));
  const auto show = [&] {
    PreviewBook book;
    book.epub = sample_epub();
    PreviewWindow* window = book_preview::show_preview(&main_window, std::move(book), settings_);
    if (!window->current_document()) {
      placed_after(*window, [] {});
    }
    return QPointer<PreviewWindow>(window);
  };

  QPointer<PreviewWindow> window = show();
  EXPECT_GT(window->x(), main_window.frameGeometry().right());
  EXPECT_TRUE(window->isVisible());
  window->resize(360, 560);
  QTRY_COMPARE(window->size(), QSize(360, 560));
  window->close();
  QTRY_VERIFY(window.isNull());  // deleted once closed

  window = show();
  EXPECT_EQ(window->size(), QSize(360, 560));
  EXPECT_LE(window->view().width(), 360);
  QTRY_VERIFY_WITH_TIMEOUT(window->view().zoomFactor() < 0.99, PATIENCE_MS);
  const QVariantList size = evaluate(page_of(*window), "[innerWidth, innerHeight]").toList();
  EXPECT_NEAR(size.value(0).toDouble(), 390, 2);
  EXPECT_NEAR(size.value(1).toDouble(), 844, 2);
  window->close();
  QTRY_VERIFY(window.isNull());
}

// The page keys turn pages wherever the focus is in the window: in the
// contents list just used, on a button, on the page after a jump, on the
// contents page.
TEST_F(Preview, PageKeysTurnPagesWhereverTheFocusIs) {
  const std::unique_ptr<PreviewWindow> window = open(epub_of(book_of(novel(40'000, 2))));
  auto* list = window->findChild<QComboBox*>();
  ASSERT_NE(list, nullptr);
  const int chapter_entry = static_cast<int>(entry_labelled(*window, QStringLiteral("第1章")));
  const int contents_entry = static_cast<int>(entry_labelled(*window, QStringLiteral("目次")));
  QToolButton* button = window->findChild<QToolButton*>();
  ASSERT_NE(button, nullptr);
  // A virtual display has no window manager to make the window active, as
  // opening it would.
  QApplication::setActiveWindow(window.get());
  QTRY_COMPARE(QApplication::activeWindow(), window.get());

  struct Case {
    const char* name;
    int entry;  // the contents entry jumped to first
    QWidget* (*focus)(PreviewWindow&, QComboBox&, QToolButton&);
    Qt::Key key;
    int page;  // expected after the key
  };
  const Case cases[] = {
      {"← on the page just jumped to", chapter_entry,
       [](PreviewWindow& w, QComboBox&, QToolButton&) { return w.focusWidget(); }, Qt::Key_Left, 2},
      {"← in the contents list", chapter_entry,
       [](PreviewWindow&, QComboBox& l, QToolButton&) -> QWidget* { return &l; }, Qt::Key_Left, 2},
      {"PageDown in the contents list", chapter_entry,
       [](PreviewWindow&, QComboBox& l, QToolButton&) -> QWidget* { return &l; }, Qt::Key_PageDown,
       2},
      {"← on a button", chapter_entry,
       [](PreviewWindow&, QComboBox&, QToolButton& b) -> QWidget* { return &b; }, Qt::Key_Left, 2},
      {"← on the contents page", contents_entry,
       [](PreviewWindow& w, QComboBox&, QToolButton&) { return w.focusWidget(); }, Qt::Key_Left,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Where jumped = placed_after(*window, [&] { emit list->activated(c.entry); });
    QWidget* focus = c.focus(*window, *list, *button);
    ASSERT_NE(focus, nullptr);
    focus->setFocus();
    const Where turned = placed_after(*window, [&] { QTest::keyClick(focus, c.key); });
    if (c.page > 0) {
      EXPECT_EQ(turned, (Where{jumped.document, c.page, jumped.pages}));
    } else {  // onwards, to the contents' next page or the document after it
      EXPECT_TRUE(turned.document > jumped.document || turned.page == jumped.page + 1)
          << turned.document << " " << turned.page;
    }
  }
}

// The counter shows the page in the whole book, consecutive across documents;
// once every document has been laid out, exactly.
TEST_F(Preview, CountsPagesOverTheWholeBook) {
  const std::unique_ptr<PreviewWindow> window = open(epub_of(book_of(novel(40'000, 2))));
  ASSERT_TRUE(window->book_page());
  EXPECT_EQ(window->book_page()->page, 1);
  EXPECT_EQ(window->page_counter(), QStringLiteral("1 / %1").arg(window->book_page()->pages));

  // A jump counts the documents before the chapter.
  const std::size_t second = entry_labelled(*window, QStringLiteral("第2章"));
  const Where chapter = placed_after(*window, [&] { window->show_contents_entry(second); });
  ASSERT_TRUE(window->book_page());
  EXPECT_GT(window->book_page()->page, chapter.page + 1);

  // Through the book from its start: one page further each turn, and the
  // pages of the documents add up to the total shown at the end.
  placed_after(*window, [&] { window->show_contents_entry(0); });
  std::map<int, int> pages_of;
  int page = window->book_page()->page;
  ASSERT_EQ(page, 1);
  for (int turns = 0; turns < 500; ++turns) {
    const Where where = placed_after(*window, [&] { window->turn_page(1); });
    pages_of[where.document] = where.pages;
    if (window->book_page()->page == page) {
      break;  // the end of the book
    }
    ASSERT_EQ(window->book_page()->page, page + 1) << "turn " << turns;
    page = window->book_page()->page;
  }
  pages_of[0] = opened_.pages;
  int total = 0;
  for (const auto& [document, pages] : pages_of) {
    total += pages;
  }
  EXPECT_EQ(pages_of.size(), window->package().spine().size());
  EXPECT_EQ(window->book_page(), (book_preview::BookPage{total, total, false}));
  EXPECT_EQ(window->page_counter(), QStringLiteral("%1 / %1").arg(total));
  placed_after(*window, [&] { window->turn_page(-1); });
  EXPECT_EQ(window->page_counter(), QStringLiteral("%1 / %2").arg(total - 1).arg(total));
}

// A book with a cover lists 「表紙」 first, leading to the cover; one without
// lists none.
TEST_F(Preview, ContentsStartWithTheCoverWhenTheBookHasOne) {
  for (const bool with_cover : {true, false}) {
    SCOPED_TRACE(with_cover ? "with a cover" : "without");
    book_model::Book book = book_of(sample_manuscript());
    if (with_cover) {
      book_model::Picture cover;
      cover.path = "cover.png";
      cover.bytes = test_support::png_bytes(160, 256);
      cover.header = book_model::read_picture_header(cover.bytes);
      book.cover = cover;
    }
    const std::unique_ptr<PreviewWindow> window = open(epub_of(book));
    auto* list = window->findChild<QComboBox*>();
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->count(), 1);
    EXPECT_EQ(list->itemText(0) == QStringLiteral("表紙"), with_cover)
        << list->itemText(0).toStdString();
    EXPECT_EQ(list->findText(QStringLiteral("表紙")) >= 0, with_cover);
    if (with_cover) {
      EXPECT_TRUE(window->package().spine().front().endsWith(QStringLiteral("/cover.xhtml")));
      placed_after(*window, [&] { emit list->activated(2); });
      const Where cover = placed_after(*window, [&] { emit list->activated(0); });
      EXPECT_EQ(cover.document, 0);
      EXPECT_EQ(list->currentIndex(), 0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Qt WebEngine accepts custom schemes only before the application object is created, so this has
  // to stay above the next line.
  book_preview::register_preview_scheme();
  // One application for all the tests: widgets need it to exist, and a program can have only one
  // at a time.
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
