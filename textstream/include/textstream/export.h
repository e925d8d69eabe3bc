// Marks what the shared library exports: it is built with every other symbol
// hidden, so only what carries this mark is part of its interface.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define TEXTSTREAM_EXPORT __attribute__((visibility("default")))
#else
#define TEXTSTREAM_EXPORT
#endif
