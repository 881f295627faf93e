// SPDX-License-Identifier: GPL-2.0-or-later
// The frame in the window, one way for a GPU's texture and the window's own surface alike:
// into the letterbox at the window's size (or, filling, the largest box of the frame's
// shape), whole multiples of 640x400 every dot a block, 4:3 and the sizes between whole
// multiples stretched sharp bilinear, smaller than the frame the nearest dot; with the CRT
// look the gaps between lines of dots dimmed as they are drawn; the core's note over it. Only the rows that changed are drawn again, and on the surface only they go up
// to the display (and the note's place when it changes); the whole window only when it was
// exposed, resized or lost.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/real_time/frame.h"
#include "console/window/sharp_scale.h"

namespace gulborin {

class WindowDrawing {
 public:
  WindowDrawing() = default;
  WindowDrawing(const WindowDrawing&) = delete;
  WindowDrawing& operator=(const WindowDrawing&) = delete;

  // A renderer where a GPU draws; else the window's own surface (or, where that holds
  // pixels of another shape, SDL's software renderer). False with the reason.
  bool Open(SDL_Window* window, bool aspect_4_3, std::string& why);
  // A black window until the game draws.
  void Clear();
  // Before the window goes.
  void Close();

  // Filling the window or whole multiples only, and the CRT look or the plain picture:
  // the next frame is drawn whole so.
  void SetLook(bool fill, bool crt);
  bool Fills() const { return fill_; }

  void Show(const Frame& frame);
  // What is shown was lost (exposed, resized, fullscreen): all of it goes up again.
  void ShowAgain() { whole_ = true; }
  // The renderer's textures lost their contents (a device reset).
  void Lost();
  // The window wants its last frame again.
  bool NeedsShow() const { return whole_; }

 private:
  // The pixels of `rect` (in the window's pixels) to write, each of them: `pixels` is its
  // top left, `pitch` the bytes from one row to the next.
  struct Band {
    uint8_t* pixels = nullptr;
    int pitch = 0;
  };
  // The window's size where drawing can go now; false when it cannot.
  bool Target(Size& output);
  bool Lock(const SDL_Rect& rect, Band& band);
  void Unlock();
  void Fill(const SDL_Rect& rect, uint32_t colour);
  // Draws the picture's rows first..last into the letterbox; the window's rows it wrote.
  RowSpan DrawRows(const Picture& picture, int first, int last);
  void DrawNote(const Note& note, const SDL_Rect& place);
  // How the box is drawn: each dot a block, sharp bilinear, or the nearest dot.
  enum class Way : uint8_t { Blocks, Sharp, Nearest };
  Way DrawingWay() const;
  // The palettes of the rows of a dot's block, dimmed where the CRT look has its gaps.
  const std::vector<std::array<uint32_t, 8>>& BlockPalettes(int scale);
  // Sends up what was drawn: `rects` on the surface, the whole texture into the letterbox.
  void Put(std::vector<SDL_Rect>& rects, bool whole);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;  // none: drawing into the window's surface
  SDL_Texture* texture_ = nullptr;    // the letterbox's pixels, at its size
  Size texture_size_{};
  SDL_Surface* surface_ = nullptr;    // the window's surface while it is drawn
  bool aspect_4_3_ = false;
  bool fill_ = false;
  bool crt_ = false;
  std::array<uint32_t, 8> argb_{};
  std::vector<std::array<uint32_t, 8>> block_palettes_;  // for blocks this high
  Rect box_{};
  // Between whole multiples the frame is stretched by the CPU, sharp bilinear, at the box's
  // size.
  std::unique_ptr<SharpScaler> scaler_;
  PictureRows undrawn_;  // rows changed since they were drawn
  bool whole_ = true;
  SDL_Rect shown_note_{};  // where the note is shown now
};

}  // namespace gulborin
