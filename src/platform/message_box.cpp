/*
 * Routes every modal message and yes/no question either to a handler installed through the setters
 * or, when none is set, to a QMessageBox built on the spot and run with exec. The two handlers are
 * separate function-local statics, so installing one leaves the other as it was. Text and titles
 * are converted from the local 8-bit encoding and always shown as plain text.
 */
#include "platform/message_box.h"

#include <QMessageBox>
#include <QString>

#include "platform/system.h"

namespace platform {
namespace {
// A function-local static exists on first use, whatever order static objects are built in; an
// empty function means no handler is installed.
std::function<void(const MessageBoxRequest&)>& Handler() {
  static std::function<void(const MessageBoxRequest&)> handler;
  return handler;
}
std::function<bool(const MessageBoxRequest&)>& QuestionHandler() {
  static std::function<bool(const MessageBoxRequest&)> handler;
  return handler;
}
}  // namespace

void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& title,
                    MessageIcon icon) {
  if (Handler()) {
    Handler()(MessageBoxRequest{owner, text, title, icon});
    return;
  }
  QMessageBox box(owner);
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromLocal8Bit(text));
  box.setWindowTitle(QString::fromLocal8Bit(title));
  // Stop maps to Critical, Information to Information, and any other value, None included, to no
  // icon.
  box.setIcon(icon == MessageIcon::Stop          ? QMessageBox::Critical
              : icon == MessageIcon::Information ? QMessageBox::Information
                                                 : QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void ShowAppMessageBox(QWidget* owner, const std::string& text, MessageIcon icon) {
  ShowMessageBox(owner, text, ProgramTitle(), icon);
}

void SetMessageBoxHandler(std::function<void(const MessageBoxRequest&)> handler) {
  Handler() = std::move(handler);
}

bool AskYesNo(QWidget* owner, const std::string& text) {
  if (QuestionHandler()) {
    return QuestionHandler()(MessageBoxRequest{owner, text, ProgramTitle(), MessageIcon::None});
  }
  QMessageBox box(owner);
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromLocal8Bit(text));
  box.setWindowTitle(QString::fromLocal8Bit(ProgramTitle()));
  box.setIcon(QMessageBox::Question);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  // Escape gives No, the escape button, so only an explicit Yes returns true.
  return box.exec() == QMessageBox::Yes;
}

void SetQuestionHandler(std::function<bool(const MessageBoxRequest&)> handler) {
  QuestionHandler() = std::move(handler);
}

}  // namespace platform
