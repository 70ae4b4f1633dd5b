/*
 * Maps a restart or loss reason to the words a user reads. Whole reasons are looked up first. A
 * line with the helper's prefix is shown without that prefix and is not searched for markers. Any
 * other text is searched for the engine's markers in table order. Whatever is left unmatched is
 * cut to 200 bytes, with its control characters blanked.
 */
#include "app/reason_words.h"

#include <array>

namespace {

struct Phrase {
  std::string_view reason;
  std::string_view words;
};

// Several reasons share these words, so the user reads the same phrase for each of them.
constexpr std::string_view kServerSilent = "the server stopped answering";
constexpr std::string_view kAuthRefused = "the server refused the user name or password";

// Whole reasons, as the engine's management interface and the helper give them.
constexpr std::array<Phrase, 16> kReasons{{
    {"dead-link", kServerSilent},
    {"ping-restart", kServerSilent},
    {"ping-exit", kServerSilent},
    {"network-changed", "the network changed"},
    {"resumed", "the computer woke from sleep"},
    {"connection-reset", "the connection to the server was reset"},
    {"connection-reset-dco", "the connection to the server was reset"},
    {"server-pushed-connection-reset", "the server reset the connection"},
    {"server_restart", "the server is restarting"},
    {"tls-error", "the secure channel to the server failed"},
    {"inactive", "the connection was idle too long"},
    {"SIGUSR1", "the connection was restarted"},
    {"SIGHUP", "the connection was restarted"},
    {"auth-failure", kAuthRefused},
    {"AUTH_FAILED", kAuthRefused},
    {"SIGTERM", "the engine was stopped"},
}};

// Texts found in the engine's output.
constexpr std::array<Phrase, 8> kMarkers{{
    {"AUTH_FAILED", kAuthRefused},
    {"Auth username is empty", "the user name is empty"},
    {"TLS Error: Need PEM pass phrase for private key", "the private key needs a pass phrase"},
    {"EVP_DecryptFinal:bad decrypt", "a key could not be decrypted"},
    {"PKCS12_parse:mac verify failure", "the certificate file could not be read"},
    {"error=certificate has expired", "the server's certificate has expired"},
    {"error=certificate is not yet valid",
     "the server's certificate is not valid yet (is the computer's clock right?)"},
    {"Notified TAP-Win32 driver to set a DHCP IP", "the network adapter was reset"},
}};

constexpr std::string_view kHelperPrefix = "tesmira-engine-helper: ";

}  // namespace

std::string ReasonInWords(std::string_view reason) {
  for (const Phrase& phrase : kReasons) {
    // Only an exact match counts here: "ping-restart" gives "the server stopped answering", but
    // "ping-restart x" falls through to the steps below.
    if (reason == phrase.reason) return std::string(phrase.words);
  }
  // The helper's own lines are sentences already ("the engine was ended by signal 9").
  if (reason.starts_with(kHelperPrefix)) {
    reason.remove_prefix(kHelperPrefix.size());
  } else {
    for (const Phrase& phrase : kMarkers) {
      // The first marker found anywhere in the text wins, so AUTH_FAILED, listed first, is
      // preferred over any other marker on the same line.
      if (reason.find(phrase.reason) != std::string_view::npos) return std::string(phrase.words);
    }
  }
  // Reached for an empty reason, or for the bare prefix "tesmira-engine-helper: " with nothing
  // after it.
  if (reason.empty()) return "no reason was given";
  std::string text(reason.substr(0, 200));
  for (char& c : text) {
    // Bytes below 0x20 and DEL become spaces, so a line break or an escape in the engine's text is
    // not passed on to the user's view.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}
