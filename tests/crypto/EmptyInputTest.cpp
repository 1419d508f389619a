// Every call that takes a (pointer, length) pair accepts (null, 0) and answers exactly as it does for an empty
// piece at a valid address. Each row runs twice, once with null and once with a real buffer for every empty
// argument; the sanitizer build turns a null pointer reaching memcpy or pointer arithmetic into a failure.
#include "crypto/aead/ccm.h"
#include "crypto/aead/gcm.h"
#include "crypto/ciphers/rc4.h"
#include "crypto/hashes/HashMechanism.h"
#include "crypto/modes/convmech.h"
#include "crypto/modes/rc2mech.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Holds the status code and the bytes a row produced. Two runs agree only if both fields match.
struct Outcome {
    int status;
    Bytes output;
    bool operator==(const Outcome& o) const { return status == o.status && output == o.output; }
};

// A row computes its outcome with `empty` standing for every empty input (and every output that receives
// nothing).
struct Row {
    std::string name;
    // Each call builds its own context and output buffer, so the run at null and the run at a real
    // address share no state.
    std::function<Outcome(const uint8_t* empty)> run;
};

// A fixed key, IV and nonce shared by every row. Both runs of a row get the same values, so any
// difference comes only from the empty-pointer argument.
const Bytes kKey(32, 0x4B);
const Bytes kIv(16, 0x1A);
const Bytes kNonce(12, 0x9C);

// Builds a one-shot row and a streaming row for each listed hash id, plus HMAC rows for the ids
// not excluded below.
std::vector<Row> hashRows()
{
    std::vector<Row> rows;
    for (unsigned id : {HASH_MDC2, HASH_MD5, HASH_SHA1, HASH_MDC4, HASH_DES_TWO_KEYS, HASH_DES_SINGLE, HASH_RIPEMD160,
                        HASH_SHA256, HASH_SHA384, HASH_SHA512, HASH_SHA224}) {
        const std::string n = std::to_string(id);
        rows.push_back({"hash_mes " + n, [id](const uint8_t* e) {
                            // The buffer is sized by the digest length, so the whole digest is
                            // compared between the two runs.
                            Bytes out(hash_digestLength(id));
                            return Outcome{hash_mes(id, 0, e, 0, out.data()), out};
                        }});
        rows.push_back({"hash streaming " + n, [id](const uint8_t* e) {
                            hash_context ctx;
                            Bytes out(hash_digestLength(id));
                            // Each step runs only after the previous one returned 0, so the first
                            // failing status is the one recorded in the outcome.
                            int status = start_hash(id, &ctx);
                            if (status == 0)
                                status = do_hash(id, &ctx, e, 0);
                            if (status == 0)
                                status = stop_hash(id, &ctx, 0, e, 0, out.data());
                            return Outcome{status, out};
                        }});
        // No HMAC rows are made for ids that report no block length, or for the four DES-based ids
        // named here.
        if (hash_blockLength(id) == 0 || id == HASH_MDC2 || id == HASH_MDC4 || id == HASH_DES_TWO_KEYS
            || id == HASH_DES_SINGLE)
            continue;
        rows.push_back({"hmac_mes " + n + " empty key and data", [id](const uint8_t* e) {
                            Bytes out(hash_digestLength(id));
                            // Both the key and the data are empty, and each is given as the row's
                            // argument.
                            return Outcome{hmac_mes(id, e, 0, e, 0, out.data()), out};
                        }});
        rows.push_back({"hmac streaming " + n, [id](const uint8_t* e) {
                            hash_context ctx;
                            Bytes out(hash_digestLength(id));
                            // The key passed at start, the update and the pieces passed at stop
                            // are all empty, and each uses the same pointer.
                            int status = start_hmac(id, &ctx, e, 0);
                            if (status == 0)
                                status = do_hmac(id, &ctx, e, 0);
                            if (status == 0)
                                status = stop_hmac(id, &ctx, e, 0, e, 0, out.data());
                            return Outcome{status, out};
                        }});
    }
    return rows;
}

// Padding codes a mode takes: one that pads (or closes a MAC) and none.
std::vector<int> paddingsFor(int mode)
{
    // The four MAC modes get only CONV_PAD_ZEROS, so they are never tried without padding.
    if (mode == CONV_CBC_MAC || mode == CONV_RETAIL_MAC || mode == CONV_XEX_MAC || mode == CONV_CBC_MAC_ZERO)
        return {CONV_PAD_ZEROS};
    return {CONV_PAD_NONE, CONV_PAD_PKCS7};
}

