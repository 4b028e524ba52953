// The decoding half of a music stream (CXAudioOgg): an Ogg Vorbis file
// opened with vorbisfile through the stream's own file callbacks and read
// as 16-bit PCM, one buffer at a time. Music files are game data and
// hostile input: a file that is not Vorbis, has an unsupported layout or
// holds damaged data is logged and ends cleanly.
#pragma once

#include "audiodefs.h"

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>

// Mono to 7.1.
constexpr int kOggMaxChannels = 8;

// Opens `file` as Ogg Vorbis into `decoder`. On success `decoderOpen` is
// set and the decoder owns the file (ov_clear closes it); when the file is
// not Ogg Vorbis it is closed here. Returns true, with `format` filled as
// 16-bit PCM of the stream's channels and rate, only for 1 to 8 channels
// at 1000 to 200000 Hz; other streams stay open (clear them as usual).
// `name` is for the log.
bool OpenOggStream(FILE* file, const char* name, OggVorbis_File& decoder, bool& decoderOpen,
                   WAVEFORMATEX& format);

// Decodes into `buffer` until the whole frames of `blockAlign` bytes that
// `size` bytes hold are filled, the data ends or it is damaged (a hole, a
// bad link: logged, and the music ends there); the last two set
// `endOfStream`. Returns the byte count, whole frames only. The samples of
// each frame are in WAVE's channel order (front left and right, centre,
// LFE, back left and right, side left and right), which the voice takes;
// Vorbis puts the centre second and the LFE last.
int FillOggBuffer(OggVorbis_File& decoder, const char* name, char* buffer, int size, int blockAlign,
                  uint8_t& endOfStream);
