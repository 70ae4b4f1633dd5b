/*
 * Builds a fixed-size Qt dialog from a template measured in dialog units. The template's font
 * gives base units, which turn every control's coordinates into pixels. Each control record
 * becomes a widget parented to the dialog, and those with a non-negative id are returned in a map
 * keyed by id.
 */
#include "app/dialog_template.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include "app/server_list_model.h"

namespace {

// Rounds to nearest through a 64-bit product: value 10, numerator 7, denominator 4 gives (70 + 2)
// / 4 = 18.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  return static_cast<int>((product + denominator / 2) / denominator);
}

QString Text(const char* text) { return QString::fromUtf8(text); }

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Half the average letter width over 52 letters, rounded: a width of 364 gives 364 / 26 = 14,
  // then (14 + 1) / 2 = 7.
  return {(width / 26 + 1) / 2, metrics.height()};
}

QRect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int width, int height) {
  // Horizontal values are quarters of units.x and vertical ones eighths of units.y: with units {7,
  // 16}, a width of 100 becomes 175 pixels.
  return QRect(MulDiv(x, units.x, 4), MulDiv(y, units.y, 8), MulDiv(width, units.x, 4),
               MulDiv(height, units.y, 8));
}

std::map<int, QWidget*> BuildFromTemplate(QDialog* dialog, const res::DialogTemplate& layout,
                                          const res::ControlTemplate* controls, size_t count,
                                          QWidget* (*makeButton)(const res::ControlTemplate&,
                                                                 QWidget* parent)) {
  QFont font(Text(layout.fontFamily), layout.fontPoints);
  dialog->setFont(font);
  dialog->setWindowTitle(Text(layout.caption));
  const DialogBaseUnits units = BaseUnitsOf(font);
  dialog->setFixedSize(DialogUnitsToPixels(units, 0, 0, layout.width, layout.height).size());

  std::map<int, QWidget*> byId;
  for (size_t i = 0; i < count; ++i) {
    const res::ControlTemplate& c = controls[i];
    QWidget* widget = nullptr;
    switch (c.kind) {
      case res::ControlKind::GroupBox:
        widget = new QGroupBox(Text(c.text), dialog);
        break;
      case res::ControlKind::ListView: {
        // A report view that is itself the only store of its rows.
        auto* view = new ServerListView(dialog);
        // The model is parented to the view, so it is deleted with it.
        view->setModel(new ServerListModel(view));
        widget = view;
        break;
      }
      case res::ControlKind::StaticText: {
        auto* label = new QLabel(Text(c.text), dialog);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        widget = label;
        break;
      }
      case res::ControlKind::StaticIcon: {
        auto* label = new QLabel(dialog);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = label;
        break;
      }
      case res::ControlKind::PushButton:
        // Without makeButton, each button is a plain QPushButton; auto-default is off so focus
        // alone never makes it the default.
        widget = makeButton ? makeButton(c, dialog) : new QPushButton(Text(c.text), dialog);
        if (auto* button = qobject_cast<QPushButton*>(widget)) button->setAutoDefault(false);
        break;
    }
    widget->setGeometry(DialogUnitsToPixels(units, c.x, c.y, c.width, c.height));
    if (!c.visible) widget->setVisible(false);
    // A later control with the same id replaces the earlier one in the map.
    if (c.id >= 0) byId[c.id] = widget;
  }
  return byId;
}
