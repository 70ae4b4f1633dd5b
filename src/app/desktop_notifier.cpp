#include "app/desktop_notifier.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QImage>
#include <QStringList>
#include <QTimerEvent>
#include <QVariantMap>

#include "resources.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The program's end waits this long at most for the service to take its notice down.
constexpr int kCloseMilliseconds = 250;

QString FromBytes(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Texts from the service and the engine are never read as markup by a service that reads it.
QString BodyText(const std::string& text, bool markup) {
  const QString plain = FromBytes(text);
  return markup ? plain.toHtmlEscaped() : plain;
}

// The program icon as the "image-data" hint's (iiibiiay), so that it shows from any folder,
// installed or not.
QVariant IconHint() {
  const QImage icon = res::LoadIconImage(res::kIconMain).convertToFormat(QImage::Format_RGBA8888);
  QDBusArgument image;
  image.beginStructure();
  image << icon.width() << icon.height() << int(icon.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char*>(icon.constBits()), icon.sizeInBytes());
  image.endStructure();
  return QVariant::fromValue(image);
}

QDBusMessage Call(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      throttle_([this](const DesktopNotice& notice) { Send(notice); },
                [this](int milliseconds) { quietTimer_.start(milliseconds, this); },
                [this] { quietTimer_.stop(); }) {}

DesktopNotifier::~DesktopNotifier() {
  if (shownId_ == 0 || !bus_.isConnected()) return;
  QDBusMessage close = Call(QStringLiteral("CloseNotification"));
  close << shownId_;
  // Sent and not waited for, the message could die with the program before it leaves.
  QDBusPendingCall call = bus_.asyncCall(close, kCloseMilliseconds);
  call.waitForFinished();
}

void DesktopNotifier::Show(DesktopNotice notice) { throttle_.Post(std::move(notice)); }

void DesktopNotifier::timerEvent(QTimerEvent* e) {
  if (e->timerId() == quietTimer_.timerId()) {
    throttle_.OnTick();
  } else {
    QObject::timerEvent(e);
  }
}

void DesktopNotifier::Send(const DesktopNotice& notice) {
  if (!bus_.isConnected()) return;
  if (inFlight_) {
    queued_ = notice;
    return;
  }
  if (!bodyMarkup_) {
    queued_ = notice;
    AskCapabilities();
    return;
  }
  SendNow(notice);
}

void DesktopNotifier::AskCapabilities() {
  inFlight_ = true;
  auto* watcher =
      new QDBusPendingCallWatcher(bus_.asyncCall(Call(QStringLiteral("GetCapabilities"))), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifier::OnCapabilities);
}

void DesktopNotifier::OnCapabilities(QDBusPendingCallWatcher* call) {
  call->deleteLater();
  inFlight_ = false;
  const QDBusPendingReply<QStringList> reply = *call;
  if (reply.isError()) {
    // No service: the notice is dropped; a service started later is asked again.
    queued_.reset();
    return;
  }
  bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
  SendQueued();
}

void DesktopNotifier::SendNow(const DesktopNotice& notice) {
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.urgent ? 2 : 1)));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tesmira"));
  hints.insert(QStringLiteral("image-data"), IconHint());
  QDBusMessage notify = Call(QStringLiteral("Notify"));
  notify << QStringLiteral("Tesmira") << shownId_ << QStringLiteral("tesmira")
         << FromBytes(notice.summary) << BodyText(notice.body, *bodyMarkup_) << QStringList()
         << hints << int(-1);
  inFlight_ = true;
  throttle_.WentOut();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifier::OnNotified);
}

void DesktopNotifier::OnNotified(QDBusPendingCallWatcher* call) {
  call->deleteLater();
  inFlight_ = false;
  const QDBusPendingReply<uint32_t> reply = *call;
  if (reply.isError()) {
    // The service went away: whatever it showed went with it, and a new one is asked afresh.
    shownId_ = 0;
    bodyMarkup_.reset();
  } else {
    shownId_ = reply.value();
  }
  SendQueued();
}

void DesktopNotifier::SendQueued() {
  if (!queued_) return;
  const DesktopNotice notice = std::move(*queued_);
  queued_.reset();
  Send(notice);
}
