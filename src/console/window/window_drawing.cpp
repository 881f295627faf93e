// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/window/window_drawing.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "console/window/display_lost.h"
#include "console/window/scanlines.h"
#include "console/window/window_display.h"
#include "console/window/window_geometry.h"

namespace gulborin {
namespace {

// The window's surface holds 0xRRGGBB words as the picture is drawn in: written straight.
bool DrawableSurface(const SDL_Surface* surface) {
  const SDL_PixelFormat* f = surface ? surface->format : nullptr;
  return f && f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 &&
         f->Bmask == 0xFF;
}

// Marks a window surface as drawn whole by us: SDL makes a new one (unmarked) after a
// resize or when the old one was lost, whatever its address.
int g_drawn_mark = 0;

SDL_Rect ToSdl(const Rect& r) { return {r.x, r.y, r.w, r.h}; }

}  // namespace

// No PRESENTVSYNC: the game's own pace decides when a frame is shown. A renderer the user
// names in SDL_RENDER_DRIVER is taken as it is.
bool WindowDrawing::Open(SDL_Window* window, bool aspect_4_3, std::string& why) {
  window_ = window;
  aspect_4_3_ = aspect_4_3;
  argb_ = PaletteWords(16, 8, 0, 0xFF000000u);
  if (EnvironmentSet("SDL_RENDER_DRIVER")) {
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
  } else {
    if (SDL_Renderer* renderer = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED)) {
      if (!DrawnBySoftware(renderer)) {
        renderer_ = renderer;
      } else {
        SDL_DestroyRenderer(renderer);
      }
    }
    if (!renderer_) {
      // Straight to the window's own pixels, not through OpenGL again; SDL's software
      // renderer would clear, copy and send up the whole window for every frame.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      if (DrawableSurface(SDL_GetWindowSurface(window_))) return true;
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
  }
  Size output;
  if (!renderer_ || !Target(output)) {
    why = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  return true;
}

void WindowDrawing::Clear() {
  if (!renderer_) {
    if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
      SDL_FillRect(surface, nullptr, 0);
      SDL_UpdateWindowSurface(window_);
    }
    return;
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);
}

void WindowDrawing::Close() {
  if (DisplayLost()) return;  // nothing of the window can be closed any more
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  texture_ = nullptr;
  renderer_ = nullptr;
}

void WindowDrawing::SetLook(bool fill, bool crt) {
  if (fill == fill_ && crt == crt_) return;
  fill_ = fill;
  crt_ = crt;
  scaler_.reset();
  block_palettes_.clear();
  whole_ = true;
}

void WindowDrawing::Lost() {
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  scaler_.reset();
  whole_ = true;
}

bool WindowDrawing::Target(Size& output) {
  if (!renderer_) {
    // A resize, a fullscreen change or a lost surface leaves SDL a new surface to hand out.
    surface_ = SDL_GetWindowSurface(window_);
    if (!surface_ || !DrawableSurface(surface_)) return false;
    if (surface_->userdata != &g_drawn_mark) whole_ = true;
    output = {surface_->w, surface_->h};
    box_ = fill_ ? FillBox(output, aspect_4_3_) : Letterbox(output, aspect_4_3_);
    return true;
  }
  SDL_GetRendererOutputSize(renderer_, &output.w, &output.h);
  box_ = fill_ ? FillBox(output, aspect_4_3_) : Letterbox(output, aspect_4_3_);
  if (texture_ && texture_size_.w == box_.w && texture_size_.h == box_.h) return true;
  if (texture_) SDL_DestroyTexture(texture_);
  texture_size_ = {box_.w, box_.h};
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               std::max(box_.w, 1), std::max(box_.h, 1));
  whole_ = true;
  return texture_ != nullptr;
}

bool WindowDrawing::Lock(const SDL_Rect& rect, Band& band) {
  if (!renderer_) {
    band.pitch = surface_->pitch;
    band.pixels = static_cast<uint8_t*>(surface_->pixels) +
                  static_cast<ptrdiff_t>(rect.y) * band.pitch + static_cast<ptrdiff_t>(rect.x) * 4;
    return true;
  }
  const SDL_Rect in_box{rect.x - box_.x, rect.y - box_.y, rect.w, rect.h};
  void* pixels = nullptr;
  if (SDL_LockTexture(texture_, &in_box, &pixels, &band.pitch) != 0) return false;
  band.pixels = static_cast<uint8_t*>(pixels);
  return true;
}

