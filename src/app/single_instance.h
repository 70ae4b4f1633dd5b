#pragma once
// One copy of the program per user session: a second start shows the running window and ends,
// before it has touched any of the first copy's files.

#include <QLocalServer>
#include <QObject>

#include <string>

class QWidget;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `folder` holds the copy's socket; empty: the user's private runtime folder.
  explicit SingleInstance(std::string folder = {});

  // True when no other copy answers: this one now answers later starts. False when another
  // copy runs; it has been asked to show its window.
  bool Claim();

  // Later starts bring `window` to the front.
  void RaiseOnLaterStarts(QWidget* window);

  const QString& ServerName() const { return name_; }

 Q_SIGNALS:
  void laterStart();

 private:
  QString name_;
  QLocalServer server_;
};
