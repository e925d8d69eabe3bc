// Finds which of the six charsets a file is in, from its bytes alone: a
// byte-order mark, ISO-2022-JP's escape sequences, which charsets read it
// without error, then which of those readings is the more likely Japanese
// text. When the bytes leave the choice open it names the candidates
// instead of guessing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion.h"
#include "input_prefix.h"

namespace textconv {

struct Detection {
  std::optional<std::u16string_view> charset;   // the component's name
  std::vector<std::u16string_view> candidates;  // when undecided, best first
  std::string_view line_ends;  // of the reading decided: "LF", "CRLF", "CR",
                               // "mixed", or empty when it has none
};

// Decides from the input's first bytes alone; a charset whose reading only
// fails where the prefix cut a character short is still a candidate, as the
// conversion checks every later byte. `input` names it in messages.
Detection DetectCharset(const InputPrefix& prefix, const Input& input);

// The candidates as messages name them: "shift_jis, euc-jp", or "none".
std::string CandidateList(const Detection& detection);

}  // namespace textconv
