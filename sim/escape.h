// Character escapes of the modelling language (backslash forms) and bit
// fields of 32-bit words.
#pragma once

#include <cstddef>
#include <cstdint>

// The value of one character of a literal at text; *after (when given) is
// set past it.  Octal and hex escapes keep the low 32 bits of long digit runs.
long cf_str2c(const char *text, const char **after);
// The escaped text of 1 to 4 characters packed lowest byte first; the result
// lives in a static buffer until the next call.
const char *cf_c2str(long value);
// Copies src into dest (capacity cap, with its terminating zero), escaping
// control characters, bytes of 128 and above, quotes and backslashes; null
// when the whole result does not fit (dest then holds a cut, terminated copy).
char *cf_c_string(char *dest, const char *src, size_t cap);

// Fields of 32-bit words, first field in the least significant bits: bit
// offset 0 is the lowest bit of the word at the (aligned-down) address.
uint32_t cf_getbits(const void *addr, int offset, int width);
void cf_putbits(void *addr, int offset, int width, unsigned long value);
