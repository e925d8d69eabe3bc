// The pair tables the codecs look characters up in are the build's constant
// data: they must say, entry for entry, what each charset's rules for one
// character say, as built from those rules in this process.
#include "codecs/pair_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace textstream_test {
namespace {

using textstream::detail::PairTables;

struct PairTablesCase {
  const char* charset;
  const PairTables& (*constant)();
  void (*build)(PairTables&);
};

TEST(PairTables, AreWhatTheRulesForOneCharacterGive) {
  namespace detail = textstream::detail;
  const PairTablesCase cases[] = {
      {"shift_jis", detail::ShiftJisPairTables,
       detail::BuildShiftJisPairTables},
      {"euc-jp", detail::EucJpPairTables, detail::BuildEucJpPairTables},
      {"eucjp-ms", detail::EucJpMsPairTables, detail::BuildEucJpMsPairTables},
  };
  for (const PairTablesCase& c : cases) {
    SCOPED_TRACE(c.charset);
    const auto built = std::make_unique<PairTables>();
    c.build(*built);
    const PairTables& constant = c.constant();
    EXPECT_EQ(std::memcmp(constant.decode, built->decode, sizeof built->decode),
              0);
    EXPECT_EQ(std::memcmp(constant.encode, built->encode, sizeof built->encode),
              0);
    EXPECT_EQ(std::memcmp(constant.decode_as_loaded, built->decode_as_loaded,
                          sizeof built->decode_as_loaded),
              0);
    // Not empty: the rules map most pairs of the charset.
    EXPECT_NE(constant.decode[0xB0A1] | constant.decode[0x889F], 0);
  }
}

}  // namespace
}  // namespace textstream_test
