#pragma once

#include <QDialog>

#include <string>
#include <string_view>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

// Why `name` (bytes, as the settings and the service get them) cannot be the account; empty
// when it can. It must not be empty, must hold no control byte (the settings line has no
// escaping) and must fit the settings line whole.
std::string AccountNameProblem(std::string_view name);

// The longest name the settings file keeps whole: its line holds the flag, a tab and the name.
inline constexpr size_t kAccountNameMaxBytes = 252;

// Shows the account name and lets the user change it.
class CAccountDlg : public QDialog {
  Q_OBJECT

 public:
  CAccountDlg(const QString& name, QWidget* parent = nullptr);

  // The name entered, in the locale's encoding.
  std::string Name() const;
  QLineEdit* nameEdit() const { return edit_; }
  QLabel* problemLabel() const { return problem_; }
  QDialogButtonBox* buttons() const { return buttons_; }

 private:
  void Check();

  QLineEdit* edit_;
  QLabel* problem_;
  QDialogButtonBox* buttons_;
};
