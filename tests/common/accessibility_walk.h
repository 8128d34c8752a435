// What a screen reader does with a window: asks every accessible object
// below it for its name, description, role, state and place, and every
// cell of every table for the same.
#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QObject>
#include <QString>
#include <QStringList>

namespace qrmt::test {

struct TAccessibleWalk {
  int Objects = 0;
  int Cells = 0;
  // "role name" of every object met, in walk order.
  QStringList Seen;
  // Shown controls a user presses or sets that have no name to be read out,
  // by object name.
  QStringList Nameless;
};

namespace detail {
inline void WalkAccessible(QAccessibleInterface* iface, int depth, TAccessibleWalk& walk) {
  if (iface == nullptr || !iface->isValid() || depth > 64) return;
  ++walk.Objects;
  const QString name = iface->text(QAccessible::Name);
  (void)iface->text(QAccessible::Description);
  (void)iface->text(QAccessible::Value);
  (void)iface->state();
  (void)iface->rect();
  walk.Seen << QString::number(iface->role()) + " " + name;
  switch (iface->role()) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonMenu:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
      if (name.trimmed().isEmpty() && !iface->state().invisible)
        walk.Nameless << (iface->object() ? iface->object()->objectName() : QString()) + "(" +
                             QString::number(iface->role(), 16) + ")";
      break;
    default: break;
  }
  if (QAccessibleTableInterface* table = iface->tableInterface()) {
    // Enough rows to reach past what is shown.
    const int rows = std::min(table->rowCount(), 300);
    const int columns = table->columnCount();
    for (int c = 0; c < columns; ++c) (void)table->columnDescription(c);
    for (int r = 0; r < rows; ++r) {
      (void)table->rowDescription(r);
      for (int c = 0; c < columns; ++c) {
        QAccessibleInterface* cell = table->cellAt(r, c);
        if (cell == nullptr || !cell->isValid()) continue;
        ++walk.Cells;
        (void)cell->text(QAccessible::Name);
        (void)cell->rect();
        (void)cell->state();
      }
    }
  }
  const int children = iface->childCount();
  for (int i = 0; i < children; ++i) WalkAccessible(iface->child(i), depth + 1, walk);
}
}  // namespace detail

inline TAccessibleWalk WalkAccessible(QObject* root) {
  QAccessible::setActive(true);  // as with a screen reader on the bus
  TAccessibleWalk walk;
  detail::WalkAccessible(QAccessible::queryAccessibleInterface(root), 0, walk);
  return walk;
}

}  // namespace qrmt::test
