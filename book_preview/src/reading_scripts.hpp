#pragma once

// What the window asks of the page, as scripts run in the engine's
// application world: isolated from the page's own (which may run none), they
// see the same document and can move it.

#include <QString>

namespace book_preview::reading {

// Places the reading style in the document: columns exactly one screen high
// stacked downwards, one page each (paged), or the book's lines scrolling
// from right to left (continuous), with margins around the text either way.
QString style_script(bool paged);

// What a script does with the document on screen. Every one but `where`
// returns [moved, page, pages] (page and pages 0 when scrolling).
enum class Action {
  turn,      // argument: +1 forward, -1 back; moved is false at either end
  start,     // the first page
  end,       // the last page
  fragment,  // argument: an element's id; the page holding it
  fraction,  // argument: a share of the document read, from `where`
  where,     // returns the share of the document before the screen's start
};
QString action_script(bool paged, Action action, const QString& argument = {});
QString action_script(bool paged, Action action, double argument);

}  // namespace book_preview::reading
