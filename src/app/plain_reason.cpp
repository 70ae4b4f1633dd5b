/*
 * Turns the last raw reason of a failed attempt into a sentence a user can act on, and keeps the
 * raw text as the detail. ExplainEngineReason tries its cases in a fixed order: the helper's
 * refusals, then the server's refusal of the account, then pkexec's and sudo's failures, then the
 * helper's own failures from most to least specific. The first case that matches wins. Refusals
 * share RefusalSentence, whether the helper reported them or they were found before it started,
 * and RefusalSentence matches on how the refused reason begins.
 */
#include "app/plain_reason.h"

namespace {

// Added after the sentences about the account; it begins with a space so it can follow a full stop
// directly.
constexpr std::string_view kAccountHint =
    " Check the account name with Account... in the window's menu (right-click the window, or "
    "press Alt+Space).";

bool Has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// `reason` is the text after the refusal prefix; a reason not matched here gets the general
// sentence, so every refusal yields a non-empty one.
std::string RefusalSentence(std::string_view reason) {
  if (reason.starts_with("the password")) {
    return "The tunnel helper refused to start: the service gave no usable password for the "
           "account." +
           std::string(kAccountHint);
  }
  if (reason.starts_with("the user name")) {
    return "The tunnel helper refused to start: the account name cannot be used." +
           std::string(kAccountHint);
  }
  if (reason.starts_with("another Tesmira tunnel is active")) {
    return "Another Tesmira connection is already active on this computer, perhaps another "
           "user's: there is one tunnel per computer. Disconnect it first, then try again.";
  }
  if (reason.starts_with("the host") || reason.starts_with("the port")) {
    return "The tunnel helper refused to start: the server list gives this server an address "
           "or port that is not valid. Choose another server.";
  }
  return "The tunnel helper refused to start the connection. Try again; if it happens again, "
         "reinstall Tesmira.";
}

}  // namespace

PlainReason ExplainEngineReason(std::string_view raw) {
  // The detail is always the whole raw text; the sentence stays empty unless one of the branches
  // below matches.
  PlainReason plain{{}, std::string(raw)};
  constexpr std::string_view kRefused = "tesmira-engine-helper: refused: ";
  // The prefix may sit anywhere in `raw`: for "tesmira-engine-helper: refused: the port 0" the
  // rest, "the port 0", picks the address-or-port sentence.
  if (const size_t at = raw.find(kRefused); at != std::string_view::npos) {
    plain.sentence = RefusalSentence(raw.substr(at + kRefused.size()));
  } else if (raw.starts_with("the password") || raw.starts_with("the user name") ||
             raw.starts_with("the host") || raw.starts_with("the port")) {
    // The same rules, applied before the helper was even started.
    plain.sentence = RefusalSentence(raw);
  } else if (Has(raw, "AUTH_FAILED")) {
    plain.sentence = "The server refused the account name or password." +
                     std::string(kAccountHint) + " If it is right, try again later.";
  } else if (Has(raw, "Error getting authority") || Has(raw, "(exit status 127)")) {
    plain.sentence =
        "Tesmira could not ask for permission to start the tunnel: no polkit authentication "
        "agent or authority is running. Log in to a desktop session that runs one, or set up "
        "the sudo rule described in Tesmira's README, and try again.";
  } else if (Has(raw, "(exit status 126)")) {
    plain.sentence =
        "Permission to start the tunnel was not given: the password prompt was dismissed, or "
        "this user is not allowed to start it. Try again and confirm the prompt, or ask an "
        "administrator.";
  } else if (Has(raw, "a password is required") || Has(raw, "a terminal is required")) {
    plain.sentence =
        "sudo asks for a password to start the tunnel, and Tesmira cannot type one. Add the "
        "sudo rule for the tunnel helper described in Tesmira's README, and try again.";
  } else if (Has(raw,
                 "tesmira-engine-helper: failed: the traffic outside the VPN could not be "
                 "blocked")) {
    plain.sentence =
        "Tesmira did not connect: it could not block the traffic outside the VPN on this "
        "computer (the firewall tool nft is missing or the system refused it). To connect "
        "without this protection, turn off \"Block traffic outside the VPN\" in the window's "
        "menu (right-click the window, or press Alt+Space).";
  } else if (Has(raw, "tesmira-engine-helper: failed: the server's name ") &&
             Has(raw, " could not be resolved")) {
    plain.sentence =
        "The server's name could not be found: this computer's network or name service may be "
        "down. Check the network and try again, or choose another server.";
  } else if (Has(raw, "tesmira-engine-helper: failed: ")) {
    plain.sentence = "The tunnel helper could not start the connection.";
  }
  return plain;
}
