#pragma once
// Integer text as the toolkit's StrToInt reads it: optional leading spaces, then
// either an optional sign and decimal digits, or hexadecimal digits after "$" or
// after "0x"/"0X". Nothing may follow the digits (not even a space).
//
// Decimal must lie in the signed 32-bit range. Hexadecimal may use all 32 bits
// and is taken as their two's-complement value ("$FFFFFFFF" is -1), so colour
// values written in hex read back as written. A sign before a hex prefix, a bare
// prefix ("$", "0x") and tabs or other blanks are not integers.

#include <QString>

// The integer s holds; on failure value is left unchanged.
bool TryStrToInt(const QString& s, int& value);

// The integer s holds, or def when s is not an integer.
int StrToIntDef(const QString& s, int def);
