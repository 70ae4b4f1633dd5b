#pragma once
// Why an attempt failed, told in a sentence a user can act on; the raw words (the engine's, the
// helper's, pkexec's or sudo's) follow as the detail.

#include <string>
#include <string_view>

struct PlainReason {
  std::string sentence;  // empty when the raw reason is not one this knows
  std::string detail;    // the raw reason
};

// `raw` is the last word of the engine or of what started it, as the tunnel reports it; a
// starter that ended with pkexec's own exit statuses says "(exit status 126)" or 127 after it.
PlainReason ExplainEngineReason(std::string_view raw);
