#include "reading_scripts.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace book_preview::reading {

namespace {

// Margins around the text, as a reader leaves them: top and bottom, left and
// right, in CSS pixels.
constexpr int BLOCK_MARGIN = 24;
constexpr int SIDE_MARGIN = 20;

QString paged_style() {
  // Vertical lines fill columns as high as the screen less its margins; the
  // column gap is both margins, so column n starts exactly n screens down and
  // a page turn scrolls by one screen. Lines are never cut between pages, and
  // a forced page break starts a new column.
  return QStringLiteral(
             "html { overflow: hidden; }"
             "body { margin: %1px %2px; width: calc(100vw - %3px); height: calc(100vh - %4px);"
             " column-width: calc(100vh - %4px); column-gap: %4px; column-fill: auto; }"
             "img, svg, video { max-width: calc(100vw - %3px); max-height: calc(100vh - %4px); }")
      .arg(BLOCK_MARGIN)
      .arg(SIDE_MARGIN)
      .arg(2 * SIDE_MARGIN)
      .arg(2 * BLOCK_MARGIN);
}

QString continuous_style() {
  return QStringLiteral(
             "body { margin: %1px %2px; }"
             "img, svg, video { max-height: calc(100vh - %3px); }")
      .arg(BLOCK_MARGIN)
      .arg(SIDE_MARGIN)
      .arg(2 * BLOCK_MARGIN + 16);  // room for the horizontal scroll bar
}

QString json(const QJsonArray& values) {
  return QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
}

QString action_name(Action action) {
  switch (action) {
    case Action::turn:
      return QStringLiteral("turn");
    case Action::start:
      return QStringLiteral("start");
    case Action::end:
      return QStringLiteral("end");
    case Action::fragment:
      return QStringLiteral("fragment");
    case Action::fraction:
      return QStringLiteral("fraction");
    case Action::where:
      return QStringLiteral("where");
  }
  return {};
}

// A forced page break (break-before: page, page-break-before: always) does
// not break columns: made a column break, once per document, as a reader
// starts a new page there. Read from the computed style once every stylesheet
// of the book applies: the style script calls it as soon as they have loaded,
// and every action before it moves (a function of the application world,
// which both share).
constexpr char COLUMN_BREAKS[] = R"JS(
function vbookColumnBreaks() {
  if (window.vbookColumnBreaksDone || !document.body) {
    return;
  }
  window.vbookColumnBreaksDone = true;
  // All read first, then all written: a write between reads would make
  // every read compute the styles again.
  const forced = ['page', 'left', 'right', 'recto', 'verso', 'always'];
  const changes = [];
  for (const element of document.body.querySelectorAll('*')) {
    const style = getComputedStyle(element);
    const before = forced.includes(style.breakBefore);
    const after = forced.includes(style.breakAfter);
    if (before || after) {
      changes.push([element, before, after, style.minBlockSize]);
    }
  }
  for (const [element, before, after, minimum] of changes) {
    if (before) {
      element.style.breakBefore = 'column';
    }
    if (after) {
      element.style.breakAfter = 'column';
    }
    // Laid out already, the engine lays the element out again for a changed
    // break only when something else of its layout changes too: its minimum
    // size, by a thousandth of a pixel.
    element.style.minBlockSize = 'calc(' + minimum + ' + 0.001px)';
  }
}
)JS";

