#pragma once
// The numbers that select a cipher, a mode of operation and a padding rule in the library's cipher calls.

// cipher algorithm id (conv_ functions; RC2 has its own rc2_ functions)
enum ConvAlgorithm {
    CONV_DES = 0,
    CONV_DES3_TWO_KEYS = 1,
    CONV_DES3_THREE_KEYS = 2,
    CONV_AES_128 = 3,
    CONV_AES_128_ALT = 4, // the same cipher as 3
    CONV_AES_192 = 5,
    CONV_AES_256 = 6,
};

// cipher mode id
enum ConvMode {
    CONV_CBC_ENCRYPT = 0,
    CONV_CBC_DECRYPT = 1,
    CONV_CFB8_ENCRYPT = 2,
    CONV_CFB8_DECRYPT = 3,
    CONV_CFB_ENCRYPT = 4,   // full-block feedback
    CONV_CFB_DECRYPT = 5,
    CONV_OFB8 = 6,          // one output byte per block encryption, both directions
    CONV_OFB = 7,           // both directions
    CONV_CBC_MAC = 8,
    CONV_RETAIL_MAC = 9,    // ISO/IEC 9797-1 MAC algorithm 3, two DES keys
    CONV_XEX_MAC = 10,      // XOR-encrypt-XOR MAC with length padding, DES or two-key Triple DES
    CONV_CBC_MAC_ZERO = 11, // DES CBC-MAC with zero padding
    CONV_ECB_ENCRYPT = 12,
    CONV_ECB_DECRYPT = 13,
    CONV_CTR = 14,          // counter over all bytes but the first
    CONV_CTR32 = 15,        // 32-bit counter in the last four bytes (inc32 of GCM)
};

// padding code
enum ConvPadding {
    CONV_PAD_NONE = 0,
    CONV_PAD_ZEROS = 1956,        // zero bytes; no block when nothing is left
    CONV_PAD_ZEROS_LENGTH = 1957, // zero bytes and a last byte holding the pad length
    CONV_PAD_X923 = 1958,         // as 1957, zeros checked on removal (ANSI X9.23)
    CONV_PAD_HASH_LENGTH = 1959,  // the hash mechanism's length padding: no block here
    CONV_PAD_FF_LENGTH = 1960,    // 0xFF bytes and a last byte holding the pad length
    CONV_PAD_PKCS7 = 1961,        // every pad byte holds the pad length (PKCS#5, PKCS#7)
    CONV_PAD_ISO7816 = 1962,      // 0x80 and zero bytes (ISO/IEC 7816-4)
};
