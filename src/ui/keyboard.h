#pragma once
// The on-screen keyboard: its key range from the document, the key rectangles for a client size and
// scale, the hit test with its velocity, how each key is drawn, and the mouse playing keyboard 1.
// Geometry and looks are pure; the mouse functions play through the program's engine. Window thread,
// except the key counts (written by the MIDI thread).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"

namespace rellisk {

struct Program;

inline constexpr int kMidiKeys = 128;
inline constexpr int kDefaultFirstKey = 36;
inline constexpr int kDefaultLastKey = 84;

// How often each key is held on keyboard 1 by MIDI input.
using KeyCounts = std::array<std::atomic<int32_t>, kMidiKeys>;

struct KeyboardState {
  int firstKey = kDefaultFirstKey;
  int lastKey = kDefaultLastKey;
  int mouseKey = -1;  // held with the mouse; -1 for none
  // The button is down on the strip and may still play: All Notes Off lets go of it, so that a
  // drag plays nothing more until the next press.
  bool mousePlaying = false;
};

// Pixel rectangle; contains x when left <= x < right, likewise y.
struct KeyRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct KeyShape {
  int key = 0;
  bool black = false;
  KeyRect rect;
  bool hasLabel = false;  // every C carries "C<octave>" where it fits on the key
  KeyRect label;
};

bool isBlackKey(int key);

// The first and last key over every string with a key, widened by one where it lands on a black
// key; 36 to 84 without any.
std::pair<int, int> keyboardRange(const Document* document);
void setKeyboardRange(KeyboardState& keyboard, const Document* document);

// A label's width in pixels as it is drawn.
using LabelWidth = std::function<int(const std::string& label)>;

// White keys first, then black ones, each in key order: the order they are drawn in. White keys
// reach one pixel past their right edge so that neighbours share a border. A C carries its label
// only where `labelWidth` says it fits between the key's outlines with a pixel to spare on each side;
// without `labelWidth` every C does.
std::vector<KeyShape> keyboardLayout(int firstKey, int lastKey, int width, int height, double scale,
                                     const LabelWidth& labelWidth = {});

struct KeyHit {
  int key = 0;
  int velocity = 0;  // 30 at the key's top edge to 127 at its bottom
};
// Black keys are tested before white ones, so a black key wins where they overlap.
std::optional<KeyHit> keyAt(const std::vector<KeyShape>& layout, int x, int y);

enum class KeyLook { white, black, held, selectedString };
// Held: a MIDI count above 0 or the mouse key. The selected string's key shows when not held.
KeyLook keyLook(const KeyShape& shape, const KeyCounts& counts, int mouseKey, int selectedKey);
// "C4" for key 60.
std::string keyLabel(int key);

// The selected string's key, -1 without one.
int selectedStringKey(const Program& program);

// Mouse playing on keyboard 1, each returning the refresh bits. A press plays the key under the
// pointer; a move while captured plays a glissando, one key at a time; losing the capture releases it.
unsigned keyboardPress(Program& program, const std::vector<KeyShape>& layout, int x, int y);
unsigned keyboardDrag(Program& program, const std::vector<KeyShape>& layout, int x, int y);
unsigned keyboardCaptureLost(Program& program);
// All Notes Off has silenced the mouse's key: it is no longer held, and the drag that goes on plays
// nothing.
void keyboardLetGo(KeyboardState& keyboard);

void clearKeyCounts(KeyCounts& counts);

}  // namespace rellisk
