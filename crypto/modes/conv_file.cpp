/*
 * Runs a whole cipher or MAC over the rest of a file. It measures what remains of the input stream
 * and lets mode_split_one_shot divide that length. The leading part is streamed one block at a
 * time through conv_do_mode in a single block buffer. The final piece is then read into that same
 * buffer and handed to conv_stop_mode, whose output is written last. Once the context is started,
 * it, the buffer and the final output are wiped on every return path.
 */
#include "crypto/modes/convmech.h"

#include "crypto/constant_time.h"
#include "crypto/modes/block_modes.h"
#include "crypto/numbers/map.h"

#include <cstring>

namespace {

// Bytes from the stream's position to its end, restoring the position; -1 when the stream cannot seek.
long remainingBytes(FILE* stream)
{
    const long position = std::ftell(stream);
    // The position is measured by seeking to the end and back; a stream whose ftell or fseek
    // fails, such as a pipe, gives -1.
    if (position < 0 || std::fseek(stream, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(stream);
    if (end < position || std::fseek(stream, position, SEEK_SET) != 0)
        return -1;
    return end - position;
}

bool readExactly(FILE* stream, uint8_t* buffer, size_t length)
{
    // A zero length succeeds without calling fread, so an empty final piece reads nothing.
    return length == 0 || std::fread(buffer, 1, length, stream) == length;
}

bool writeExactly(FILE* stream, const uint8_t* buffer, size_t length)
{
    return length == 0 || std::fwrite(buffer, 1, length, stream) == length;
}

// One block at a time through the streaming call; the MAC modes write nothing until the end.
int streamFile(int algorithm, int mode, conv_context* context, FILE* input, FILE* output, size_t length,
               uint8_t* buffer)
{
    const size_t b = context->blockLength;
    for (size_t done = 0; done < length;) {
        const size_t step = length - done < b ? length - done : b; // a shorter rest only in modes 2, 3, 6
        if (!readExactly(input, buffer, step))
            return MAP_FILE_IO;
        const int status = conv_do_mode(algorithm, mode, context, buffer, buffer, step);
        if (status != MAP_OK)
            return status;
        // MAC modes only advance the context's chain, so nothing reaches the output until
        // conv_stop_mode returns the MAC.
        if (!mode_is_mac(mode) && !writeExactly(output, buffer, step))
            return MAP_FILE_IO;
        done += step;
    }
    return MAP_OK;
}

} // namespace

int conv_file(int algorithm, int mode, int paddingCode, const uint8_t* key, const uint8_t* iv, FILE* input,
              FILE* output)
{
    if (!input || !output)
        return MAP_INVALID_PARAMETER;
    if ((mode == CONV_CBC_DECRYPT || mode == CONV_ECB_DECRYPT) && paddingCode == CONV_PAD_NONE)
        return MAP_INVALID_PARAMETER;
    conv_context context;
    int status = conv_start_mode(algorithm, mode, &context, key, iv);
    if (status != MAP_OK)
        return status;
    const long size = remainingBytes(input);
    OneShotSplit split;
    // A size error is recorded in status rather than returned, so the wipes below still run on
    // this path.
    if (size < 0)
        status = MAP_FILE_IO;
    else
        status = mode_split_one_shot(mode, paddingCode, context.blockLength, size_t(size), &split);

    uint8_t buffer[kMaxBlockLength];
    if (status == MAP_OK)
        status = streamFile(algorithm, mode, &context, input, output, split.streamed, buffer);
    // The final piece is read into the buffer the stream loop used, right after the streamed
    // bytes.
    if (status == MAP_OK && !readExactly(input, buffer, split.finalPiece))
        status = MAP_FILE_IO;
    uint8_t finalOutput[kMaxBlockLength];
    // finalLength goes in as the piece length and comes back as the number of bytes to write.
    size_t finalLength = split.finalPiece;
    if (status == MAP_OK)
        status = conv_stop_mode(algorithm, mode, &context, paddingCode, buffer, finalOutput, &finalLength);
    if (status == MAP_OK && !writeExactly(output, finalOutput, finalLength))
        status = MAP_FILE_IO;
    ct::wipe(&context, sizeof context);
    ct::wipe(buffer, sizeof buffer);
    ct::wipe(finalOutput, sizeof finalOutput);
    return status;
}
