// SPDX-License-Identifier: GPL-2.0-or-later
// The window's keyboard and controller, fed with SDL events built by hand and taken in by
// the core as every front end's input is: no display is needed.
#include "console/window/window_input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/input/input_timeline.h"
#include "console/real_time/player_input.h"

namespace gulborin {
namespace {

// Scancode says where the key is, sym what the layout puts there. Both are passed because the
// cases tell them apart, as with SDLK_y on the Z key. Fields not set here stay zero.
SDL_Event Key(bool down, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE,
              bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}
SDL_Event Down(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  return Key(true, sc, sym, mod);
}
// SDL reports an auto-repeat as one more key-down with repeat set, with no key-up between.
SDL_Event Repeat(SDL_Scancode sc, SDL_Keycode sym) { return Key(true, sc, sym, KMOD_NONE, true); }
SDL_Event Up(SDL_Scancode sc, SDL_Keycode sym) { return Key(false, sc, sym); }

SDL_Event Text(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // At most one byte less than the array is copied, so the zero from e{} stays at the end even if
  // the text is too long.
  std::strncpy(e.text.text, text, sizeof e.text.text - 1);
  return e;
}
SDL_Event Editing(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
  return e;
}
SDL_Event Window(Uint8 what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  return e;
}
SDL_Event Quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  return e;
}
SDL_Event Button(bool down, SDL_GameControllerButton button) {
  SDL_Event e{};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.button = static_cast<Uint8>(button);
  return e;
}
SDL_Event Axis(SDL_GameControllerAxis axis, int value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.axis = static_cast<Uint8>(axis);
  e.caxis.value = static_cast<Sint16>(value);
  return e;
}
// The controller's id stays 0, as it does in Button and Axis, so all three speak of one device.
SDL_Event Removed() {
  SDL_Event e{};
  e.type = SDL_CONTROLLERDEVICEREMOVED;
  return e;
}

// Gives the letters used in Outcome::held. Without a default case the compiler can warn when a
// HeldKey is added; the ? is for a value outside the list.
const char* Name(HeldKey key) {
  switch (key) {
    case HeldKey::Left:
      return "L";
    case HeldKey::Right:
      return "R";
    case HeldKey::Z:
      return "Z";
    case HeldKey::X:
      return "X";
    case HeldKey::Space:
      return "S";
  }
  return "?";
}

// What the window asked for besides the game's keys, in the order asked.
enum class Asked {
  ToggleFullscreen,
  Screenshot,
  Fill,
  Close,
  StopComposing,
  Pause,
  Mute,
  VolumeDown,
  VolumeUp,
  FocusLost,
  FocusBack,
};

// Flattens a request to one value. Focus changes are told by kind alone; only for Kind::Action
// does the second switch look at the action. No listed action ends in the last return: Feed adds
// Close for End events, and StopComposing, by itself.
Asked AskedOf(const PortRequest& request) {
  switch (request.kind) {
    case PortRequest::Kind::FocusLost:
      return Asked::FocusLost;
    case PortRequest::Kind::FocusBack:
      return Asked::FocusBack;
    case PortRequest::Kind::Action:
      break;
  }
  switch (request.action) {
    case PortAction::Pause:
      return Asked::Pause;
    case PortAction::Mute:
      return Asked::Mute;
    case PortAction::VolumeDown:
      return Asked::VolumeDown;
    case PortAction::VolumeUp:
      return Asked::VolumeUp;
    case PortAction::Fullscreen:
      return Asked::ToggleFullscreen;
    case PortAction::Screenshot:
      return Asked::Screenshot;
    case PortAction::Fill:
      return Asked::Fill;
  }
  return Asked::Close;
}

// What a run of events did once the core took them in: the held-key changes as "L+ L-",
// the characters typed in order (control characters as \xNN), and what was asked.
struct Outcome {
  std::string held;
  std::string typed;
  std::vector<Asked> commands;
};

// WindowInput turns each SDL event into device events; PlayerInput then takes the whole batch
// under the given bindings. Typed characters and held-key changes come out in the timeline,
// requests in a list of their own. All these objects are new on each call, so no key stays held
// from one case to the next.
Outcome Feed(const std::vector<SDL_Event>& events, bool from_keys, const KeyBindings& bindings,
             bool focus_pauses) {
  Outcome out;
  InputTimeline timeline;
  PlayerInput player(timeline);
  player.SetKeyMap(KeyMap(bindings, KeyConsole::Window));
  WindowInput input(focus_pauses);
  // With true, characters come from the key presses from the start, the state that a composing
  // input method otherwise brings about.
  input.TypeFromKeys(from_keys);
  // All in one arrival, as the window hands in what one look at its events found.
  std::vector<DeviceEvent> taken;
  for (const SDL_Event& e : events) {
    // Whatever stands past this mark came from the current event, so an End gives one Close and is
    // not counted again for later events.
    const size_t before = taken.size();
    if (input.Apply(e, taken)) out.commands.push_back(Asked::StopComposing);
    for (size_t i = before; i < taken.size(); ++i)
      if (taken[i].kind == DeviceEvent::Kind::End) out.commands.push_back(Asked::Close);
  }
  player.Take(taken, 1);
  // Requests are added after the loop, so in commands every Close and StopComposing stands before
  // them, whatever the order of the events.
  for (const PortRequest& request : player.TakeRequests()) out.commands.push_back(AskedOf(request));
  for (const InputEvent& event : timeline.Queued()) {
    if (event.action == InputAction::Type) {
      const uint8_t ch = event.ch;
      // 0x20 to 0x7E are written as they are. Any other byte becomes four characters, so 0x1D
      // reads \x1D, and hex has room for that and the final zero.
      if (ch >= 0x20 && ch < 0x7F) {
        out.typed += static_cast<char>(ch);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", ch);
        out.typed += hex;
      }
    } else {
      if (!out.held.empty()) out.held += ' ';
      out.held += std::string(Name(event.key)) + (event.action == InputAction::Press ? "+" : "-");
    }
  }
  return out;
}

// One row of a table: the events, and the Outcome they must give in its own notation. A "\\x1D" in
// typed is therefore the four characters Feed writes, not the control code.
struct Case {
  const char* name;
  std::vector<SDL_Event> events;
  const char* held;
  const char* typed;
  std::vector<Asked> commands = {};
  bool from_keys = false;
  bool focus_pauses = true;
};

void ExpectOutcomes(const std::vector<Case>& cases, const KeyBindings& bindings = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Feed(c.events, c.from_keys, bindings, c.focus_pauses);
    EXPECT_EQ(out.held, c.held);
    EXPECT_EQ(out.typed, c.typed);
    EXPECT_EQ(out.commands, c.commands);
  }
}

