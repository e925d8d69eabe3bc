/*
 * Turns one character into ASCII by trying a fixed table first and its compatibility decomposition
 * second, where each part must be ASCII, be in the table or be dropped as a mark.
 */
#include "text/transliteration.h"

#include <string_view>

#include "text/normalization.h"

namespace textstream::detail {
namespace {

struct Spelt {
  char32_t c;
  std::u16string_view ascii;
};

// Letters with no decomposition, and punctuation ASCII writes otherwise.
constexpr Spelt kSpelt[] = {
    {0x00A1, u"!"},  {0x00AB, u"<<"},  {0x00BB, u">>"},  {0x00BF, u"?"},
    {0x00C6, u"AE"}, {0x00D0, u"D"},   {0x00D7, u"x"},   {0x00D8, u"O"},
    {0x00DE, u"TH"}, {0x00DF, u"ss"},  {0x00E6, u"ae"},  {0x00F0, u"d"},
    {0x00F7, u"/"},  {0x00F8, u"o"},   {0x00FE, u"th"},  {0x0110, u"D"},
    {0x0111, u"d"},  {0x0131, u"i"},   {0x0141, u"L"},   {0x0142, u"l"},
    {0x0152, u"OE"}, {0x0153, u"oe"},  {0x2010, u"-"},   {0x2011, u"-"},
    {0x2012, u"-"},  {0x2013, u"-"},   {0x2014, u"-"},   {0x2015, u"-"},
    {0x2018, u"'"},  {0x2019, u"'"},   {0x201A, u"'"},   {0x201C, u"\""},
    {0x201D, u"\""}, {0x201E, u"\""},  {0x2022, u"*"},   {0x2032, u"'"},
    {0x2039, u"<"},  {0x203A, u">"},   {0x2044, u"/"},   {0x20AC, u"EUR"},
    {0x2212, u"-"},  {0x00A9, u"(C)"}, {0x00AE, u"(R)"},
};

// Checks no bounds and adds no terminator, so the caller ensures the room.
std::size_t Put(std::u16string_view ascii, char16_t* out) {
  for (std::size_t k = 0; k < ascii.size(); ++k) out[k] = ascii[k];
  return ascii.size();
}

// Scans in full because the table is not sorted; empty means no entry, as no entry's spelling is
// empty.
std::u16string_view Spelling(char32_t c) {
  for (const Spelt& spelt : kSpelt) {
    if (spelt.c == c) return spelt.ascii;
  }
  return {};
}

}  // namespace

std::size_t LookAlike(char32_t c, char16_t* out) {
  if (const std::u16string_view spelt = Spelling(c); !spelt.empty())
    return Put(spelt, out);
  // A part beyond ASCII may still be spelt: ½ is 1, U+2044 FRACTION SLASH, 2.
  std::size_t size = 0;
  for (const char32_t part : CompatibilityDecomposition(c)) {
    if (ComposesBackward(part)) continue;  // a mark
    // Named because the view below points at it until Put copies it; the narrowing loses nothing
    // for a part below 0x80.
    const char16_t unit = static_cast<char16_t>(part);
    const std::u16string_view ascii =
        part < 0x80 ? std::u16string_view(&unit, 1) : Spelling(part);
    // Tested before writing, so `out` is never overrun, though units of earlier parts may already
    // be there when 0 is returned.
    if (ascii.empty() || size + ascii.size() > kMaxLookAlike) return 0;
    size += Put(ascii, out + size);
  }
  // U+2026 gives three full stops, so 3; marks alone give 0.
  return size;
}

}  // namespace textstream::detail
