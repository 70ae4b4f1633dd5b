/*
 * Checks, over Qt's own X11 connection, whether any window owns the system-tray selection for the
 * screen named by DISPLAY, creating nothing on the display.
 */
#include "platform/tray_host.h"

#include <QGuiApplication>

#include <cstdlib>
#include <memory>
#include <string>

#include <xcb/xcb.h>

namespace platform {

bool XEmbedTrayPresent() {
  const auto* x11 =
      qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // No application or no X11 native interface, as under another window system, gives false.
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (connection == nullptr) return false;
  int screen = 0;
  char* host = nullptr;
  int display = 0;
  // xcb_parse_display reads DISPLAY when given null and returns nonzero on success, having then
  // allocated `host`; example: ":0.1" gives "_NET_SYSTEM_TRAY_S1". On failure screen stays 0.
  if (xcb_parse_display(nullptr, &host, &display, &screen) != 0) std::free(host);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(
          connection,
          xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()),
          nullptr),
      &std::free);
  // Only-if-exists: no tray ever ran on this display.
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                    nullptr),
      &std::free);
  // The unique_ptrs free both replies; a failed request gives a null reply and false.
  return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace platform