// A key has two separate results, what it holds and what it types. The left cursor key with two
// repeats gives L+ once but \x1D three times, while X and Z without a text event type nothing. Of
// the cursor keys only left and right are held; up and down just type \x1E and \x1F.
TEST(WindowInput, KeyboardAsThePc98SeesIt) {
  using enum Asked;
  // Some results depend on earlier events. After the focus is lost, the late key-up for left gives
  // nothing, as left was already let go, and the next press holds it again. F3 and its repeat give
  // two VolumeDown, while F1 and F2 ignore repeats. Once a composition with text in it arrives,
  // StopComposing is asked for once and key presses do the typing: Shift with = gives +, but Ctrl
  // with X holds X and types nothing.
  const std::vector<Case> cases = {
      {"held keys by scancode; the OS's repeat presses nothing more",
       {Down(SDL_SCANCODE_LEFT, SDLK_LEFT), Repeat(SDL_SCANCODE_LEFT, SDLK_LEFT),
        Repeat(SDL_SCANCODE_LEFT, SDLK_LEFT), Up(SDL_SCANCODE_LEFT, SDLK_LEFT),
        Down(SDL_SCANCODE_X, SDLK_x), Down(SDL_SCANCODE_Z, SDLK_z), Up(SDL_SCANCODE_X, SDLK_x)},
       "L+ L- X+ Z+ X-",
       // The cursor key types its code, also on every repeat.
       "\\x1D\\x1D\\x1D"},
      {"a layout that moves letters: Z and X are held where the keys are",
       {Down(SDL_SCANCODE_Z, SDLK_y), Up(SDL_SCANCODE_Z, SDLK_y)},
       "Z+ Z-",
       ""},
      {"the space bar is held and types its blank once, from its text",
       {Down(SDL_SCANCODE_SPACE, SDLK_SPACE), Text(" "), Up(SDL_SCANCODE_SPACE, SDLK_SPACE)},
       "S+ S-",
       " "},
      {"keys without text type their codes",
       {Down(SDL_SCANCODE_RETURN, SDLK_RETURN), Down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER),
        Down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), Down(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL),
        Down(SDL_SCANCODE_RIGHT, SDLK_RIGHT), Down(SDL_SCANCODE_UP, SDLK_UP),
        Down(SDL_SCANCODE_DOWN, SDLK_DOWN)},
       "R+",
       "\\x0D\\x0D\\x1B\\x03\\x1C\\x1E\\x1F"},
      {"Ctrl-C on a layout without Latin letters",
       {Down(SDL_SCANCODE_C, 0x441 /* Cyrillic es */, KMOD_RCTRL)},
       "",
       "\\x03"},
      {"RETURN repeats into the buffer",
       {Down(SDL_SCANCODE_RETURN, SDLK_RETURN), Repeat(SDL_SCANCODE_RETURN, SDLK_RETURN)},
       "",
       "\\x0D\\x0D"},
      {"text from the layout, printable ASCII only",
       {Text("+"), Text(";"), Text("-"), Text("!"), Text("a"), Text("\xC3\xA9"),
        Text("\xEF\xBC\x8B") /* full-width plus */},
       "",
       "+;-!a"},
      {"the window's own keys type nothing",
       {Down(SDL_SCANCODE_F11, SDLK_F11), Key(true, SDL_SCANCODE_F11, SDLK_F11, 0, true),
        Down(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), Down(SDL_SCANCODE_F12, SDLK_F12),
        Down(SDL_SCANCODE_F9, SDLK_F9), Key(true, SDL_SCANCODE_F9, SDLK_F9, 0, true)},
       "",
       "",
       {ToggleFullscreen, ToggleFullscreen, Screenshot, Fill}},
      {"losing the focus lets go of every key",
       {Down(SDL_SCANCODE_LEFT, SDLK_LEFT), Down(SDL_SCANCODE_SPACE, SDLK_SPACE),
        Window(SDL_WINDOWEVENT_FOCUS_LOST), Up(SDL_SCANCODE_LEFT, SDLK_LEFT),
        Down(SDL_SCANCODE_LEFT, SDLK_LEFT)},
       "L+ S+ L- S- L+",
       "\\x1D\\x1D",
       {FocusLost}},
      {"the pause and sound keys type nothing; only the volume steps repeat",
       {Down(SDL_SCANCODE_PAUSE, SDLK_PAUSE), Down(SDL_SCANCODE_F1, SDLK_F1),
        Repeat(SDL_SCANCODE_F1, SDLK_F1), Down(SDL_SCANCODE_F2, SDLK_F2),
        Repeat(SDL_SCANCODE_F2, SDLK_F2), Down(SDL_SCANCODE_F3, SDLK_F3),
        Repeat(SDL_SCANCODE_F3, SDLK_F3), Down(SDL_SCANCODE_F4, SDLK_F4),
        Window(SDL_WINDOWEVENT_FOCUS_GAINED)},
       "",
       "",
       {Pause, Pause, Mute, VolumeDown, VolumeDown, VolumeUp, FocusBack}},
      {"without the focus pause, losing the focus only lets go of the keys",
       {Down(SDL_SCANCODE_LEFT, SDLK_LEFT), Window(SDL_WINDOWEVENT_FOCUS_LOST),
        Window(SDL_WINDOWEVENT_FOCUS_GAINED)},
       "L+ L-",
       "\\x1D",
       {},
       false,
       false},
      {"closing the window and the session's end",
       {Window(SDL_WINDOWEVENT_CLOSE), Quit()},
       "",
       "",
       {Close, Close}},
      {"an input method composing: its text counts as typed, then keys type by themselves",
       {Editing("z"), Text("z"), Down(SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LSHIFT),
        Down(SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS), Down(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS),
        Down(SDL_SCANCODE_1, SDLK_1, KMOD_RSHIFT), Down(SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON),
        Down(SDL_SCANCODE_A, SDLK_a), Down(SDL_SCANCODE_SPACE, SDLK_SPACE),
        Down(SDL_SCANCODE_X, SDLK_x, KMOD_LCTRL), Down(SDL_SCANCODE_RETURN, SDLK_RETURN)},
       "S+ X+",
       "z+-+!;a \\x0D",
       {StopComposing}},
      {"an empty composition is no composition", {Editing(""), Text("q")}, "", "q"},
  };
  ExpectOutcomes(cases);
}

