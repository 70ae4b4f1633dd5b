/*
 * Checks how raw failure text from the engine, its helper, pkexec and sudo is turned into words
 * for the user. ExplainEngineReason maps each raw reason to a plain sentence, or to an empty one
 * when it has no explanation, and always keeps the raw text as the detail. EngineEndedText then
 * builds the failure box from that result, and NoPasswordText builds the box for a missing
 * password.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/connection_controller.h"
#include "app/plain_reason.h"

namespace {

// One row of the table: a raw reason and the opening words its sentence must have, so that a
// sentence's wording can grow without breaking the test.
struct ReasonCase {
  const char* raw;
  const char* sentenceStart;  // empty: not a reason the program explains
};

// The raw words of the engine, the helper, pkexec and sudo become a sentence that says what
// happened and what to do; the raw words stay as the detail.
TEST(PlainWords, ExplainsWhatUsersMeet) {
  // Matching goes by parts of the text: "(exit status 127)" alone is enough for the pkexec
  // sentence, while "exit status 126" without the parentheses, as in the last row, must stay
  // unexplained.
  const ReasonCase cases[] = {
      {"AUTH: Received control message: AUTH_FAILED", "The server refused the account name"},
      {"AUTH_FAILED", "The server refused the account name"},
      {"tesmira-engine-helper: refused: the password is empty",
       "The tunnel helper refused to start: the service gave no usable password"},
      {"tesmira-engine-helper: refused: the user name holds a control character",
       "The tunnel helper refused to start: the account name cannot be used."},
      {"tesmira-engine-helper: refused: the port is not a number from 1 to 65535",
       "The tunnel helper refused to start: the server list gives this server an address"},
      {"tesmira-engine-helper: refused: another Tesmira tunnel is active on this computer",
       "Another Tesmira connection is already active on this computer"},
      {"tesmira-engine-helper: refused: the request did not arrive within a second",
       "The tunnel helper refused to start the connection."},
      {"the password is longer than 128 bytes",
       "The tunnel helper refused to start: the service gave no usable password"},
      {"Error getting authority: Error initializing authority: Could not connect: No such file "
       "or directory (exit status 127)",
       "Tesmira could not ask for permission to start the tunnel: no polkit"},
      {"(exit status 127)", "Tesmira could not ask for permission"},
      {"Error executing command as another user: Not authorized (exit status 126)",
       "Permission to start the tunnel was not given"},
      {"(exit status 126)", "Permission to start the tunnel was not given"},
      {"sudo: a password is required", "sudo asks for a password"},
      {"tesmira-engine-helper: failed: the traffic outside the VPN could not be blocked: nft "
       "(nftables) is not installed",
       "Tesmira did not connect: it could not block the traffic outside the VPN"},
      {"tesmira-engine-helper: failed: the server's name vpn.example could not be resolved: Name "
       "or service not known",
       "The server's name could not be found"},
      {"tesmira-engine-helper: failed: no pipe for the engine's output",
       "The tunnel helper could not start the connection."},
      {"Options error: Unrecognized option", ""},
      {"Exiting with exit status 126 of a script", ""},
  };
  for (const ReasonCase& c : cases) {
    const PlainReason plain = ExplainEngineReason(c.raw);
    // starts_with with an empty prefix always holds, so on its own this check proves nothing for
    // the unexplained rows.
    EXPECT_TRUE(plain.sentence.starts_with(c.sentenceStart)) << c.raw << "\n" << plain.sentence;
    // For those rows the sentence must therefore be exactly empty.
    if (*c.sentenceStart == '\0') {
      EXPECT_EQ(plain.sentence, "") << c.raw;
    }
    // The detail must equal the raw text, whether or not a sentence was found.
    EXPECT_EQ(plain.detail, c.raw);
  }
}

// The box puts the sentence first and the raw words after it; a reason it cannot explain is
// shown as it was.
TEST(PlainWords, TheBoxSaysTheSentenceThenTheDetail) {
  // An explained reason gives "The connection failed. ", the sentence, a blank line and then
  // "Details: " with the raw text.
  EXPECT_EQ(EngineEndedText("(exit status 126)"),
            "The connection failed. " + ExplainEngineReason("(exit status 126)").sentence +
                "\n\nDetails: (exit status 126)");
  // An unexplained reason has no sentence to show, so the raw text follows "The connection failed:
  // " directly and no Details part is added.
  EXPECT_EQ(EngineEndedText("Options error: x"), "The connection failed: Options error: x");
  // The no-password box must name the account in quotes and point the user to the Account...
  // entry.
  const std::string noPassword = NoPasswordText("alice");
  EXPECT_NE(noPassword.find("\"alice\""), std::string::npos);
  EXPECT_NE(noPassword.find("Account..."), std::string::npos);
}

}  // namespace
