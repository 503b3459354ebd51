#include "ui/shell_messages.h"

#include <gtest/gtest.h>

#include <vector>

#include "settings/settings.h"

namespace rellisk {
namespace {

// Records what the callbacks post; refuses posts when told to, as a full queue would.
struct Posted {
  std::vector<std::pair<AppMessage, intptr_t>> messages;
  std::vector<std::u16string> names;
  bool refuse = false;
  ShellPoster poster() {
    return {this, [](void* user, AppMessage message, intptr_t first, void* second) {
              auto& self = *static_cast<Posted*>(user);
              if (self.refuse) return false;
              self.messages.emplace_back(message, first);
              if (message == kAppKeySignature) {
                auto* name = static_cast<std::u16string*>(second);
                self.names.push_back(*name);
                delete name;
              }
              return true;
            }};
  }
};

struct ShellFixture {
  KeyCounts counts{};
  Posted posted;
  ShellMidi shell;
  MidiCallbacks callbacks;
  ShellFixture() {
    resetSettings();  // every input plays keyboard 1, except channel 10 which plays nothing
    shell.counts = &counts;
    shell.poster = posted.poster();
    callbacks = shellMidiCallbacks(shell);
  }
};

TEST(ShellMidi, RoutedNotesCountOnKeyboardOneAndTellTheWindow) {
  ShellFixture f;
  f.callbacks.noteOn(f.callbacks.context, 60, 100, 0, u"Keys");
  f.callbacks.noteOn(f.callbacks.context, 60, 90, 1, u"Keys");
  EXPECT_EQ(f.counts[60].load(), 2);
  ASSERT_EQ(f.posted.messages.size(), 4u);
  EXPECT_EQ(f.posted.messages[0], std::make_pair(kAppMidiKey, intptr_t{60}));
  EXPECT_EQ(f.posted.messages[1].first, kAppKeysHeld);

  // The drum channel is not routed: nothing counts and nothing is posted.
  f.callbacks.noteOn(f.callbacks.context, 62, 100, kDrumChannel, u"Keys");
  f.callbacks.noteOff(f.callbacks.context, 62, -1, kDrumChannel, u"Keys");
  EXPECT_EQ(f.counts[62].load(), 0);
  EXPECT_EQ(f.posted.messages.size(), 4u);

  // A release without its press leaves the count at 0, not below.
  f.callbacks.noteOff(f.callbacks.context, 64, -1, 0, u"Keys");
  EXPECT_EQ(f.counts[64].load(), 0);
  f.callbacks.noteOff(f.callbacks.context, 60, 40, 0, u"Keys");
  EXPECT_EQ(f.counts[60].load(), 1);
  // Keys outside 0 to 127 are played but never counted.
  f.callbacks.noteOn(f.callbacks.context, 200, 100, 0, u"Keys");

  f.callbacks.allNotesOff(f.callbacks.context);
  EXPECT_EQ(f.counts[60].load(), 0);
  EXPECT_EQ(f.posted.messages.back().first, kAppKeysHeld);
}

TEST(ShellMidi, KeySignaturesCarryTheirInputsNameAndSurviveARefusedPost) {
  ShellFixture f;
  f.callbacks.keySignature(f.callbacks.context, -3, true, u"Keys");
  ASSERT_EQ(f.posted.messages.size(), 1u);
  int sharps = 0;
  bool minor = false;
  keySignatureFromParameter(f.posted.messages[0].second, &sharps, &minor);
  EXPECT_EQ(sharps, -3);
  EXPECT_TRUE(minor);
  EXPECT_EQ(f.posted.messages[0].second, 4 + 256);
  EXPECT_EQ(f.posted.names, std::vector<std::u16string>{u"Keys"});

  // Refused: the copy is freed by the poster (the leak checker of the sanitizer build would see it).
  f.posted.refuse = true;
  f.callbacks.keySignature(f.callbacks.context, 7, false, u"Keys");
  EXPECT_EQ(f.posted.names.size(), 1u);
  for (int s = -7; s <= 7; ++s)
    for (bool m : {false, true}) {
      keySignatureFromParameter(keySignatureParameter(s, m), &sharps, &minor);
      EXPECT_EQ(sharps, s);
      EXPECT_EQ(minor, m);
    }
}

}  // namespace
}  // namespace rellisk