std::vector<Row> modeRows()
{
    std::vector<Row> rows;
    // Walks every algorithm id from CONV_DES to CONV_AES_256 and every mode from CONV_CBC_ENCRYPT
    // to CONV_CTR32. This relies on both sets of ids being contiguous over those ranges.
    for (int algorithm = CONV_DES; algorithm <= CONV_AES_256; ++algorithm) {
        for (int mode = CONV_CBC_ENCRYPT; mode <= CONV_CTR32; ++mode) {
            for (int padding : paddingsFor(mode)) {
                const std::string n = std::to_string(algorithm) + "/" + std::to_string(mode) + "/"
                                      + std::to_string(padding);
                rows.push_back({"conv_mes " + n, [=](const uint8_t* e) {
                                    // The buffer is prefilled with 0xEE. On success only the
                                    // reported length is kept; on failure the whole 32 bytes are
                                    // compared, so anything written before the error must match
                                    // between the two runs.
                                    Bytes out(32, 0xEE);
                                    size_t length = 0;
                                    const int status =
                                        conv_mes(algorithm, mode, padding, kKey.data(), kIv.data(), e, out.data(),
                                                 &length);
                                    out.resize(status == 0 ? length : out.size());
                                    return Outcome{status, out};
                                }});
                rows.push_back({"conv streaming " + n, [=](const uint8_t* e) {
                                    conv_context context;
                                    Bytes out(32, 0xEE);
                                    size_t length = 0;
                                    int status = conv_start_mode(algorithm, mode, &context, kKey.data(), kIv.data());
                                    if (status == 0)
                                        status = conv_do_mode(algorithm, mode, &context, e, const_cast<uint8_t*>(e), 0);
                                    if (status == 0)
                                        status = conv_stop_mode(algorithm, mode, &context, padding, e, out.data(),
                                                                &length);
                                    out.resize(status == 0 ? length : out.size());
                                    return Outcome{status, out};
                                }});
            }
        }
    }
    // RC2 is checked in these five modes only, each with the paddings that paddingsFor gives it.
    for (int mode : {CONV_CBC_ENCRYPT, CONV_CFB8_ENCRYPT, CONV_OFB8, CONV_CBC_MAC, CONV_ECB_ENCRYPT}) {
        for (int padding : paddingsFor(mode)) {
            const std::string n = std::to_string(mode) + "/" + std::to_string(padding);
            rows.push_back({"rc2_mes " + n, [=](const uint8_t* e) {
                                Bytes out(16, 0xEE);
                                size_t length = 0;
                                const int status =
                                    rc2_mes(mode, padding, kKey.data(), 16, 128, kIv.data(), e, out.data(), &length);
                                out.resize(status == 0 ? length : out.size());
                                return Outcome{status, out};
                            }});
            rows.push_back({"rc2 streaming " + n, [=](const uint8_t* e) {
                                rc2_context context;
                                Bytes out(16, 0xEE);
                                size_t length = 0;
                                int status = rc2_start_mode(mode, &context, kKey.data(), 16, 128, kIv.data());
                                if (status == 0)
                                    status = rc2_do_mode(mode, &context, e, const_cast<uint8_t*>(e), 0);
                                if (status == 0)
                                    status = rc2_stop_mode(mode, &context, padding, e, out.data(), &length);
                                out.resize(status == 0 ? length : out.size());
                                return Outcome{status, out};
                            }});
        }
    }
    // Only rc4_makekey reports a status. The encrypt and decrypt calls are checked through their
    // effect on the cipher state.
    rows.push_back({"rc4 streaming", [](const uint8_t* e) {
                        rc4_state state;
                        const int status = rc4_makekey(kKey.data(), 16, &state);
                        rc4_encrypt(&state, e, const_cast<uint8_t*>(e), 0);
                        rc4_decrypt(&state, e, const_cast<uint8_t*>(e), 0);
                        // The empty pieces leave the key stream where it was.
                        Bytes out(16, 0);
                        // Encrypting 16 zero bytes outputs the raw key stream, which is then
                        // compared between the null run and the real-address run.
                        rc4_encrypt(&state, out.data(), out.data(), out.size());
                        return Outcome{status, out};
                    }});
    return rows;
}

// The tag of an empty payload with empty additional data, by the one-shot encryption at a valid address.
Bytes gcmEmptyTag()
{
    Bytes tag(16);
    size_t length = 0;
    // A one-byte local gives valid addresses for the empty inputs, apart from the row's argument.
    // So the reference tag does not depend on the pointer being tested.
    const uint8_t none = 0;
    conv_mes_gcm(CONV_AES_256, 1, kKey.data(), kNonce.data(), 12, 16, &none, 0, &none, 0, tag.data(), &length);
    return tag;
}

Bytes ccmEmptyTag()
{
    Bytes tag(16);
    size_t length = 0;
    const uint8_t none = 0;
    // L of 3 matches the 12-byte nonce, since 15 - 3 = 12, and M asks for a 16-byte tag. These are
    // the same values the CCM rows pass.
    conv_mes_ccm(CONV_AES_256, 1, kKey.data(), 3, 16, kNonce.data(), &none, 0, &none, 0, tag.data(), &length);
    return tag;
}

