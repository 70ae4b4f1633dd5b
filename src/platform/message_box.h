#pragma once
// Every message box of the program goes through here, so that tests can see and answer them.

#include <functional>
#include <string>

class QWidget;

namespace platform {

enum class MessageIcon { None, Stop, Information };

struct MessageBoxRequest {
  QWidget* owner;
  std::string text;  // plain text, never read as markup
  std::string title;
  MessageIcon icon;
};

// Shows a modal box with an OK button and waits until the user closes it.
void ShowMessageBox(QWidget* owner, const std::string& text, const std::string& title,
                    MessageIcon icon = MessageIcon::None);

// The same, titled with the program's name.
void ShowAppMessageBox(QWidget* owner, const std::string& text,
                       MessageIcon icon = MessageIcon::None);

// Tests install a handler that receives each request instead of a window; an empty function
// restores the real boxes.
void SetMessageBoxHandler(std::function<void(const MessageBoxRequest&)> handler);

// A question with Yes and No, titled with the program's name; No is the default button, so a
// stray Enter keeps things as they are. True for Yes.
bool AskYesNo(QWidget* owner, const std::string& text);

// Tests answer the questions with a handler instead of a window; an empty function restores
// the real boxes.
void SetQuestionHandler(std::function<bool(const MessageBoxRequest&)> handler);

}  // namespace platform
