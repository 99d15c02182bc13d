// Text in a payload, for serializers of a program's own types: a byte count, then the text in
// UTF-8. Unlike `WriteLine`, which keeps only the low 8 bits of each 16-bit unit and lets the
// bytes 0, 10 and 13 end the line, every String travels unchanged.
//
// Encoding: an Int holding the number of bytes that follow, then the bytes. A String whose
// surrogates all pair (any text made from Unicode characters) is written as plain UTF-8, one 4-byte
// sequence per pair. A surrogate that does not pair is written as the 3-byte sequence of its value
// (the WTF-8 extension of UTF-8), so that any 16-bit String reads back exactly; a UTF-8 reader of
// another program refuses those bytes. The empty String is the Int 0 alone.
#pragma once

#include <cstdint>

#include "blockpuzzle/platform/export.h"
#include "blockpuzzle/platform/object.h"

namespace bp {

class TStream;

// Writes `text` to `stream` (a data stream or any other stream). Raises DataStreamError, before
// writing any byte, when the encoded text would be longer than an Int can count (2^31 - 1 bytes);
// TStreamWriteException when the stream takes the bytes short.
BP_API void WritePayloadText(TStream& stream, const String& text);

// Reads text written by WritePayloadText from a data stream (any other stream raises "Unable to
// read object", kind kNoObjectRecords). The byte count is checked in this order: refused when
// negative or above `maxBytes` (kind kBadValue), above the data stream's block limit on a stream of
// unknown size (kTooLarge) or past its read budget (kOverReadBudget; the String read is counted as
// 2 bytes of memory per byte of text), and cut (kCutShort) when the stream ends before the bytes
// do: known before reading on a stream of known size, once the bytes run out on one of unknown
// size, whose memory grows as they come. The bytes are then refused unless they are UTF-8 as
// WritePayloadText writes it: no overlong sequence, no sequence cut short or past U+10FFFF, no
// stray continuation byte, and no surrogate pair written as two 3-byte sequences (it has one
// 4-byte form). Every refusal is a DataStreamError naming the value and its offset ("Text byte
// 0xC0 at offset 21 starts an overlong sequence"); the stream's own exceptions pass through. The
// stream is left after the text's bytes only when it succeeds.
BP_API String ReadPayloadText(TStream& stream, Int maxBytes = INT32_MAX);

}  // namespace bp
