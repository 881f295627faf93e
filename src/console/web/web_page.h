// SPDX-License-Identifier: GPL-2.0-or-later
// What the page's script (library_gulborin.js) does for the browser console; C names, as
// emscripten links them.
#pragma once

#include <cstdint>

extern "C" {

// Yields to the page for up to ms (negative: without a limit) or until input arrives; 1
// when input arrived. The game's stack is set aside meanwhile (ASYNCIFY).
int gulborin_sleep(double ms);
// What arrived since the last call, one event a line (see ReadPageEvent), in a string to
// free(); null when nothing did.
char* gulborin_take_input();
// Shows rows top..top+rows-1 of a whole RGBA picture, width dots a row, on the canvas; the
// other rows stay as they are.
void gulborin_present(const uint8_t* rgba, int width, int top, int rows);
// The picture filling the page, or whole multiples only again (the page keeps the choice).
void gulborin_toggle_fill();

// Makes the audio context and its worklet; the sample rate, or 0 without Web Audio.
int gulborin_audio_open();
// The frame the worklet is processing, or -1 while the context does not run.
double gulborin_audio_frame();
// Samples for the worklet to play from frame `from` on.
void gulborin_audio_write(double from, const float* samples, int count);

// Mounts the browser's storage at path and loads what it holds; 1 when it is there, 0 when
// the browser refuses it (a private window).
int gulborin_drive_mount(const char* path);
// Writes the drive back to the browser's storage: flush waits until it is written.
void gulborin_drive_sync();
void gulborin_drive_flush();

// The game has ended with this status.
void gulborin_ended(int status);

// For the page's write-back (defined here, called by the page): 1 when the stored INV.SCO
// bytes hold a higher score than the ones about to replace them.
int gulborin_keeps_higher_score(const uint8_t* stored, int stored_size, const uint8_t* next,
                                int next_size);
}
