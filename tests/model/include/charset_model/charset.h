// The six charsets the model knows, by the names the stream takes.
#pragma once

#include <string_view>

namespace charset_model {

enum class Charset { kEucJp, kIso2022Jp, kShiftJis, kUtf16Be, kUtf16Le, kUtf8 };

// The fuzz targets pick a charset by a byte's value modulo 6 in this order,
// so the seeds in fuzz/corpus depend on it.
inline constexpr Charset kAllCharsets[] = {
    Charset::kEucJp,   Charset::kIso2022Jp, Charset::kShiftJis,
    Charset::kUtf16Be, Charset::kUtf16Le,   Charset::kUtf8};
inline constexpr Charset kJisCharsets[] = {Charset::kShiftJis, Charset::kEucJp,
                                           Charset::kIso2022Jp};
inline constexpr Charset kUnicodeCharsets[] = {
    Charset::kUtf8, Charset::kUtf16Le, Charset::kUtf16Be};

// "shift_jis", "unicodeFFFE", ...
std::u16string_view Name(Charset charset);

bool IsUnicode(Charset charset);

}  // namespace charset_model
