/*
 * Turns the charset names of a request into the component's charsets and a plan for its files. A
 * name is looked up in the label tables, and one that is not found ends in a UsageError, so a plan
 * exists only when both names were accepted. The output side then swaps the charset for its form
 * without a byte-order mark when the request calls for none.
 */
#include "charset_choice.h"

#include <string>

#include "charset_labels.h"
#include "notices.h"
#include "textstream/stream.h"
#include "textstream/without_bom.h"

namespace textconv {
namespace {

// Refused variants are looked up first: cp51932 is also unknown to FindEncoding and would
// otherwise get the general message.
[[noreturn]] void RefuseName(const std::string& name) {
  if (const Refused* refused = FindRefused(name)) {
    throw UsageError("charset \"" + name + "\" is not accepted: " +
                     std::string(refused->why) + " (textconv --list); name " +
                     std::string(refused->resembles) +
                     " for a file without codes of its own");
  }
  throw UsageError("unknown charset \"" + name + "\"; known are " +
                   ShortNameList() +
                   " and their other names (textconv --list), and auto for "
                   "the input");
}

std::u16string_view ComponentCharset(const std::string& name) {
  const Encoding* encoding = FindEncoding(name);
  if (encoding == nullptr) RefuseName(name);
  return encoding->charset;
}

bool WritesByteOrderMark(const Request& request) {
  switch (request.bom) {
    case ByteOrderMark::kWith:
    case ByteOrderMark::kAsWindowWrites:
      return true;
    case ByteOrderMark::kWithout:
      return false;
    case ByteOrderMark::kAsNamed:
      // The typed name decides, since "utf-16" and "utf-16le" give the same charset but only the
      // first takes a mark.
      return IsUnmarkedUtf16(request.to);
  }
  return false;
}

}  // namespace

InputCharset InputCharsetOf(const Request& request) {
  InputCharset input;
  input.automatic = IsAuto(request.from);
  // "auto" is no label, so looking it up below would throw.
  if (input.automatic) return input;
  input.charset = ComponentCharset(request.from);
  input.unmarked_utf16 = IsUnmarkedUtf16(request.from);
  return input;
}

std::u16string_view OutputCharsetOf(const Request& request) {
  if (IsAuto(request.to)) throw UsageError("auto names no output charset");
  const std::u16string_view charset = ComponentCharset(request.to);
  if (WritesByteOrderMark(request)) return charset;
  if (charset == textstream::kUtf8) return textstream::kUtf8WithoutBom;
  if (charset == textstream::kUtf16Le) return textstream::kUtf16LeWithoutBom;
  if (charset == textstream::kUtf16Be) return textstream::kUtf16BeWithoutBom;
  return charset;
}

FilePlan PlanOf(const Request& request) {
  FilePlan plan;
  plan.from = InputCharsetOf(request);
  plan.to = OutputCharsetOf(request);
  plan.options = request.options;
  plan.destination = request.destination;
  return plan;
}

}  // namespace textconv
