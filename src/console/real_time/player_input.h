// SPDX-License-Identifier: GPL-2.0-or-later
// The player's input, once for every front end. A front end hands in what its devices did,
// each in the words they all share (a key by its KeyId and the game's key at its place, a
// character, a controller's button); here those become the game's held keys and key buffer
// through the input timeline (stamped with the moment of the wait they arrived in), and the
// port's own actions. A key held from several places at once (two keys, a key and the pad)
// is up only when all let go.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "console/input/input_timeline.h"
#include "console/input/key_bindings.h"
#include "console/machine/console.h"
#include "console/real_time/held_keys.h"

namespace gulborin {

// A controller's buttons by their place, whatever their labels.
enum class PadButton : uint8_t {
  Left,  // the d-pad
  Right,
  Up,
  Down,
  South,
  East,
  LeftShoulder,
  RightShoulder,
  Start,
  Other,
};

// One thing a front end's devices did.
struct DeviceEvent {
  enum class Kind : uint8_t {
    KeyDown,    // key, held, ch, repeat, alt, taps
    KeyUp,      // key and held as at its press
    Text,       // ch, as the layout typed it
    PadDown,    // button
    PadUp,      // button
    StickX,     // value: the left stick's position, -32768..32767
    StickY,     // value
    PadGone,    // a controller went away: what it held lets go
    KeysLost,   // releases went unseen (the focus went, the terminal stopped): every key up
    FocusLost,  // the game is to pause while the player is away...
    FocusBack,  // ... and go on once back
    End,        // the player asks the program to end (the window's close, the tab closing)
    Action,     // action: a control of the port's own (the page's pause button), no key
  };
  Kind kind = Kind::KeyDown;
  KeyId key = KeyId::None;      // the key as the player names it, for the bindings
  std::optional<HeldKey> held;  // the game's held key at that place, if any
  uint8_t ch = 0;               // what the key types by itself (0: nothing); Text: the character
  bool repeat = false;          // the device's key repeat
  bool alt = false;             // with Alt held (the window's Alt+Enter)
  // The device reports no releases: a key is held by its taps and repeats (HeldKeys).
  bool taps = false;
  PadButton button = PadButton::Other;
  int value = 0;
  PortAction action = PortAction::Pause;
};

DeviceEvent KeyDown(KeyId key, std::optional<HeldKey> held, uint8_t ch, bool repeat = false);
DeviceEvent KeyUp(KeyId key, std::optional<HeldKey> held);
DeviceEvent Typed(uint8_t ch);
DeviceEvent Pad(PadButton button, bool down);
DeviceEvent Only(DeviceEvent::Kind kind);  // the kinds that say nothing more
DeviceEvent Asking(PortAction action);

// What the core is asked to do besides the game's keys, in the order asked.
struct PortRequest {
  enum class Kind : uint8_t { Action, FocusLost, FocusBack };
  Kind kind = Kind::Action;
  PortAction action = PortAction::Pause;
  bool operator==(const PortRequest&) const = default;
};

class PlayerInput {
 public:
  explicit PlayerInput(InputTimeline& timeline) : timeline_(timeline) {}
  PlayerInput(const PlayerInput&) = delete;
  PlayerInput& operator=(const PlayerInput&) = delete;

  void SetKeyMap(KeyMap map) { map_ = std::move(map); }
  bool HasKeyMap() const { return map_.has_value(); }

  // What arrived together, stamped at_us: holds inferred from taps that ran out by then go
  // first.
  void Take(std::span<const DeviceEvent> events, int64_t at_us);
  // The wait ends at at_us with nothing more arrived.
  void Settle(int64_t at_us);

  // The game stops listening (a pause): every key it sees held is let go at at_us, and
  // nothing reaches it until Listen(); the keys themselves are still followed meanwhile, so
  // that a release then is not lost.
  void Deafen(int64_t at_us);
  void Listen() { deaf_ = false; }
  bool Deaf() const { return deaf_; }

  // What was asked since the last call.
  std::vector<PortRequest> TakeRequests() { return std::exchange(requests_, {}); }
  bool EndRequested() const { return end_; }
  // The player pressed or typed something during a replay, which ends it.
  bool ReplayKey() const { return replay_key_; }

 private:
  // Each place a game key can be held from.
  enum Source : uint8_t { kKeys = 1, kBound = 2, kPad = 4, kStick = 8, kTaps = 16 };
  void Apply(const DeviceEvent& event, int64_t at_us);
  void Down(const DeviceEvent& event, int64_t at_us);
  void BoundDown(const DeviceEvent& event, const ActionSpec& bound, int64_t at_us);
  void Up(const DeviceEvent& event, int64_t at_us);
  void PadButtonChange(PadButton button, bool down, int64_t at_us);
  void StickMoved(bool across, int value, int64_t at_us);
  void DropPads(int64_t at_us);
  void LoseKeys(int64_t at_us);
  void Hold(HeldKey key, Source source, bool down, int64_t at_us);
  // A held key of a device that sends taps.
  void Tap(HeldKey key, bool down, int64_t at_us);
  void SyncTaps(int64_t at_us);
  void Ask(PortAction action) { requests_.push_back({PortRequest::Kind::Action, action}); }

  // What goes to the game: a held key's change as the game sees it, a character.
  void Tell(HeldKey key, bool down, int64_t at_us);
  void Type(uint8_t ch, int64_t at_us);
  void Push(const InputEvent& event);

  InputTimeline& timeline_;
  std::optional<KeyMap> map_;
  std::array<uint8_t, kHeldKeyCount> holders_{};
  std::array<bool, kHeldKeyCount> told_{};  // held as the game was told
  // The game keys that bound keys hold: their releases find them so.
  std::array<std::optional<HeldKey>, kKeyIdCount> bound_held_{};
  HeldKeys taps_;
  int stick_x_ = 0;  // -1 left, 0 centre, 1 right
  int stick_y_ = 0;  // -1 up, 0 centre, 1 down
  // A bound key types nothing of its own: the text that comes with its press (in the same
  // arrival) is dropped.
  bool drop_text_ = false;
  bool deaf_ = false;
  bool end_ = false;
  bool replay_key_ = false;
  std::vector<PortRequest> requests_;
};

}  // namespace gulborin