void WindowDrawing::Unlock() {
  if (renderer_) SDL_UnlockTexture(texture_);
}

void WindowDrawing::Fill(const SDL_Rect& rect, uint32_t colour) {
  Band band;
  if (rect.w <= 0 || rect.h <= 0 || !Lock(rect, band)) return;
  for (int y = 0; y < rect.h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(band.pixels + static_cast<ptrdiff_t>(y) * band.pitch);
    std::fill(row, row + rect.w, colour);
  }
  Unlock();
}

WindowDrawing::Way WindowDrawing::DrawingWay() const {
  const bool whole = box_.w % kPlaneWidth == 0 && box_.h == box_.w / kPlaneWidth * kPlaneHeight;
  if (!aspect_4_3_ && whole && box_.w > 0) return Way::Blocks;
  if (aspect_4_3_ || (box_.w >= kPlaneWidth && box_.h >= kPlaneHeight)) return Way::Sharp;
  return Way::Nearest;
}

const std::vector<std::array<uint32_t, 8>>& WindowDrawing::BlockPalettes(int scale) {
  if (block_palettes_.size() == static_cast<size_t>(scale)) return block_palettes_;
  block_palettes_.assign(static_cast<size_t>(scale), argb_);
  if (!crt_) return block_palettes_;
  // Every block alike: its rows' shades are those of the first line of dots.
  const std::vector<uint16_t> shades = ScanlineShades(scale * kPlaneHeight);
  for (int k = 0; k < scale; ++k) {
    for (size_t c = 0; c < argb_.size(); ++c) {
      block_palettes_[static_cast<size_t>(k)][c] = Shaded(argb_[c], shades[static_cast<size_t>(k)]);
    }
  }
  return block_palettes_;
}

RowSpan WindowDrawing::DrawRows(const Picture& picture, int first, int last) {
  const Rect& box = box_;
  Band band;
  const Way way = DrawingWay();
  if (way == Way::Sharp) {
    if (!scaler_ || scaler_->output().w != box.w || scaler_->output().h != box.h) {
      scaler_ = std::make_unique<SharpScaler>(Size{box.w, box.h}, crt_);
    }
    const RowSpan rows = scaler_->RowsOf(first, last);
    if (rows.count == 0 || !Lock({box.x, box.y + rows.first, box.w, rows.count}, band)) return {};
    scaler_->Scale(picture, reinterpret_cast<uint32_t*>(band.pixels), band.pitch, first, last);
    Unlock();
    return {box.y + rows.first, rows.count};
  }
  if (way == Way::Blocks) {
    // Whole multiples: every dot a scale x scale block, its rows in their own palettes.
    const int scale = box.w / kPlaneWidth;
    const std::vector<std::array<uint32_t, 8>>& palettes = BlockPalettes(scale);
    const RowSpan rows{box.y + first * scale, (last - first + 1) * scale};
    if (!Lock({box.x, rows.first, box.w, rows.count}, band)) return {};
    const auto put = [scale](const uint8_t* from, uint32_t* row,
                             const std::array<uint32_t, 8>& argb) {
      if (scale == 1) {
        for (int x = 0; x < kPlaneWidth; ++x) row[x] = argb[from[x] & 7];
      } else if (scale == 2) {
        for (int x = 0; x < kPlaneWidth; ++x) row[2 * x] = row[2 * x + 1] = argb[from[x] & 7];
      } else {
        for (int x = 0; x < kPlaneWidth; ++x) {
          const uint32_t colour = argb[from[x] & 7];
          for (int k = 0; k < scale; ++k) *row++ = colour;
        }
      }
    };
    for (int y = first; y <= last; ++y) {
      const uint8_t* from = &picture[static_cast<size_t>(y) * kPlaneWidth];
      uint8_t* top = band.pixels + static_cast<ptrdiff_t>((y - first) * scale) * band.pitch;
      put(from, reinterpret_cast<uint32_t*>(top), palettes[0]);
      for (int k = 1; k < scale; ++k) {
        uint8_t* line = top + static_cast<ptrdiff_t>(k) * band.pitch;
        if (palettes[static_cast<size_t>(k)] == palettes[0]) {
          std::memcpy(line, top, static_cast<size_t>(box.w) * 4);
        } else {
          put(from, reinterpret_cast<uint32_t*>(line), palettes[static_cast<size_t>(k)]);
        }
      }
    }
    Unlock();
    return rows;
  }
  // Smaller than the frame (a desktop smaller than 640x400): the nearest dot, the whole
  // frame at once.
  if (!Lock(ToSdl(box), band)) return {};
  for (int y = 0; y < box.h; ++y) {
    const uint8_t* from = &picture[static_cast<size_t>(y * kPlaneHeight / box.h) * kPlaneWidth];
    auto* row = reinterpret_cast<uint32_t*>(band.pixels + static_cast<ptrdiff_t>(y) * band.pitch);
    for (int x = 0; x < box.w; ++x) row[x] = argb_[from[x * kPlaneWidth / box.w] & 7];
  }
  Unlock();
  return {box.y, box.h};
}

