#include "ui/keyboard.h"

#include <algorithm>
#include <cmath>

#include "play/voices.h"
#include "ui/program.h"
#include "ui/selection.h"

namespace rellisk {

namespace {

constexpr int kKeyboardOne = 1;
constexpr int kMinVelocity = 30;
constexpr int kVelocitySpan = 97;

int round(double value) { return static_cast<int>(std::lround(value)); }

// The key under the pointer becomes the mouse key and sounds.
unsigned pressKey(Program& program, const std::optional<KeyHit>& hit) {
  program.keyboard.mousePlaying = true;
  program.keyboard.mouseKey = hit ? hit->key : -1;
  if (!hit) return 0;
  if (program.engine) noteOn(*program.engine, hit->key, hit->velocity, kKeyboardOne);
  return followKeyboard(program, hit->key);
}

unsigned releaseMouseKey(Program& program) {
  if (program.keyboard.mouseKey >= 0 && program.engine)
    noteOff(*program.engine, program.keyboard.mouseKey, -1, kKeyboardOne);
  program.keyboard.mouseKey = -1;
  return kRefreshKeyboard;
}

}  // namespace

bool isBlackKey(int key) {
  static constexpr bool kBlack[12] = {false, true, false, true, false, false,
                                      true,  false, true, false, true, false};
  return kBlack[((key % 12) + 12) % 12];
}

std::pair<int, int> keyboardRange(const Document* document) {
  int low = kMidiKeys, high = -1;
  if (document)
    for (const Register& reg : document->registers)
      for (const InstrumentString& string : reg.strings) {
        int key = stringKey(reg, string);
        if (key < 0) continue;
        low = std::min(low, key);
        high = std::max(high, key);
      }
  if (high < 0) return {kDefaultFirstKey, kDefaultLastKey};
  // The strip starts and ends on white keys; no black key sits at 0 or 127.
  return {isBlackKey(low) ? low - 1 : low, isBlackKey(high) ? high + 1 : high};
}

void setKeyboardRange(KeyboardState& keyboard, const Document* document) {
  std::tie(keyboard.firstKey, keyboard.lastKey) = keyboardRange(document);
}

std::vector<KeyShape> keyboardLayout(int firstKey, int lastKey, int width, int height, double scale,
                                     const LabelWidth& labelWidth) {
  int whites = 0;
  for (int key = firstKey; key <= lastKey; ++key) whites += isBlackKey(key) ? 0 : 1;
  std::vector<KeyShape> layout;
  if (whites == 0) return layout;
  double c = static_cast<double>(width) / whites;
  std::vector<KeyShape> blacks;
  int whitesBelow = 0;
  for (int key = firstKey; key <= lastKey; ++key) {
    double x = c * whitesBelow;
    KeyShape shape{key, isBlackKey(key), {}, false, {}};
    if (shape.black) {
      shape.rect = {round(x - 0.3 * c), 0, round(x + 0.3 * c), height * 62 / 100};
      blacks.push_back(shape);
      continue;
    }
    shape.rect = {round(x), 0, round(x + c) + 1, height};
    // Inside the outlines (the key's first and last pixel), a pixel clear of each.
    const int room = shape.rect.right - shape.rect.left - 4;
    if (key % 12 == 0 && (!labelWidth || labelWidth(keyLabel(key)) <= room)) {
      shape.hasLabel = true;
      shape.label = {shape.rect.left, height - round(20 * scale), shape.rect.right, height - round(2 * scale)};
    }
    layout.push_back(shape);
    ++whitesBelow;
  }
  layout.insert(layout.end(), blacks.begin(), blacks.end());
  return layout;
}

std::optional<KeyHit> keyAt(const std::vector<KeyShape>& layout, int x, int y) {
  for (bool black : {true, false})
    for (const KeyShape& shape : layout) {
      if (shape.black != black || !shape.rect.contains(x, y)) continue;
      // The lowest pixel row of the key is its bottom edge, so that the full range can be played.
      int span = std::max(1, shape.rect.bottom - 1 - shape.rect.top);
      double depth = std::clamp(static_cast<double>(y - shape.rect.top) / span, 0.0, 1.0);
      return KeyHit{shape.key, round(depth * kVelocitySpan) + kMinVelocity};
    }
  return std::nullopt;
}

KeyLook keyLook(const KeyShape& shape, const KeyCounts& counts, int mouseKey, int selectedKey) {
  bool inTable = shape.key >= 0 && shape.key < kMidiKeys;
  if (shape.key == mouseKey || (inTable && counts[shape.key].load(std::memory_order_relaxed) > 0))
    return KeyLook::held;
  if (shape.key == selectedKey) return KeyLook::selectedString;
  return shape.black ? KeyLook::black : KeyLook::white;
}

std::string keyLabel(int key) { return "C" + std::to_string(key / 12 - 1); }

int selectedStringKey(const Program& program) {
  const InstrumentString* string = selectedString(program);
  if (!string) return -1;
  return stringKey(program.state.document->registers[program.selection.reg], *string);
}

unsigned keyboardPress(Program& program, const std::vector<KeyShape>& layout, int x, int y) {
  return pressKey(program, keyAt(layout, x, y)) | kRefreshKeyboard;
}

unsigned keyboardDrag(Program& program, const std::vector<KeyShape>& layout, int x, int y) {
  if (!program.keyboard.mousePlaying) return 0;
  std::optional<KeyHit> hit = keyAt(layout, x, y);
  if ((hit ? hit->key : -1) == program.keyboard.mouseKey) return 0;
  return releaseMouseKey(program) | pressKey(program, hit);
}

unsigned keyboardCaptureLost(Program& program) {
  program.keyboard.mousePlaying = false;
  return releaseMouseKey(program);
}

void keyboardLetGo(KeyboardState& keyboard) {
  keyboard.mouseKey = -1;
  keyboard.mousePlaying = false;
}

void clearKeyCounts(KeyCounts& counts) {
  for (std::atomic<int32_t>& count : counts) count.store(0, std::memory_order_relaxed);
}

}  // namespace rellisk
