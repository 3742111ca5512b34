#pragma once

// Three application-wide input rules, installed once with the theme, so that every screen and dialog follows
// them without code of its own:
//
// - The mouse wheel. Drop-downs, number fields and sliders take the wheel only while they have the
//   keyboard focus; otherwise the wheel goes on to what lies under them, so a scrolling page scrolls
//   instead of a value changing unseen. The wheel never gives them the focus (a click or Tab does).
//
// - Focus hand-off. When the widget with the focus is disabled or hidden (a button that disables itself
//   while it works), Qt moves the focus to the next widget of the tab chain, which in a form is a text
//   field with its whole text selected: the next key typed replaces it. Instead the focus stays on the
//   window, and goes back to that widget when it is enabled or shown again, unless the user has put the
//   focus somewhere else meanwhile.
//
// - Double clicks. A double click whose first click went to another control is dropped: the first click
//   of a quick double click on "Salvar" saves and closes the page, and the second must not press what the
//   next page has in that place.
class QApplication;

namespace inputguard {

// Installs the rules on `app`; installing again does nothing.
void install(QApplication& app);

}  // namespace inputguard