void WindowDrawing::DrawNote(const Note& note, const SDL_Rect& place) {
  if (note.dots.empty() || place.w <= 0 || place.h <= 0) return;
  SDL_Rect shown{};
  const SDL_Rect box = ToSdl(box_);
  Band band;
  if (!SDL_IntersectRect(&place, &box, &shown) || !Lock(shown, band)) return;
  DrawNoteDots(note, {place.x, place.y, place.w, place.h}, {shown.x, shown.y, shown.w, shown.h},
               band.pixels, band.pitch, argb_);
  Unlock();
}

void WindowDrawing::Put(std::vector<SDL_Rect>& rects, bool whole) {
  if (renderer_) {
    const SDL_Rect dest = ToSdl(box_);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
    SDL_RenderPresent(renderer_);
    return;
  }
  if (whole) {
    surface_->userdata = &g_drawn_mark;
    SDL_UpdateWindowSurface(window_);
    return;
  }
  const SDL_Rect all{0, 0, surface_->w, surface_->h};
  size_t kept = 0;
  for (SDL_Rect& r : rects) {
    if (SDL_IntersectRect(&r, &all, &rects[kept])) ++kept;
  }
  if (kept > 0) SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(kept));
}

void WindowDrawing::Show(const Frame& frame) {
  undrawn_ |= frame.rows;
  Size output;
  if (!Target(output)) {
    whole_ = true;  // tried again at the next frame
    return;
  }
  if (!whole_ && undrawn_.none() && !frame.note_changed) return;
  const bool whole = std::exchange(whole_, false);
  const Rect& box = box_;
  if (box.w <= 0) return;
  const SDL_Rect note =
      frame.note.text.empty() ? SDL_Rect{} : ToSdl(NotePlace(frame.note, box, FrameShape(aspect_4_3_)));
  std::vector<SDL_Rect> rects;
  if (whole) {
    if (!renderer_) SDL_FillRect(surface_, nullptr, 0);
    undrawn_.set();
  } else if (frame.note_changed && shown_note_.w > 0) {
    // The picture comes back where the last note was: the rows it covered, with a margin
    // for the taps of the 4:3 filter.
    Fill(shown_note_, 0);
    const int from = std::max(0, (shown_note_.y - box.y) * kPlaneHeight / box.h - 2);
    const int to = std::min(kPlaneHeight - 1,
                            (shown_note_.y + shown_note_.h - box.y) * kPlaneHeight / box.h + 2);
    for (int y = from; y <= to; ++y) undrawn_.set(static_cast<size_t>(y));
    rects.push_back(shown_note_);
  }
  // Each run of changed rows as a band of its own; runs a row or two apart go together. A
  // frame smaller than 640x400 is drawn whole.
  constexpr int kJoin = 2;
  if (DrawingWay() == Way::Nearest && undrawn_.any()) undrawn_.set();
  for (int y = 0; y < kPlaneHeight;) {
    if (!undrawn_[static_cast<size_t>(y)]) {
      ++y;
      continue;
    }
    int last = y;
    for (int next = y + 1; next < kPlaneHeight && next <= last + kJoin + 1; ++next) {
      if (undrawn_[static_cast<size_t>(next)]) last = next;
    }
    const RowSpan rows = DrawRows(frame.picture, y, last);
    if (rows.count > 0) rects.push_back({box.x, rows.first, box.w, rows.count});
    if (rows.count == box.h) break;  // the whole frame at once
    y = last + 1;
  }
  undrawn_.reset();
  // The note stays over the picture that changed beneath it.
  bool note_covered = frame.note_changed || whole;
  for (const SDL_Rect& r : rects) note_covered = note_covered || SDL_HasIntersection(&r, &note);
  if (note.w > 0 && note_covered) {
    DrawNote(frame.note, note);
    rects.push_back(note);
  }
  shown_note_ = note;
  Put(rects, whole);
}

}  // namespace gulborin
