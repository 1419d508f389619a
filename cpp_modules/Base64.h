#pragma once

#include "cpp_modules/ByteArray.h"

#include <cstddef>
#include <memory>
#include <string>

// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4).
namespace base64 {

// Malformed Base64 text; the message is always "Malformatted base64 encoding. Decoding failed."
class bad_format : public root_exception {
public:
    bad_format();
};

// With lineBreaks, a line feed follows every 48 input bytes (64 characters) and one more ends the text,
// so empty input gives "\n" and a multiple of 48 bytes ends in two line feeds. Without, no line feeds.
std::string encode(const unsigned char* data, std::size_t length, bool lineBreaks);
std::string encode(const ByteArray_constSlice& data, bool lineBreaks);

// Blanks, tabs, carriage returns and line feeds are skipped anywhere. The first "=" ends decoding, after
// at least two characters of its group; an unpadded incomplete last group gives no bytes. Any other
// character outside the alphabet throws bad_format.
ByteArray decode(const std::string& text);
std::unique_ptr<ByteArray> decode(const ByteArray_constSlice& text);
std::unique_ptr<ByteArray> decode(const char* text, std::size_t length);

} // namespace base64
