// The wording of the component's failure messages, kept in one place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace textstream::detail {

std::string ToUtf8(std::u16string_view text);

// `at` is where the malformed sequence starts, with `available` bytes after
// it in hand; `offset` is its place in the file.
std::string MalformedInputMessage(const std::filesystem::path& path,
                                  std::u16string_view charset,
                                  const unsigned char* at,
                                  std::size_t available, std::size_t offset);

// `index` is the code unit where the character starts in `text`.
std::string UnrepresentableMessage(std::u16string_view text, std::size_t index,
                                   char32_t code_point,
                                   std::u16string_view charset);

// A path holding a NUL or a lone surrogate that stands for no byte.
std::string UnusablePathMessage(std::u16string_view path);

}  // namespace textstream::detail
