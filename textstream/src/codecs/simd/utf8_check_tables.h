// The three nibble tables of UTF-8 validation by lookups (Keiser and Lemire,
// "Validating UTF-8 in less than one instruction per byte"), shared by the
// AVX2 and the AVX-512 checks. Each kind of error shows as a bit set in all
// three of the tables for the high nibble of a byte and the two nibbles of
// the byte before, except a continuation that no three- or four-byte form
// calls for, which the bytes two and three back tell (kTwoConts marks where
// that test must be made).
#pragma once

#include <array>

#include "common/isa.h"

namespace textstream::detail::TEXTSTREAM_ISA::utf8_check {

inline constexpr char kTooShort =
    1 << 0;  // a lead not followed by a continuation
inline constexpr char kTooLong = 1 << 1;       // a continuation after ASCII
inline constexpr char kOverlong3 = 1 << 2;     // E0 80..9F
inline constexpr char kTooLarge = 1 << 3;      // F4 90.., F5..
inline constexpr char kSurrogate = 1 << 4;     // ED A0..BF
inline constexpr char kOverlong2 = 1 << 5;     // C0, C1
inline constexpr char kTooLarge1000 = 1 << 6;  // F5.. 80..8F
inline constexpr char kOverlong4 = 1 << 6;     // F0 80..8F
inline constexpr char kTwoConts = static_cast<char>(1 << 7);
inline constexpr char kCarry = kTooShort | kTooLong | kTwoConts;

using Table = std::array<char, 16>;

// By the high nibble of the byte before.
alignas(16) inline constexpr Table kFirstHigh = {
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};

// By the low nibble of the byte before.
alignas(16) inline constexpr Table kFirstLow = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000};

// By the high nibble of the byte itself.
alignas(16) inline constexpr Table kSecondHigh = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort};

// A byte at or past these, two or three before a byte, leads a form that
// needs that byte to be a continuation (E0.. three-byte, F0.. four-byte);
// subtracting them with unsigned saturation leaves the top bit set exactly
// there.
inline constexpr char kThirdByteBias = 0x60;
inline constexpr char kFourthByteBias = 0x70;

}  // namespace textstream::detail::TEXTSTREAM_ISA::utf8_check