// Paged, pages are the columns, each one screen (innerHeight) down from the
// last, a page break starting a new one; the root element is made exactly as
// high as all of them, so that the last page can be scrolled to the top like
// the others. Scrolling, vertical right-to-left text starts at the right edge
// (scrollLeft 0) and scrollLeft grows negative towards the left.
constexpr char ACTIONS[] = R"JS(
(function (paged, action, argument) {
  const s = document.scrollingElement || document.documentElement;
  const root = document.documentElement;
  const pitch = window.innerHeight;
  function pages() {
    const n = Math.max(1, Math.ceil(s.scrollHeight / pitch - 0.001));
    const height = n * pitch + 'px';
    if (root.style.height !== height) {
      root.style.height = height;
    }
    return n;
  }
  function page() { return Math.round(s.scrollTop / pitch); }
  function goPage(p) { s.scrollTop = Math.min(pages() - 1, Math.max(0, p)) * pitch; }
  function limit() { return Math.max(0, s.scrollWidth - s.clientWidth); }
  function offset() { return -s.scrollLeft; }
  function goOffset(x) { s.scrollLeft = -Math.min(limit(), Math.max(0, x)); }
  if (paged) {
    vbookColumnBreaks();
  }
  function report(moved) {
    if (!paged) {
      return [moved, 0, 0];
    }
    const n = pages();
    return [moved, Math.min(n, page() + 1), n];
  }
  switch (action) {
    case 'turn':
      if (paged) {
        const before = page();
        goPage(before + argument);
        return report(page() !== before);
      } else {
        const before = offset();
        goOffset(before + argument * Math.max(1, Math.floor(s.clientWidth * 0.9)));
        return report(Math.abs(offset() - before) >= 1);
      }
    case 'start':
      if (paged) { goPage(0); } else { goOffset(0); }
      return report(true);
    case 'end':
      if (paged) { goPage(pages() - 1); } else { goOffset(limit()); }
      return report(true);
    case 'fragment': {
      const target = document.getElementById(argument);
      if (target) {
        const box = target.getBoundingClientRect();
        if (paged) {
          goPage(Math.floor((box.top + s.scrollTop) / pitch));
        } else {
          goOffset(s.clientWidth - box.right + offset() - %1);
        }
      }
      return report(true);
    }
    case 'fraction':
      if (paged) { goPage(Math.floor(argument * pages() + 1e-6)); }
      else { goOffset(argument * s.scrollWidth); }
      return report(true);
    case 'where':
      return paged ? page() / pages() : offset() / Math.max(1, s.scrollWidth);
  }
  return report(false);
}).apply(null, %2)
)JS";

}  // namespace

QString style_script(bool paged) {
  // The style element is the script's own and replaced on every run, so the
  // way of reading can change on a document already shown. Paged, the page
  // breaks become column breaks once the book's stylesheets have loaded.
  return QString::fromLatin1(COLUMN_BREAKS) +
         QStringLiteral(
             "(function (css, paged) {"
             " const id = 'vbook-preview-reading';"
             " let style = document.getElementById(id);"
             " if (!style) {"
             "  style = document.createElementNS('http://www.w3.org/1999/xhtml', 'style');"
             "  style.id = id;"
             "  (document.head || document.documentElement).appendChild(style);"
             " }"
             " style.textContent = css;"
             " document.documentElement.style.height = '';"
             " if (!paged) return;"
             " const links = [...document.querySelectorAll('link[rel~=\"stylesheet\"]')];"
             " const loaded = () => links.every(link => link.sheet);"
             " if (loaded()) { vbookColumnBreaks(); return; }"
             " for (const link of links) {"
             "  link.addEventListener('load', () => { if (loaded()) vbookColumnBreaks(); });"
             " }"
             "}).apply(null, %1)")
             .arg(json({paged ? paged_style() : continuous_style(), paged}));
}

QString action_script(bool paged, Action action, const QString& argument) {
  return QString::fromLatin1(COLUMN_BREAKS) +
         QString::fromLatin1(ACTIONS)
             .arg(SIDE_MARGIN)
             .arg(json({paged, action_name(action), argument}));
}

QString action_script(bool paged, Action action, double argument) {
  return QString::fromLatin1(COLUMN_BREAKS) +
         QString::fromLatin1(ACTIONS)
             .arg(SIDE_MARGIN)
             .arg(json({paged, action_name(action), argument}));
}

}  // namespace book_preview::reading
