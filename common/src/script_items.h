// Item formats of the script parser: turning one token into one stored
// item, bounded by the item's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class ItemFormat : uint8_t
{
    Int,    // "%d"
    Float,  // "%f"
    Hex,    // "%x", "%X"
    UShort, // "%hu"
    Bool,   // "%b"
    String, // "%s"
};

struct ItemSpec
{
    ItemFormat format;
    int size; // bytes per item, always > 0 once made by MakeItemSpec
};

// Reads the first conversion of a printf-style format ("%f", "%hu", ...).
// itemSize <= 0 takes the format's natural size (260 for strings).
// Returns false for a format the parser does not know.
bool MakeItemSpec(const char* format, int itemSize, ItemSpec* out);

// True for formats whose items are numbers (and may be expressions).
inline bool IsNumericFormat(ItemFormat f)
{
    return f != ItemFormat::Bool && f != ItemFormat::String;
}

// Stores the token into the item at dest (spec.size bytes). Returns false,
// leaving dest untouched, when the token is not a value of the format.
bool StoreItem(const ItemSpec& spec, char* dest, std::string_view token);

// Stores a computed number into a numeric item (clamped to the item's range;
// NaN stores 0).
void StoreNumber(const ItemSpec& spec, char* dest, double value);

// Reads a short plain decimal ("-12.375": no exponent, a significand below
// 2^24, at most 10 decimals) exactly as the general reader would; false for
// anything else.
bool ParseShortDecimal(std::string_view token, float* out);

// Parses a whole token as a decimal floating-point number ("+" allowed).
bool ParseDouble(std::string_view token, double* out);
