#pragma once
// The selection and view top of a list shown 30 rows at a time, as the bank dialogs
// move them. Every move keeps both inside the list, also when it is empty.
#include <algorithm>

namespace ktr::tracker {

struct ScrollList {
  static constexpr int visibleRows = 30;

  int count = 0;
  int selection = 0;
  int top = 0;

  void reset(int entries) {
    count = entries;
    selection = 0;
    top = 0;
  }
  int last() const { return count > 0 ? count - 1 : 0; }

  void up() {
    if (selection == 0) return;
    if (selection == top) --top;
    --selection;
  }
  void down() {
    if (selection >= last()) return;
    ++selection;
    if (selection == top + visibleRows) ++top;
  }
  void pageUp() {
    if (selection == top) top = top < visibleRows ? 0 : top - visibleRows;
    selection = top;
  }
  void pageDown() {
    if (selection == top + visibleRows - 1) top = std::max(0, std::min(top + visibleRows, count - visibleRows));
    selection = std::min(top + visibleRows - 1, last());
  }
  // A jump by initial: the view follows only when the list is longer than the view.
  void select(int entry) {
    selection = entry;
    if (count <= visibleRows) return;
    if (entry < top || entry >= top + visibleRows) top = entry;
    if (top > count - visibleRows) top = count - visibleRows;
  }
};

}  // namespace ktr::tracker
