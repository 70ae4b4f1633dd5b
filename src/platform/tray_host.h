#pragma once
// Whether the desktop shows tray icons of the older kind: an XEmbed system tray on X11, found
// without asking Qt (whose own check decides once per process whether a StatusNotifierItem
// watcher will ever be used, so asking it too early would rule out one that starts later).

namespace platform {

// True when a window owns the X screen's system-tray selection; false elsewhere (another window
// system, no tray).
bool XEmbedTrayPresent();

}  // namespace platform
