#pragma once

// Byte and word conversions of the PC fingerprint's own ciphers. Words are unsigned 32-bit; the AES state
// holds each column as a little-endian word.

unsigned int BytesToWordLittleEndian(const unsigned char* bytes);
void WordToBytesLittleEndian(unsigned int word, unsigned char* bytes);
void BytesToWordsLittleEndian(const unsigned char* bytes, unsigned int* words, int count);
void WordsToBytesLittleEndian(const unsigned int* words, unsigned char* bytes, int count);

// Rotates right by count modulo 32.
unsigned int _rotr(unsigned int word, unsigned int count);