// Pad and keyboard share the held keys: with right down on both, letting go on the pad gives no R-
// until the keyboard's key-up, though each press typed its own \x1C. The south button holds and
// types the space bar; start only types a space.
TEST(WindowInput, ControllerAsCursorKeysAndSpaceBar) {
  // The stick step by step: 20000 presses right, 12000 and 25000 change nothing, 3000 lets go,
  // -12000 is not far enough for left, -32768 is. The jump to 32767 lets go of left before it
  // holds right. So the mark for pressing lies between 12000 and 20000, the one for letting go
  // between 3000 and 12000, and a value wavering around one mark does not press again and again.
  // After Removed, the same -20000 presses anew.
  const std::vector<Case> cases = {
      {"d-pad: held and typed on press; south button: the space bar",
       {Button(true, SDL_CONTROLLER_BUTTON_DPAD_LEFT),
        Button(false, SDL_CONTROLLER_BUTTON_DPAD_LEFT), Button(true, SDL_CONTROLLER_BUTTON_DPAD_UP),
        Button(true, SDL_CONTROLLER_BUTTON_DPAD_DOWN), Button(true, SDL_CONTROLLER_BUTTON_A),
        Button(false, SDL_CONTROLLER_BUTTON_A)},
       "L+ L- S+ S-",
       "\\x1D\\x1E\\x1F "},
      {"east button: ESC; shoulders: slower and faster; start: a space; none of them held",
       {Button(true, SDL_CONTROLLER_BUTTON_B), Button(false, SDL_CONTROLLER_BUTTON_B),
        Button(true, SDL_CONTROLLER_BUTTON_LEFTSHOULDER),
        Button(true, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER),
        Button(false, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER),
        Button(true, SDL_CONTROLLER_BUTTON_START), Button(false, SDL_CONTROLLER_BUTTON_START),
        Button(true, SDL_CONTROLLER_BUTTON_Y)},
       "",
       "\\x1B-+ "},
      {"a key held on the keyboard stays held when the pad lets go",
       {Down(SDL_SCANCODE_RIGHT, SDLK_RIGHT), Button(true, SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
        Button(false, SDL_CONTROLLER_BUTTON_DPAD_RIGHT), Up(SDL_SCANCODE_RIGHT, SDLK_RIGHT)},
       "R+ R-",
       "\\x1C\\x1C"},
      {"the stick, with a dead band between its marks",
       {Axis(SDL_CONTROLLER_AXIS_LEFTX, 20000), Axis(SDL_CONTROLLER_AXIS_LEFTX, 12000),
        Axis(SDL_CONTROLLER_AXIS_LEFTX, 25000), Axis(SDL_CONTROLLER_AXIS_LEFTX, 3000),
        Axis(SDL_CONTROLLER_AXIS_LEFTX, -12000), Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768),
        Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767), Axis(SDL_CONTROLLER_AXIS_LEFTY, -20000),
        Axis(SDL_CONTROLLER_AXIS_LEFTY, 0)},
       "R+ R- L+ L- R+",
       "\\x1C\\x1D\\x1C\\x1E"},
      {"a controller unplugged lets go of what it held",
       {Axis(SDL_CONTROLLER_AXIS_LEFTX, -20000), Button(true, SDL_CONTROLLER_BUTTON_A), Removed(),
        Axis(SDL_CONTROLLER_AXIS_LEFTX, -20000)},
       "L+ S+ L- S- L+",
       "\\x1D \\x1D"},
  };
  ExpectOutcomes(cases);
}

