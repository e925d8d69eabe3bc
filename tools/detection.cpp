/*
 * Turns the component's detection into what callers report. DetectCharset throws when the
 * component returns a failed status; an undecided input instead comes back with an empty charset,
 * and the caller hands that same result to UndecidedReason and NamingHelps for its message.
 * LineEndsName words the line ends on its own.
 */
#include "detection.h"

#include "charset_labels.h"
#include "notices.h"

namespace textconv {

textstream::Detection DetectCharset(std::string_view prefix, bool whole,
                                    const Input& input) {
  textstream::Detection detection;
  const textstream::Status status =
      textstream::DetectCharset(prefix, whole, detection);
  if (!status.ok()) throw FileFailure(input.shown, Reason(status));
  return detection;
}

namespace {

std::string Listed(const textstream::Detection& detection) {
  std::string list;
  for (const std::u16string_view charset : detection.candidates) {
    if (!list.empty()) list += ", ";
    list += CharsetText(charset);
  }
  return list;
}

}  // namespace

std::string UndecidedReason(const textstream::Detection& detection) {
  using textstream::Doubt;
  // There is no default, so a compiler that warns of unhandled enumerators points out a new Doubt.
  // The last two cases break to the candidate list below.
  switch (detection.doubt) {
    case Doubt::kNoCharsetReadsIt:
      return "no charset reads it";
    case Doubt::kNoJapaneseText:
      return "no Japanese charset reads it as text";
    case Doubt::kMixedUtf8AndOthers:
      // Needs two candidates: at() throws on fewer, where [] would read past the end.
      return "its lines mix " + CharsetText(detection.candidates.at(0)) +
             " and " + CharsetText(detection.candidates.at(1));
    case Doubt::kCloseReadings:
    case Doubt::kNone:
      break;
  }
  return "candidates: " + Listed(detection);
}

bool NamingHelps(const textstream::Detection& detection) {
  return detection.doubt == textstream::Doubt::kCloseReadings;
}

std::string_view LineEndsName(textstream::TextLineEnds line_ends) {
  switch (line_ends) {
    case textstream::TextLineEnds::kLf:
      return "LF";
    case textstream::TextLineEnds::kCrLf:
      return "CRLF";
    case textstream::TextLineEnds::kCr:
      return "CR";
    case textstream::TextLineEnds::kMixed:
      return "mixed";
    case textstream::TextLineEnds::kNone:
      break;
  }
  return {};
}

}  // namespace textconv
