// Conversions of bytes and text held in memory, with the options, the
// strictness, the report and the failures of a conversion of files
// (textstream/conversion.h): for a caller that has the bytes already, such
// as one that looks at a file's first bytes to find its charset.
//
// Each call converts the whole input in one pass and keeps nothing between
// calls; the output is as large as the input makes it. Safe to call from
// several threads at once. Options that concern files (keep_identical_target,
// keep_modification_time, wait_limit_ms) do not apply and are ignored.
#pragma once

#include <string>
#include <string_view>

#include "textstream/conversion.h"
#include "textstream/export.h"
#include "textstream/status.h"

namespace textstream {

// `bytes` in the charset `from`, written into `out` in the charset `to`
// (component names: "shift_jis", "utf-8", ...; byte-order marks as
// options.byte_order_mark says). `name`, when given, names the bytes in
// messages and as the failure's file (the file they were read from, say).
// On failure `out` is empty, and the status's code and place say what and
// where (the byte offset of a malformed sequence in `bytes`; the code point,
// line and column of a character `to` lacks). `report` says what was
// skipped or replaced, as a conversion of files reports it (bytes_sent and
// target_unchanged stay 0 and false).
TEXTSTREAM_EXPORT Status ConvertBytes(
    std::string_view bytes, std::u16string_view from, std::u16string_view to,
    const ConversionOptions& options, std::string& out,
    ConversionReport& report, std::u16string_view name = {});

// `bytes` in `charset` decoded into `text` (UTF-16, without a byte-order
// mark; one at the start of `bytes` is read as the charset's mark, as a load
// reads it), line ends as options.line_ends says.
TEXTSTREAM_EXPORT Status DecodeBytes(std::string_view bytes,
                                     std::u16string_view charset,
                                     const ConversionOptions& options,
                                     std::u16string& text,
                                     ConversionReport& report,
                                     std::u16string_view name = {});

// `text` (UTF-16) encoded into `bytes` in `charset`. A lone surrogate in
// `text` is malformed input, treated as options.malformed says; its byte
// offset is that of its UTF-16LE form after a 2-byte mark, 2 * (index + 1).
TEXTSTREAM_EXPORT Status EncodeText(std::u16string_view text,
                                    std::u16string_view charset,
                                    const ConversionOptions& options,
                                    std::string& bytes,
                                    ConversionReport& report,
                                    std::u16string_view name = {});

}  // namespace textstream