// The player's keys from the settings file: a bound key is held and typed as the game's key
// it stands for, and types nothing of its own.
TEST(WindowInput, BoundKeysActAsTheGamesKeysAndTheWindowsOwn) {
  using enum Asked;
  KeyBindings bindings;
  // Actions not named here keep their default keys, as F2 does for mute. left takes two keys from
  // one list, and F9, by default the key for Fill, goes over to fullscreen.
  for (const auto& [action, keys] :
       {std::pair{"left", "a, kp-4"}, std::pair{"right", "d"}, std::pair{"fire", "w"},
        std::pair{"pause", "p"}, std::pair{"fullscreen", "f9"}}) {
    // A refused binding would leave the cases below testing the default keys, so the test stops
    // here and names the action.
    ASSERT_EQ(bindings.Bind(action, keys), "") << action;
  }
  // The text event of a bound letter is swallowed: A, its text, a repeat and its text give \x1D
  // twice and no a. Letters are matched by sym, so scancode Z with sym w fires and holds no Z.
  // With A, keypad 4 and the arrow all down, only the third key-up gives L-. Rebinding takes the
  // old keys away: F1 no longer pauses, and Alt+Enter types \x0D like a plain RETURN.
  const std::vector<Case> cases = {
      {"a move held as the cursor key, typed on each repeat; its letter dropped",
       {Down(SDL_SCANCODE_A, SDLK_a), Text("a"), Repeat(SDL_SCANCODE_A, SDLK_a), Text("a"),
        Up(SDL_SCANCODE_A, SDLK_a), Down(SDL_SCANCODE_D, SDLK_d), Text("d"),
        Up(SDL_SCANCODE_D, SDLK_d)},
       "L+ L- R+ R-",
       "\\x1D\\x1D\\x1C"},
      {"fire as the space bar, by the letter on a moved layout too",
       {Down(SDL_SCANCODE_Z, SDLK_w), Text("W"), Up(SDL_SCANCODE_Z, SDLK_w)},
       "S+ S-",
       " "},
      {"a shifted press is the same key; its capital is dropped",
       {Down(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), Text("A"), Up(SDL_SCANCODE_A, SDLK_a)},
       "L+ L-",
       "\\x1D"},
      {"two keys and the arrow hold one left: up when the last lets go",
       {Down(SDL_SCANCODE_A, SDLK_a), Down(SDL_SCANCODE_KP_4, SDLK_KP_4),
        Down(SDL_SCANCODE_LEFT, SDLK_LEFT), Up(SDL_SCANCODE_A, SDLK_a),
        Up(SDL_SCANCODE_LEFT, SDLK_LEFT), Up(SDL_SCANCODE_KP_4, SDLK_KP_4)},
       "L+ L-",
       "\\x1D\\x1D\\x1D"},
      {"the game's keys keep working beside the bound ones",
       {Down(SDL_SCANCODE_SPACE, SDLK_SPACE), Text(" "), Up(SDL_SCANCODE_SPACE, SDLK_SPACE),
        Down(SDL_SCANCODE_RIGHT, SDLK_RIGHT), Up(SDL_SCANCODE_RIGHT, SDLK_RIGHT), Text("q")},
       "S+ S- R+ R-",
       " \\x1Cq"},
      {"losing the focus lets go of the bound keys too",
       {Down(SDL_SCANCODE_D, SDLK_d), Window(SDL_WINDOWEVENT_FOCUS_LOST),
        Up(SDL_SCANCODE_D, SDLK_d), Down(SDL_SCANCODE_D, SDLK_d)},
       "R+ R- R+",
       "\\x1C\\x1C",
       {FocusLost}},
      {"pause on P alone; F1 and the Pause key are no longer the window's",
       {Down(SDL_SCANCODE_P, SDLK_p), Text("p"), Repeat(SDL_SCANCODE_P, SDLK_p), Text("p"),
        Down(SDL_SCANCODE_F1, SDLK_F1), Down(SDL_SCANCODE_PAUSE, SDLK_PAUSE),
        Down(SDL_SCANCODE_F2, SDLK_F2)},
       "",
       "",
       {Pause, Mute}},
      {"fullscreen rebound: F11 and Alt+Enter give it up",
       {Down(SDL_SCANCODE_F9, SDLK_F9), Down(SDL_SCANCODE_F11, SDLK_F11),
        Down(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT)},
       "",
       "\\x0D",
       {ToggleFullscreen}},
      {"with the input method off, bound keys still type only the game's key",
       {Down(SDL_SCANCODE_W, SDLK_w), Down(SDL_SCANCODE_Q, SDLK_q)},
       "S+",
       " q",
       {},
       true},
  };
  ExpectOutcomes(cases, bindings);
}

}  // namespace
}  // namespace gulborin
