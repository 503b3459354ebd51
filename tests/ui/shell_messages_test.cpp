#include "ui/shell_messages.h"

#include <gtest/gtest.h>

#include <vector>

#include "settings/settings.h"

namespace rellisk {
namespace {

// Records what the callbacks post; refuses posts when told to, as a full queue would.
struct Posted {
  std::vector<std::pair<AppMessage, intptr_t>> messages;
  bool refuse = false;
  ShellPoster poster() {
    return {this, [](void* user, AppMessage message, intptr_t first) {
              auto& self = *static_cast<Posted*>(user);
              if (self.refuse) return false;
              self.messages.emplace_back(message, first);
              return true;
            }};
  }
};

// A window that can be woken, or not (gone, or its queue full).
struct Woken {
  int count = 0;
  bool refuse = false;
  static bool wake(void* user) {
    auto& self = *static_cast<Woken*>(user);
    if (self.refuse) return false;
    ++self.count;
    return true;
  }
};

struct ShellFixture {
  KeyCounts counts{};
  Posted posted;
  Woken woken;
  Mailbox<MidiKeySignature> keySignatures{Woken::wake, &woken};
  ShellMidi shell;
  MidiCallbacks callbacks;
  ShellFixture() {
    resetSettings();  // every input plays keyboard 1, except channel 10 which plays nothing
    shell.counts = &counts;
    shell.poster = posted.poster();
    shell.keySignatures = &keySignatures;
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

TEST(ShellMidi, KeySignaturesWaitInTheMailboxWithTheirInputsName) {
  ShellFixture f;
  f.callbacks.keySignature(f.callbacks.context, -3, true, u"Keys");
  std::u16string longName(100, u'x');
  f.callbacks.keySignature(f.callbacks.context, 7, false, longName.c_str());
  f.callbacks.keySignature(f.callbacks.context, 0, false, nullptr);
  EXPECT_EQ(f.woken.count, 3);
  EXPECT_TRUE(f.posted.messages.empty());  // nothing travels in the message itself

  std::unique_ptr<MidiKeySignature> first = f.keySignatures.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->key.sharps, -3);
  EXPECT_TRUE(first->key.isMinor);
  EXPECT_EQ(first->source, u"Keys");
  std::unique_ptr<MidiKeySignature> second = f.keySignatures.take();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->key.sharps, 7);
  EXPECT_EQ(second->source, longName.substr(0, kMaxKeySignatureSource));
  EXPECT_EQ(f.keySignatures.take()->source, u"");
  EXPECT_FALSE(f.keySignatures.take());

  // A window that cannot be woken gets nothing, and the change is freed (the sanitizer build's leak
  // checker would see it otherwise).
  f.woken.refuse = true;
  f.callbacks.keySignature(f.callbacks.context, 2, false, u"Keys");
  EXPECT_FALSE(f.keySignatures.take());

  // Without a mailbox only the engine follows.
  f.shell.keySignatures = nullptr;
  f.woken.refuse = false;
  f.callbacks.keySignature(f.callbacks.context, 2, false, u"Keys");
  EXPECT_EQ(f.woken.count, 3);
}

}  // namespace
}  // namespace rellisk
