#pragma once

namespace tamora {

// Makes the item views of class `className` (the full name, e.g. "tamora::PlazaGridView")
// accessible card by card: the view is a list whose children are its widgets followed by one
// list item per row, named by the row's Qt::AccessibleTextRole, described by its
// Qt::AccessibleDescriptionRole, and whose press action calls the view's
// `Q_INVOKABLE void openCard(int row)`, like a click or Enter. Call before the first such view is
// shown; calling again for the same class does nothing.
void installCardViewAccessibility(const char* className);

} // namespace tamora
