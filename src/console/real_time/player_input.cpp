// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/real_time/player_input.h"

#include <algorithm>
#include <utility>

namespace gulborin {
namespace {

// A stick counts as pushed beyond this, and as back in the centre below the lower mark,
// so that a stick resting near the edge does not chatter.
constexpr int kStickOn = 16000;
constexpr int kStickOff = 8000;

}  // namespace

DeviceEvent KeyDown(KeyId key, std::optional<HeldKey> held, uint8_t ch, bool repeat) {
  DeviceEvent event;
  event.key = key;
  event.held = held;
  event.ch = ch;
  event.repeat = repeat;
  return event;
}

DeviceEvent KeyUp(KeyId key, std::optional<HeldKey> held) {
  DeviceEvent event = KeyDown(key, held, 0);
  event.kind = DeviceEvent::Kind::KeyUp;
  return event;
}

DeviceEvent Typed(uint8_t ch) {
  DeviceEvent event = Only(DeviceEvent::Kind::Text);
  event.ch = ch;
  return event;
}

DeviceEvent Pad(PadButton button, bool down) {
  DeviceEvent event = Only(down ? DeviceEvent::Kind::PadDown : DeviceEvent::Kind::PadUp);
  event.button = button;
  return event;
}

DeviceEvent Only(DeviceEvent::Kind kind) {
  DeviceEvent event;
  event.kind = kind;
  return event;
}

DeviceEvent Asking(PortAction action) {
  DeviceEvent event = Only(DeviceEvent::Kind::Action);
  event.action = action;
  return event;
}

void PlayerInput::Take(std::span<const DeviceEvent> events, int64_t at_us) {
  SyncTaps(at_us);
  drop_text_ = false;  // the text of a press comes with it
  for (const DeviceEvent& event : events) Apply(event, at_us);
  // What the game does not hear is not held for it either: each arrival starts afresh.
  if (deaf_) {
    taps_.LetGo();
    SyncTaps(at_us);
  }
}

void PlayerInput::Settle(int64_t at_us) { SyncTaps(at_us); }

void PlayerInput::Apply(const DeviceEvent& event, int64_t at_us) {
  using enum DeviceEvent::Kind;
  switch (event.kind) {
    case KeyDown:
      Down(event, at_us);
      break;
    case KeyUp:
      Up(event, at_us);
      break;
    case Text:
      if (!std::exchange(drop_text_, false)) Type(event.ch, at_us);
      break;
    case PadDown:
    case PadUp:
      PadButtonChange(event.button, event.kind == PadDown, at_us);
      break;
    case StickX:
    case StickY:
      StickMoved(event.kind == StickX, event.value, at_us);
      break;
    case PadGone:
      DropPads(at_us);
      break;
    case KeysLost:
      LoseKeys(at_us);
      break;
    case FocusLost:
      requests_.push_back({PortRequest::Kind::FocusLost});
      break;
    case FocusBack:
      requests_.push_back({PortRequest::Kind::FocusBack});
      break;
    case End:
      end_ = true;
      break;
    case Action:
      Ask(event.action);
      break;
  }
}

void PlayerInput::Down(const DeviceEvent& event, int64_t at_us) {
  drop_text_ = false;
  if (const ActionSpec* bound = map_ ? map_->Find(event.key) : nullptr) {
    BoundDown(event, *bound, at_us);
    return;
  }
  const bool enter = event.key == KeyId::Return || event.key == KeyId::KeypadEnter;
  if (event.alt && enter && map_ && map_->Default(PortAction::Fullscreen)) {
    if (!event.repeat) Ask(PortAction::Fullscreen);
    return;
  }
  // A repeat whose press was missed (the key went down before the game began) holds it.
  if (event.held) {
    if (event.taps) {
      Tap(*event.held, true, at_us);
    } else {
      Hold(*event.held, kKeys, true, at_us);
    }
  }
  // The device's key repeat types again, as the PC-98's keyboard repeats.
  if (event.ch != 0) Type(event.ch, at_us);
}

void PlayerInput::BoundDown(const DeviceEvent& event, const ActionSpec& bound, int64_t at_us) {
  drop_text_ = true;
  if (const std::optional<GameKey> game = bound.game) {
    // As the game's own key: held from the press, typed again on each repeat.
    if (event.taps) {
      Tap(game->held, true, at_us);
    } else {
      bound_held_[static_cast<size_t>(event.key)] = game->held;
      Hold(game->held, kBound, true, at_us);
    }
    Type(game->typed, at_us);
    return;
  }
  // The volume steps repeat as the key does; the others act once per press.
  const bool repeats = bound.Is(PortAction::VolumeDown) || bound.Is(PortAction::VolumeUp);
  if (!event.repeat || repeats) Ask(bound.port);
}

void PlayerInput::Up(const DeviceEvent& event, int64_t at_us) {
  drop_text_ = false;
  std::optional<HeldKey>& bound = bound_held_[static_cast<size_t>(event.key)];
  if (bound) {
    const HeldKey key = *bound;
    bound.reset();
    // Another bound key may hold the same game key still.
    if (std::find(bound_held_.begin(), bound_held_.end(), key) == bound_held_.end()) {
      Hold(key, kBound, false, at_us);
    }
    return;
  }
  std::optional<HeldKey> held = event.held;
  if (event.taps) {
    const ActionSpec* row = map_ ? map_->Find(event.key) : nullptr;
    if (row && row->game) held = row->game->held;
    if (held) Tap(*held, false, at_us);
    return;
  }
  if (held) Hold(*held, kKeys, false, at_us);
}

void PlayerInput::PadButtonChange(PadButton button, bool down, int64_t at_us) {
  const auto held = [&](HeldKey key, uint8_t ch) {
    Hold(key, kPad, down, at_us);
    if (down) Type(ch, at_us);
  };
  const auto typed = [&](uint8_t ch) {
    if (down) Type(ch, at_us);
  };
  switch (button) {
    case PadButton::Left:
      return held(HeldKey::Left, kKeyCursorLeft);
    case PadButton::Right:
      return held(HeldKey::Right, kKeyCursorRight);
    case PadButton::Up:
      return typed(kKeyCursorUp);
    case PadButton::Down:
      return typed(kKeyCursorDown);
    case PadButton::South:
      return held(HeldKey::Space, ' ');
    // The rest only type: the east button quits, the shoulders set the speed, start
    // starts a game from the title.
    case PadButton::East:
      return typed(kKeyEsc);
    case PadButton::LeftShoulder:
      return typed('-');
    case PadButton::RightShoulder:
      return typed('+');
    case PadButton::Start:
      return typed(' ');
    case PadButton::Other:
      return;
  }
}

void PlayerInput::StickMoved(bool across, int value, int64_t at_us) {
  int& current = across ? stick_x_ : stick_y_;
  int direction = current;  // between the marks: as it was
  if (value >= kStickOn) direction = 1;
  if (value <= -kStickOn) direction = -1;
  if (value > -kStickOff && value < kStickOff) direction = 0;
  if (direction == current) return;
  current = direction;
  // Across it is the cursor keys, held and typed; up and down it only types.
  if (across) {
    Hold(HeldKey::Left, kStick, direction < 0, at_us);
    Hold(HeldKey::Right, kStick, direction > 0, at_us);
  }
  if (direction != 0) {
    const uint8_t less = across ? kKeyCursorLeft : kKeyCursorUp;
    const uint8_t more = across ? kKeyCursorRight : kKeyCursorDown;
    Type(direction < 0 ? less : more, at_us);
  }
}

void PlayerInput::DropPads(int64_t at_us) {
  for (int k = 0; k < kHeldKeyCount; ++k) {
    Hold(static_cast<HeldKey>(k), kPad, false, at_us);
    Hold(static_cast<HeldKey>(k), kStick, false, at_us);
  }
  stick_x_ = stick_y_ = 0;
}

void PlayerInput::LoseKeys(int64_t at_us) {
  holders_.fill(0);
  bound_held_.fill(std::nullopt);
  taps_.ReleaseAll();
  stick_x_ = stick_y_ = 0;
  for (int k = 0; k < kHeldKeyCount; ++k) Tell(static_cast<HeldKey>(k), false, at_us);
}

void PlayerInput::Deafen(int64_t at_us) {
  // A key held into the pause is let go there: its release would come while the game does
  // not listen. So a recording holds it for as long as the game saw it held.
  for (int k = 0; k < kHeldKeyCount; ++k) Tell(static_cast<HeldKey>(k), false, at_us);
  taps_.LetGo();
  SyncTaps(at_us);
  deaf_ = true;
}

void PlayerInput::Hold(HeldKey key, Source source, bool down, int64_t at_us) {
  uint8_t& held = holders_[static_cast<size_t>(key)];
  const bool was = held != 0;
  held = down ? static_cast<uint8_t>(held | source) : static_cast<uint8_t>(held & ~source);
  if (was != (held != 0)) Tell(key, !was, at_us);
}

void PlayerInput::Tap(HeldKey key, bool down, int64_t at_us) {
  taps_.Report(key, down, at_us);
  SyncTaps(at_us);
}

void PlayerInput::SyncTaps(int64_t at_us) {
  taps_.Expire(at_us);
  for (int k = 0; k < kHeldKeyCount; ++k) {
    const auto key = static_cast<HeldKey>(k);
    Hold(key, kTaps, taps_.Held(key), at_us);
  }
}

void PlayerInput::Tell(HeldKey key, bool down, int64_t at_us) {
  if (deaf_) return;
  bool& told = told_[static_cast<size_t>(key)];
  if (told == down) return;
  told = down;
  InputEvent event;
  event.at_us = at_us;
  event.action = down ? InputAction::Press : InputAction::Release;
  event.key = key;
  Push(event);
}

void PlayerInput::Type(uint8_t ch, int64_t at_us) {
  if (deaf_) return;
  InputEvent event;
  event.at_us = at_us;
  event.action = InputAction::Type;
  event.ch = ch;
  Push(event);
}

void PlayerInput::Push(const InputEvent& event) {
  if (timeline_.Replaying()) {
    if (event.action != InputAction::Release) replay_key_ = true;
    return;
  }
  timeline_.Push(event);
}

}  // namespace gulborin
