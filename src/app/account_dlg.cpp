/*
 * Checks an account name and lets the user edit it in a small dialog. Each edit reruns the check
 * through Check: the problem text shows under the field, and Save is enabled only while the
 * problem is empty. The name is checked in its local 8-bit encoding, the same bytes that Name
 * returns.
 */
#include "app/account_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

std::string AccountNameProblem(std::string_view name) {
  if (name.empty()) return "The account name is empty.";
  // The limit counts encoded bytes, not characters, so a name in a multi-byte encoding reaches it
  // sooner.
  if (name.size() > kAccountNameMaxBytes) {
    return "The account name is too long: at most " + std::to_string(kAccountNameMaxBytes) +
           " bytes fit.";
  }
  // Only bytes below 0x20 and 0x7F count as control characters; bytes from 0x80 up pass, so
  // letters encoded in several bytes are allowed.
  const bool control = std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  if (control) return "The account name holds a control character.";
  return {};
}

CAccountDlg::CAccountDlg(const QString& name, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CAccountDlg"));
  setWindowTitle(QStringLiteral("Account"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(
      QStringLiteral("The account Tesmira logs in with. The service gives its password when "
                     "the account is saved."),
      this);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* nameLabel = new QLabel(QStringLiteral("Account &name:"), this);
  edit_ = new QLineEdit(name, this);
  edit_->setAccessibleName(QStringLiteral("Account name"));
  nameLabel->setBuddy(edit_);
  layout->addWidget(nameLabel);
  layout->addWidget(edit_);
  problem_ = new QLabel(this);
  problem_->setTextFormat(Qt::PlainText);
  layout->addWidget(problem_);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(edit_, &QLineEdit::textChanged, this, &CAccountDlg::Check);
  edit_->selectAll();
  // Run the check once now, so that a name given empty or too long disables Save before the first
  // edit.
  Check();
}

std::string CAccountDlg::Name() const { return edit_->text().toLocal8Bit().toStdString(); }

void CAccountDlg::Check() {
  const std::string problem = AccountNameProblem(Name());
  problem_->setText(QString::fromStdString(problem));
  problem_->setVisible(!problem.empty());
  buttons_->button(QDialogButtonBox::Save)->setEnabled(problem.empty());
}