std::vector<Row> aeadRows()
{
    std::vector<Row> rows;
    // Sealing nothing produces only a tag, and that tag must be the same at null.
    rows.push_back({"conv_mes_gcm seal", [](const uint8_t* e) {
                        Bytes out(16);
                        size_t length = 0;
                        const int status = conv_mes_gcm(CONV_AES_256, 1, kKey.data(), kNonce.data(), 12, 16, e, 0, e,
                                                        0, out.data(), &length);
                        return Outcome{status, out};
                    }});
    rows.push_back({"conv_mes_gcm open", [](const uint8_t* e) {
                        const Bytes tag = gcmEmptyTag();
                        // length starts at 99, so the outcome shows whether the call set it; only
                        // its low byte goes into the compared output.
                        size_t length = 99;
                        const int status = conv_mes_gcm(CONV_AES_256, 0, kKey.data(), kNonce.data(), 12, 16, e, 0,
                                                        tag.data(), tag.size(), const_cast<uint8_t*>(e), &length);
                        return Outcome{status, Bytes{uint8_t(length)}};
                    }});
    // Direction 1 seals and compares the tag that conv_stop_gcm writes. Direction 0 opens against
    // the reference tag and compares the reported length.
    for (uint8_t direction : {uint8_t(1), uint8_t(0)}) {
        rows.push_back({"gcm streaming " + std::to_string(direction), [direction](const uint8_t* e) {
                            const Bytes tag = gcmEmptyTag();
                            gcm_context c;
                            Bytes out(16);
                            size_t length = 99;
                            int status =
                                conv_start_gcm(CONV_AES_256, direction, kKey.data(), kNonce.data(), 12, e, 0, &c);
                            if (status == 0)
                                status = conv_do_gcm(&c, e, const_cast<uint8_t*>(e), 0);
                            if (status == 0)
                                status = direction ? conv_stop_gcm(&c, 16, e, 0, out.data(), &length)
                                                   : conv_stop_gcm(&c, 16, tag.data(), 16, const_cast<uint8_t*>(e),
                                                                   &length);
                            return Outcome{status, direction ? out : Bytes{uint8_t(length)}};
                        }});
    }
    rows.push_back({"conv_mes_ccm seal", [](const uint8_t* e) {
                        Bytes out(16);
                        size_t length = 0;
                        const int status = conv_mes_ccm(CONV_AES_256, 1, kKey.data(), 3, 16, kNonce.data(), e, 0, e, 0,
                                                        out.data(), &length);
                        return Outcome{status, out};
                    }});
    rows.push_back({"conv_mes_ccm open", [](const uint8_t* e) {
                        const Bytes tag = ccmEmptyTag();
                        size_t length = 99;
                        const int status = conv_mes_ccm(CONV_AES_256, 0, kKey.data(), 3, 16, kNonce.data(), e, 0,
                                                        tag.data(), tag.size(), const_cast<uint8_t*>(e), &length);
                        return Outcome{status, Bytes{uint8_t(length)}};
                    }});
    for (uint8_t direction : {uint8_t(1), uint8_t(0)}) {
        rows.push_back({"ccm streaming " + std::to_string(direction), [direction](const uint8_t* e) {
                            const Bytes tag = ccmEmptyTag();
                            ccm_context c;
                            Bytes out(16);
                            // The input announced for a decryption includes the tag. So opening an
                            // empty payload announces 16, the tag alone, while sealing announces
                            // 0.
                            size_t length = direction ? 0 : 16;
                            int status = conv_start_ccm(CONV_AES_256, direction, kKey.data(), 3, 16, kNonce.data(), e,
                                                        0, direction ? 0 : 16, &c);
                            if (status == 0)
                                status = conv_do_ccm(&c, e, const_cast<uint8_t*>(e), 0);
                            if (status == 0)
                                status = direction ? conv_stop_ccm(&c, e, out.data(), &length)
                                                   : conv_stop_ccm(&c, tag.data(), const_cast<uint8_t*>(e), &length);
                            return Outcome{status, direction ? out : Bytes{uint8_t(length)}};
                        }});
    }
    return rows;
}

// Runs each row at a zeroed 64-byte buffer and then at null, and requires equal status and bytes.
// With allAccepted, the null run must also return MAP_OK; otherwise only agreement between the two
// runs is required.
void expectNullAsEmpty(const std::vector<Row>& rows, bool allAccepted)
{
    uint8_t real[64] = {};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The real-address run sets the outcome that the null run must match.
        const Outcome atAddress = row.run(real);
        const Outcome atNull = row.run(nullptr);
        EXPECT_EQ(atNull.status, atAddress.status);
        EXPECT_EQ(atNull.output, atAddress.output);
        if (allAccepted)
            EXPECT_EQ(atNull.status, MAP_OK);
    }
}

TEST(EmptyInput, HashesAndHmacTakeNull)
{
    expectNullAsEmpty(hashRows(), true);
}

// Some mode and padding pairs refuse an empty input (a decryption needs its padded block); they refuse it
// alike at null.
TEST(EmptyInput, CipherModesTakeNull)
{
    expectNullAsEmpty(modeRows(), false);
}

TEST(EmptyInput, GcmAndCcmTakeNull)
{
    expectNullAsEmpty(aeadRows(), true);
}

} // namespace
