/*
 * Creates a stream and expects it to open.
 */
#include <gtest/gtest.h>

#include "textstream/stream.h"

TEST(Smoke, Opens) {
  textstream::StreamPtr s;
  // Fatal on failure, since s is dereferenced next.
  ASSERT_TRUE(textstream::CoStream::Create(s).ok());
  EXPECT_TRUE(s->Open(textstream::kNoSource, 0, -1, u"", u"").ok());
}
