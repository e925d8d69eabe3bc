// The wording of the component's failure messages, kept in one place.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace textstream::detail {

std::string ToUtf8(std::u16string_view text);

std::string MalformedInputMessage(const std::filesystem::path& path,
                                  std::u16string_view charset, const unsigned char* bytes,
                                  std::size_t size, std::size_t offset);

// `index` is the code unit where the character starts in `text`.
std::string UnrepresentableMessage(std::u16string_view text, std::size_t index,
                                   char32_t code_point, std::u16string_view charset);

}  // namespace textstream::detail
